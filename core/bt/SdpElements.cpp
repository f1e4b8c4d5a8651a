/*
 * Measures and decodes single SDP data elements in a byte buffer bounded by an end pointer.
 * ElementEnd alone turns a header's size index into a total length, and every reader calls it
 * before touching value bytes. That order is what keeps every read before end. For a header of the
 * wrong type, ReadUuid, ReadText and ReadSequenceHeader return the element itself, while
 * ReadUnsigned and ReadBoolean return end.
 */
#include "core/bt/SdpElements.h"

#include <cstring>

namespace {

// Big-endian value of count (at most 4) bytes.
std::uint32_t BigEndian(const std::uint8_t* p, std::size_t count) {
    std::uint32_t value = 0;
    // count is at most 4, so the value fits: bytes 01 2C give 300.
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | p[i];
    return value;
}

// Size of the length field of a variable-sized element (size index 5, 6, 7), else 0.
std::size_t LengthFieldSize(std::uint8_t header) {
    switch (header & 7) {
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return 4;
    default:
        return 0;
    }
}

} // namespace

const std::uint8_t* ElementEnd(const std::uint8_t* element, const std::uint8_t* end) {
    // Null pointers or an empty range count as malformed.
    if (!element || !end || element >= end)
        return nullptr;
    const std::uint8_t header = *element;
    const std::uint8_t* p = element + 1;
    // Everything below compares against what is left, never forms a pointer past end.
    std::size_t left = static_cast<std::size_t>(end - p);
    std::size_t valueSize = 0;
    switch (header & 7) {
    case 0:
        // A nil element (header 0x00) is the header byte alone. Any other type with size index 0
        // has one value byte, so 0x08 spans two bytes.
        valueSize = SdpTypeOf(header) == SDP_TYPE_NIL ? 0 : 1;
        break;
    case 1:
        valueSize = 2;
        break;
    case 2:
        valueSize = 4;
        break;
    case 3:
        valueSize = 8;
        break;
    case 4:
        valueSize = 16;
        break;
    default: {
        const std::size_t fieldSize = LengthFieldSize(header);
        // The length field must end strictly before end, even for an empty value.
        if (fieldSize >= left)
            return nullptr;
        // A 4-byte field can declare up to about 4 GB. The length is only trusted after the check
        // against left below. For example, 35 03 followed by two bytes gives valueSize 3 > left 2,
        // so the result is nullptr.
        valueSize = BigEndian(p, fieldSize);
        p += fieldSize;
        left -= fieldSize;
        break;
    }
    }
    if (valueSize > left)
        return nullptr;
    return p + valueSize;
}

const std::uint8_t* SkipElement(const std::uint8_t* element, const std::uint8_t* end) {
    const std::uint8_t* next = ElementEnd(element, end);
    // Returning end on failure lets a scanning loop stop instead of looping on the same byte.
    return next ? next : end;
}

const std::uint8_t* ReadSequenceHeader(const std::uint8_t* element, std::uint32_t& length,
                                       const std::uint8_t* end) {
    length = 0;
    if (!ElementEnd(element, end))
        return end;
    const std::uint8_t header = *element;
    // Only these exact headers count as sequences. Alternatives and sequence headers with size
    // index 0 to 4 are returned unchanged.
    if (header != SDP_SEQUENCE8 && header != SDP_SEQUENCE16 && header != SDP_SEQUENCE32)
        return element;
    const std::size_t fieldSize = LengthFieldSize(header);
    // ElementEnd has already confirmed that these length bytes lie before end.
    length = BigEndian(element + 1, fieldSize);
    return element + 1 + fieldSize;
}

const std::uint8_t* ReadUuid(const std::uint8_t* element, Uuid128& uuid, const std::uint8_t* end) {
    const std::uint8_t* next = ElementEnd(element, end);
    if (!next)
        return end;
    // ElementEnd has confirmed that the 2, 4 or 16 value bytes are present.
    switch (*element) {
    case SDP_UUID16:
        UuidFrom16(uuid, element + 1);
        return next;
    case SDP_UUID32:
        UuidFrom32(uuid, element + 1);
        return next;
    case SDP_UUID128:
        std::memcpy(uuid.data(), element + 1, uuid.size());
        return next;
    default:
        return element;
    }
}

const std::uint8_t* ReadText(const std::uint8_t* element, std::optional<std::string>& text,
                             const std::uint8_t* end, std::size_t skip) {
    text.reset();
    const std::uint8_t* next = ElementEnd(element, end);
    if (!next)
        return end;
    const std::uint8_t header = *element;
    if (header != SDP_TEXT8 && header != SDP_TEXT16 && header != SDP_TEXT32)
        return element;
    // The length is taken as next minus value rather than re-read from the field.
    const std::uint8_t* value = element + 1 + LengthFieldSize(header);
    const std::size_t length = static_cast<std::size_t>(next - value);
    // With skip 2 and value bytes 00 05 'A' 'B' 'C', text becomes "ABC". A value of 2 bytes or
    // fewer leaves text none.
    if (length > skip) {
        const char* first = reinterpret_cast<const char*>(value + skip);
        const std::size_t count = length - skip;
        const void* zero = std::memchr(first, 0, count);
        text.emplace(first, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - first) : count);
    }
    return next;
}

const std::uint8_t* ReadUnsigned(const std::uint8_t* element, std::uint32_t& value, const std::uint8_t* end) {
    const std::uint8_t* next = ElementEnd(element, end);
    if (!next)
        return end;
    switch (*element) {
    case SDP_UINT8:
        // ElementEnd guarantees this byte, since size index 0 of a non-nil type is one value byte.
        value = element[1];
        return next;
    case SDP_UINT16:
        value = BigEndian(element + 1, 2);
        return next;
    case SDP_UINT32:
        value = BigEndian(element + 1, 4);
        return next;
    case SDP_UINT64:
    case SDP_UINT128:
        // Wider than any value the tool uses: skipped, read as 0.
        value = 0;
        return next;
    default:
        // Unlike ReadUuid, a wrong type returns end, so callers cannot tell it from a malformed
        // element.
        return end;
    }
}

const std::uint8_t* ReadBoolean(const std::uint8_t* element, std::uint8_t& value, const std::uint8_t* end) {
    const std::uint8_t* next = ElementEnd(element, end);
    // On failure value keeps whatever the caller stored in it.
    if (!next || *element != SDP_BOOLEAN)
        return end;
    value = element[1];
    return next;
}
