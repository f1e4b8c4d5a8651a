#ifndef TESSARLINK_CORE_BT_SDPELEMENTS_H
#define TESSARLINK_CORE_BT_SDPELEMENTS_H

#include "core/bt/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Readers of SDP data elements (header byte: type descriptor << 3 | size index, then the
// value). Each takes the element's first byte and the end of the enclosing buffer (one past
// its last byte) and never reads at or beyond that end, whatever the bytes. Positions are
// plain byte pointers; "none" is nullptr.
//
// Outcomes, unless a reader says otherwise: a malformed element (one that does not fit
// before end) gives end; an element of a type the reader does not take gives the element's
// own position, so the caller sees that nothing was consumed.

// Element headers the readers take.
enum SdpHeader : std::uint8_t {
    SDP_UINT8 = 0x08,
    SDP_UINT16 = 0x09,
    SDP_UINT32 = 0x0A,
    SDP_UINT64 = 0x0B,
    SDP_UINT128 = 0x0C,
    SDP_UUID16 = 0x19,
    SDP_UUID32 = 0x1A,
    SDP_UUID128 = 0x1C,
    SDP_TEXT8 = 0x25,
    SDP_TEXT16 = 0x26,
    SDP_TEXT32 = 0x27,
    SDP_BOOLEAN = 0x28,
    SDP_SEQUENCE8 = 0x35,
    SDP_SEQUENCE16 = 0x36,
    SDP_SEQUENCE32 = 0x37,
};

// Type descriptors (the upper five bits of a header).
enum SdpType : std::uint8_t {
    SDP_TYPE_NIL = 0,
    SDP_TYPE_UNSIGNED = 1,
    SDP_TYPE_SIGNED = 2,
    SDP_TYPE_UUID = 3,
    SDP_TYPE_TEXT = 4,
    SDP_TYPE_BOOLEAN = 5,
    SDP_TYPE_SEQUENCE = 6,
    SDP_TYPE_ALTERNATIVE = 7,
    SDP_TYPE_URL = 8,
};

inline std::uint8_t SdpTypeOf(std::uint8_t header) {
    return static_cast<std::uint8_t>(header >> 3);
}

// Position just after the element, or nullptr when it is malformed. A length field must be
// followed by at least one byte before end, even when the length is 0. Only measures: the
// type descriptor is not checked against the size index.
const std::uint8_t* ElementEnd(const std::uint8_t* element, const std::uint8_t* end);

// ElementEnd, but end for a malformed element.
const std::uint8_t* SkipElement(const std::uint8_t* element, const std::uint8_t* end);

// Sequence headers 0x35, 0x36, 0x37: sets length and returns the first inner element.
// Malformed: length 0 and end. Any other header (alternatives included): length 0 and the
// element itself.
const std::uint8_t* ReadSequenceHeader(const std::uint8_t* element, std::uint32_t& length,
                                       const std::uint8_t* end);

// UUID headers 0x19, 0x1A, 0x1C: fills uuid in its 16-byte form and returns the next
// element. Malformed: end. Any other header: the element itself, uuid unchanged.
const std::uint8_t* ReadUuid(const std::uint8_t* element, Uuid128& uuid, const std::uint8_t* end);

// Text headers 0x25, 0x26, 0x27. text is always reset to none first. When the value is
// longer than skip, text becomes a copy of the value without its first skip bytes (the
// character set is not converted); otherwise it stays none. Returns the position after the
// value. Malformed: end. Any other header: the element itself.
//
// The copy stops at the first zero byte of the value: texts are handed on as zero-terminated
// strings (some senders include the terminator in the length), so whatever follows a zero
// could never be seen anyway and would only make two equal-looking texts compare unequal.
// A value whose first kept byte is zero gives an empty text, not none.
const std::uint8_t* ReadText(const std::uint8_t* element, std::optional<std::string>& text,
                             const std::uint8_t* end, std::size_t skip = 0);

// Unsigned integer headers 0x08, 0x09, 0x0A set value; 0x0B and 0x0C (64 and 128 bits) set it
// to 0. Returns the next element. Malformed or any other header: end, value unchanged.
const std::uint8_t* ReadUnsigned(const std::uint8_t* element, std::uint32_t& value, const std::uint8_t* end);

// Header 0x28 sets value and returns the next element. Malformed or any other header: end,
// value unchanged.
const std::uint8_t* ReadBoolean(const std::uint8_t* element, std::uint8_t& value, const std::uint8_t* end);

#endif
