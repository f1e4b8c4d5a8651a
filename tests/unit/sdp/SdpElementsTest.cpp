/*
 * Table-driven tests for the SDP data-element helpers. ElementEnd and SkipElement measure one
 * element, and ReadUnsigned, ReadBoolean, ReadUuid, ReadSequenceHeader and ReadText each take one
 * element of their own type from a byte range. Every case turns hex text into an ExactBuffer with
 * Hex, then compares buffer.Offset of the returned pointer with an expected byte offset from the
 * buffer start. Each reader has three outcomes: the element taken, an element of another type, or
 * a malformed element. The tests also check what each reader leaves in its output argument, and a
 * last test runs every reader on every prefix of several elements.
 */
#include "core/bt/SdpElements.h"
#include "tests/support/SdpTestBytes.h"

#include <gtest/gtest.h>

namespace {

constexpr long kMalformed = -1;

// One measuring case: a label for failure messages, the element as hex text with quoted ASCII, and
// the expected end offset.
struct EndCase {
    const char* name;
    const char* bytes;
    long expected; // offset after the element, or kMalformed
};

// The first byte's top five bits give the type and its low three bits the size index. Index 0–4
// means 1, 2, 4, 8 or 16 data bytes, and index 5–7 means an 8-, 16- or 32-bit length field. For
// example, "26 00 02 'AB'" is 1 type byte + 2 length bytes + 2 text bytes, so it ends at 5. "01 AA
// BB" is nil with index 1, so it ends at 3 even though nil carries no value. An empty text or
// sequence whose header ends exactly at the buffer end is rejected, but the same element followed
// by any byte is accepted.
TEST(ElementEnd, MeasuresOrRejects) {
    const EndCase cases[] = {
        {"empty buffer", "", kMalformed},
        {"nil has no value", "00", 1},
        {"nil type with size index 1 is only measured", "01 AA BB", 3},
        {"uint8 without its byte", "08", kMalformed},
        {"uint8", "08 05", 2},
        {"uint16 cut short", "09 01", kMalformed},
        {"uint16", "09 01 02 FF", 3},
        {"uint32", "0A 01 02 03 04", 5},
        {"uint64", "0B 01 02 03 04 05 06 07 08", 9},
        {"uint128", "0C 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", 17},
        {"uint128 one byte short", "0C 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E", kMalformed},
        {"boolean", "28 01", 2},
        {"empty text whose length byte is the last byte", "25 00", kMalformed},
        {"empty text followed by a byte", "25 00 FF", 2},
        {"text", "25 03 'abc'", 5},
        {"text one byte short", "25 04 'abc'", kMalformed},
        {"16-bit length field cut", "26 00", kMalformed},
        {"16-bit length field ends at the end", "26 00 00", kMalformed},
        {"empty text, 16-bit length", "26 00 00 FF", 3},
        {"text, 16-bit length", "26 00 02 'AB'", 5},
        {"32-bit length near 4 GiB", "27 FF FF FF FF 41", kMalformed},
        {"text, 32-bit length", "27 00 00 00 01 41", 6},
        {"32-bit length field cut", "27 00 00 00", kMalformed},
        {"empty sequence at the end", "35 00", kMalformed},
        {"empty sequence followed by a byte", "35 00 09", 2},
        {"sequence", "35 02 08 01", 4},
        {"sequence overruns", "35 03 08 01", kMalformed},
        {"alternative is measured too", "3D 02 08 01", 4},
    };
    for (const EndCase& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        // ElementEnd must answer the end offset for a well-formed element and kMalformed
        // otherwise.
        EXPECT_EQ(buffer.Offset(ElementEnd(buffer.begin(), buffer.end())), c.expected) << c.name;
        // SkipElement differs only for a malformed element.
        const long skipped = buffer.Offset(SkipElement(buffer.begin(), buffer.end()));
        // For a malformed element, SkipElement gives the buffer end instead of nullptr, so a
        // caller that skips can never be handed a null pointer.
        EXPECT_EQ(skipped, c.expected == kMalformed ? static_cast<long>(buffer.size()) : c.expected)
            << c.name;
    }
}

// A start pointer that is null or already at the end is rejected rather than read.
TEST(ElementEnd, ElementAtOrPastTheEndIsMalformed) {
    const ExactBuffer buffer(Hex("08 05"));
    EXPECT_EQ(ElementEnd(buffer.end(), buffer.end()), nullptr);
    EXPECT_EQ(ElementEnd(nullptr, buffer.end()), nullptr);
    // A shorter end than the buffer's bounds the element.
    EXPECT_EQ(ElementEnd(buffer.begin(), buffer.begin() + 1), nullptr);
}

// The three outcomes every reader has: taken, another type, malformed. Offsets: -2 stands
// for "the buffer end".
constexpr long kEnd = -2;

// Turns kEnd into this buffer's size, so a case table can name "the end" without knowing each
// input's length.
long Expect(const ExactBuffer& buffer, long offset) {
    return offset == kEnd ? static_cast<long>(buffer.size()) : offset;
}

// One reader case, shared by ReadUnsigned and ReadBoolean. next is the expected offset (or kEnd)
// and value is the expected output.
struct UnsignedCase {
    const char* name;
    const char* bytes;
    long next;
    std::uint32_t value; // kUnchanged when the value must stay as it was
};
// Marker value: the output is preset to it before the call, so finding it unchanged afterwards
// proves the reader did not write.
constexpr std::uint32_t kUnchanged = 0xDEADBEEF;

// Values are big-endian, so "09 12 34" gives 0x1234. A 64- or 128-bit integer is consumed whole
// but yields 0, because it does not fit the 32-bit output. Any element not taken leaves value as
// it was and gives the buffer end in every case here. For the other-type cases, that is also where
// the element ends.
TEST(ReadUnsigned, Outcomes) {
    const UnsignedCase cases[] = {
        {"uint8", "08 7F 00", 2, 0x7F},
        {"uint16 big-endian", "09 12 34", 3, 0x1234},
        {"uint32 big-endian", "0A 12 34 56 78", 5, 0x12345678},
        {"uint64 reads as 0", "0B 01 02 03 04 05 06 07 08 09", 9, 0},
        {"uint128 reads as 0", "0C 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", 17, 0},
        {"boolean is another type", "28 01", kEnd, kUnchanged},
        {"signed integer is another type", "10 01", kEnd, kUnchanged},
        {"text is another type", "25 01 'a'", kEnd, kUnchanged},
        {"malformed uint16", "09 01", kEnd, kUnchanged},
        {"malformed uint64", "0B 01 02 03", kEnd, kUnchanged},
    };
    for (const UnsignedCase& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        std::uint32_t value = kUnchanged;
        EXPECT_EQ(buffer.Offset(ReadUnsigned(buffer.begin(), value, buffer.end())), Expect(buffer, c.next))
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(ReadBoolean, Outcomes) {
    const UnsignedCase cases[] = {
        {"true", "28 01 08", 2, 1},
        {"false", "28 00", 2, 0},
        {"any nonzero byte", "28 7F", 2, 0x7F},
        {"uint8 is another type", "08 01", kEnd, kUnchanged},
        {"malformed", "28", kEnd, kUnchanged},
    };
    for (const UnsignedCase& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        std::uint8_t value = 0xEF;
        EXPECT_EQ(buffer.Offset(ReadBoolean(buffer.begin(), value, buffer.end())), Expect(buffer, c.next))
            << c.name;
        // The boolean byte is stored as read, so 0x7F stays 0x7F rather than being folded to 1.
        EXPECT_EQ(value, c.value == kUnchanged ? 0xEF : c.value) << c.name;
    }
}

// A 16-bit or 32-bit UUID is widened into a 128-bit array. The value fills the first four bytes
// and the rest gets the fixed pattern in the expected strings. A 128-bit UUID is copied as is.
// Unlike ReadUnsigned, an element of another type gives offset 0, the element's own start, so the
// caller can try another reader there.
TEST(ReadUuid, Outcomes) {
    // Filled with 0xAA so that a reader which writes nothing is detected by comparing with this
    // array.
    const Uuid128 preset = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                            0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    struct Case {
        const char* name;
        const char* bytes;
        long next;
        const char* uuid; // 16 bytes in hex, or nullptr for unchanged
    };
    const Case cases[] = {
        {"16-bit", "19 11 01 FF", 3, "00001101 0000 1000 8000 00805F9B34FB"},
        {"32-bit", "1A 12 34 56 78", 5, "12345678 0000 1000 8000 00805F9B34FB"},
        {"128-bit", "1C 00112233 4455 6677 8899 AABBCCDDEEFF", 17, "00112233 4455 6677 8899 AABBCCDDEEFF"},
        {"uint16 is another type", "09 11 01", 0, nullptr},
        {"malformed 16-bit", "19 11", kEnd, nullptr},
        {"malformed 128-bit", "1C 00112233", kEnd, nullptr},
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        Uuid128 uuid = preset;
        EXPECT_EQ(buffer.Offset(ReadUuid(buffer.begin(), uuid, buffer.end())), Expect(buffer, c.next))
            << c.name;
        if (c.uuid) {
            const std::vector<std::uint8_t> expected = Hex(c.uuid);
            EXPECT_EQ(std::vector<std::uint8_t>(uuid.begin(), uuid.end()), expected) << c.name;
        } else {
            EXPECT_EQ(uuid, preset) << c.name;
        }
    }
}

// The returned pointer is the first content byte, not the end of the sequence. For example, "36 00
// 02 ..." returns offset 3 with length 2. length starts at 0xFFFF and is expected to be 0 in every
// case not taken, so the reader clears it even when it rejects. An alternative (0x3D) is not
// accepted as a sequence.
TEST(ReadSequenceHeader, Outcomes) {
    struct Case {
        const char* name;
        const char* bytes;
        long next;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"8-bit length", "35 02 08 01", 2, 2},
        {"16-bit length", "36 00 02 08 01", 3, 2},
        {"32-bit length", "37 00 00 00 02 08 01", 5, 2},
        {"empty sequence", "35 00 08", 2, 0},
        {"alternative is not taken", "3D 02 08 01", 0, 0},
        {"uint8 is not taken", "08 01", 0, 0},
        {"overrunning sequence", "35 05 08 01", kEnd, 0},
        {"empty sequence at the end", "35 00", kEnd, 0},
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        std::uint32_t length = 0xFFFF;
        EXPECT_EQ(buffer.Offset(ReadSequenceHeader(buffer.begin(), length, buffer.end())),
                  Expect(buffer, c.next))
            << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

// skip drops that many leading bytes of the text before it is stored. The stored text ends at the
// first zero byte, and bytes are copied with no character conversion. A text no longer than skip,
// or of length 0, leaves none. But a zero byte right after the skipped bytes leaves an empty
// string, not none.
TEST(ReadText, Outcomes) {
    struct Case {
        const char* name;
        const char* bytes;
        std::size_t skip;
        long next;
        const char* text; // nullptr: none
    };
    const Case cases[] = {
        {"8-bit length", "25 03 'abc' FF", 0, 5, "abc"},
        {"16-bit length", "26 00 03 'abc'", 0, 6, "abc"},
        {"32-bit length", "27 00 00 00 03 'abc'", 0, 8, "abc"},
        {"length 0 stays none", "25 00 08", 0, 2, nullptr},
        {"a zero byte ends the text", "25 04 'ab' 00 'c'", 0, 6, "ab"},
        {"terminator included in the length", "25 04 'abc' 00", 0, 6, "abc"},
        {"bytes are not converted", "25 02 E4 FC", 0, 4, "\xE4\xFC"},
        {"skip drops leading bytes", "25 05 00 05 'MFG'", 2, 7, "MFG"},
        {"no more than skip stays none", "25 02 00 02 08", 2, 4, nullptr},
        {"zero after the skipped bytes is empty, not none", "25 03 00 03 00", 2, 5, ""},
        {"uint8 is another type", "08 01", 0, 0, nullptr},
        {"malformed", "25 05 'ab'", 0, kEnd, nullptr},
        {"empty text at the end is malformed", "25 00", 0, kEnd, nullptr},
    };
    for (const Case& c : cases) {
        const ExactBuffer buffer(Hex(c.bytes));
        // Preset to a value so the cases expecting none prove the reader clears the optional on
        // every path, including another type and malformed input.
        std::optional<std::string> text = "previous";
        EXPECT_EQ(buffer.Offset(ReadText(buffer.begin(), text, buffer.end(), c.skip)), Expect(buffer, c.next))
            << c.name;
        if (c.text) {
            ASSERT_TRUE(text.has_value()) << c.name;
            EXPECT_EQ(*text, c.text) << c.name;
        } else {
            EXPECT_FALSE(text.has_value()) << c.name;
        }
    }
}

// Every reader on every prefix of an element: never reads past the prefix (checked by the
// sanitizers) and never answers past it.
TEST(ElementReaders, StayInsideEveryPrefix) {
    // Elements with 32-bit length fields, 128-bit values and fixed-size values, so each cut point
    // falls inside a header, a length field or a payload.
    const char* elements[] = {
        "0C 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
        "1C 00112233 4455 6677 8899 AABBCCDDEEFF",
        "27 00 00 00 03 'abc'",
        "37 00 00 00 02 08 01",
        "26 00 02 'AB'",
        "28 01",
        "0A 12 34 56 78",
    };
    for (const char* element : elements) {
        const std::vector<std::uint8_t> bytes = Hex(element);
        // size runs from 0 up to the whole element, and ExactBuffer(bytes, size) holds just that
        // prefix.
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            const ExactBuffer buffer(bytes, size);
            const std::uint8_t* b = buffer.begin();
            const std::uint8_t* e = buffer.end();
            std::uint32_t value = 0;
            std::uint8_t flag = 0;
            Uuid128 uuid{};
            std::optional<std::string> text;
            // All six readers run on the same prefix. ReadText is given a skip of 2 so that the
            // skip path is exercised as well.
            const std::uint8_t* results[] = {
                SkipElement(b, e),       ReadSequenceHeader(b, value, e), ReadUuid(b, uuid, e),
                ReadText(b, text, e, 2), ReadUnsigned(b, value, e),       ReadBoolean(b, flag, e),
            };
            for (const std::uint8_t* r : results) {
                // No reader may return nullptr, even on an empty or cut input; each must return a
                // pointer within the prefix.
                ASSERT_NE(r, nullptr);
                EXPECT_LE(buffer.Offset(r), static_cast<long>(size)) << element << " cut to " << size;
            }
        }
    }
}

} // namespace
