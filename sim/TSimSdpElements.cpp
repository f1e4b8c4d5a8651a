/*
 * Serializes SDP data elements big-endian. Integers, UUIDs and booleans get their one-byte header
 * followed by the value, while text and sequences get a header whose length field Sized picks from
 * the content length. Sequences concatenate elements that are already built and wrap them, so
 * nested structures are built from the inside out.
 */
#include "sim/TSimSdpElements.h"

#include "core/bt/SdpElements.h"

#include <algorithm>

namespace {

// Header for a variable-length element of this type: 8-, 16- or 32-bit length field.
TSimBytes Sized(std::uint8_t type, std::size_t length) {
    TSimBytes out;
    // Size index 5 means a one-byte length, and the type sits in the top five bits; for example,
    // text of 300 bytes takes index 6 and a two-byte length 0x012C.
    if (length <= 0xFF) {
        out.push_back(static_cast<std::uint8_t>(type << 3 | 5));
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<std::uint8_t>(type << 3 | 6));
        SimPut16(out, static_cast<std::uint16_t>(length));
    } else {
        // Lengths above 0xFFFF take index 7 with a 32-bit length field.
        out.push_back(static_cast<std::uint8_t>(type << 3 | 7));
        SimPut32(out, static_cast<std::uint32_t>(length));
    }
    return out;
}

} // namespace

void SimPut16(TSimBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void SimPut32(TSimBytes& out, std::uint32_t value) {
    SimPut16(out, static_cast<std::uint16_t>(value >> 16));
    SimPut16(out, static_cast<std::uint16_t>(value));
}

TSimBytes SimSdpUint8(std::uint8_t value) {
    return {SDP_UINT8, value};
}

TSimBytes SimSdpUint16(std::uint16_t value) {
    TSimBytes out{SDP_UINT16};
    SimPut16(out, value);
    return out;
}

TSimBytes SimSdpUint32(std::uint32_t value) {
    TSimBytes out{SDP_UINT32};
    SimPut32(out, value);
    return out;
}

TSimBytes SimSdpUuid16(std::uint16_t value) {
    TSimBytes out{SDP_UUID16};
    SimPut16(out, value);
    return out;
}

TSimBytes SimSdpUuid128(const Uuid128& value) {
    // The buffer is sized first to the header byte plus every UUID byte, then filled behind the
    // header.
    TSimBytes out(1 + value.size());
    out[0] = SDP_UUID128;
    std::copy(value.begin(), value.end(), out.begin() + 1);
    return out;
}

TSimBytes SimSdpText(std::string_view text) {
    TSimBytes out = Sized(SDP_TYPE_TEXT, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TSimBytes SimSdpBoolean(bool value) {
    return {SDP_BOOLEAN, static_cast<std::uint8_t>(value ? 1 : 0)};
}

TSimBytes SimSdpSequence(std::initializer_list<TSimBytes> elements) {
    return SimSdpSequence(std::vector<TSimBytes>(elements));
}

TSimBytes SimSdpSequence(const std::vector<TSimBytes>& elements) {
    // The elements are copied back to back without checks, so each one must already be a whole
    // element.
    TSimBytes content;
    for (const TSimBytes& element : elements)
        content.insert(content.end(), element.begin(), element.end());
    return SimSdpSequenceOf(content);
}

TSimBytes SimSdpSequenceOf(const TSimBytes& content) {
    TSimBytes out = Sized(SDP_TYPE_SEQUENCE, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
