/*
 * Checks the conversion from UTF-8 into the local character set and back, under locales switched
 * per test. Table rows run through CheckUTF8ToLocal, which compares the zero-terminated output and
 * the count of consumed source bytes. Tests skip when no matching locale exists. Other tests cover
 * the capacity limit of Str_to_UTF8, results of separate calls, what the trace records, and null
 * or zero-sized arguments.
 */
#include "core/common/TextConversion.h"

#include "tests/support/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One table row: the UTF-8 source, the destination size in bytes with its zero, the expected
// output, and how many source bytes the call reports as consumed.
struct ConversionCase {
    const char* name;
    std::string source;
    std::size_t capacity;
    std::string expected;
    std::size_t consumed;
};

// Converts from a heap copy of exactly the source and its zero, so that a read past the zero
// is seen, into a destination of exactly capacity bytes.
void CheckUTF8ToLocal(const ConversionCase& c) {
    SCOPED_TRACE(c.name);
    const char* text = c.source.c_str();
    const ExactBuffer source(Bytes(text, text + c.source.size() + 1)); // with its zero
    std::unique_ptr<char[]> destination(new char[c.capacity]);
    std::memset(destination.get(), 'X', c.capacity);
    const std::size_t consumed =
        UTF8ToLocal(reinterpret_cast<const char*>(source.data()), destination.get(), c.capacity);
    EXPECT_EQ(std::string(destination.get()), c.expected);
    EXPECT_EQ(consumed, c.consumed);
}

class TextConversionTest : public ::testing::Test {
protected:
    LocaleSwitch locale;
};

TEST_F(TextConversionTest, UTF8ToLocalInAUtf8Locale) {
    if (!locale.Use({"de_DE.UTF-8", "C.UTF-8", "C.utf8"}))
        GTEST_SKIP() << "no UTF-8 locale";
    // With capacity 4, "B" and the two-byte character take three bytes and the zero takes the
    // fourth, so 3 bytes are consumed. With capacity 3 the character no longer fits beside the
    // zero, so only "B" is written and 1 byte is consumed. Each malformed byte, overlong byte or
    // surrogate byte becomes one "?".
    const ConversionCase cases[] = {
        {"plain", "B\xC3\xBCro", 250, "B\xC3\xBCro", 5},
        {"exactly fits", "B\xC3\xBCro", 6, "B\xC3\xBCro", 5},
        {"cut before a character", "B\xC3\xBCro", 3, "B", 1},
        {"cut after a character", "B\xC3\xBCro", 4, "B\xC3\xBC", 3},
        {"four-byte character not split", "a\xF0\x9F\x98\x80", 4, "a", 1},
        {"malformed bytes",
         "\xFF"
         "a\xC3",
         250, "?a?", 3},
        {"overlong form", "\xC0\xAF", 250, "??", 2},
        {"surrogate", "\xED\xA0\x80", 250, "???", 3},
        {"empty", "", 10, "", 0},
        {"room for the zero only", "abc", 1, "", 0},
    };
    for (const ConversionCase& c : cases)
        CheckUTF8ToLocal(c);
}

// The C locale names plain ASCII, which would lose every umlaut: the local set is UTF-8 then.
TEST_F(TextConversionTest, UTF8ToLocalInTheCLocaleKeepsUtf8) {
    ASSERT_TRUE(locale.Use({"C"}));
    // With capacity 3, only the zero's byte is left after "ab", so the two-byte character is not
    // written and 2 bytes are consumed.
    const ConversionCase cases[] = {
        {"ASCII", "Phone 7", 250, "Phone 7", 7},
        {"umlauts kept", "B\xC3\xBCro \xE2\x82\xAC", 250, "B\xC3\xBCro \xE2\x82\xAC", 9},
        {"malformed byte",
         "a\xFF"
         "b",
         250, "a?b", 3},
        {"cut", "abcdef", 4, "abc", 3},
        {"? needs room too", "ab\xC3\xBC", 3, "ab", 2},
    };
    for (const ConversionCase& c : cases)
        CheckUTF8ToLocal(c);
}

TEST_F(TextConversionTest, UTF8ToLocalInALatin1Locale) {
    // Even when a locale name is accepted, Str_to_UTF8 must turn byte 0xE4 into the expected
    // two-byte character; otherwise the test is skipped.
    if (!locale.Use({"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE", "en_US.ISO-8859-1", "en_US.iso88591"}) ||
        Str_to_UTF8("\xE4", 8) != "\xC3\xA4")
        GTEST_SKIP() << "no Latin-1 locale";
    // Written and consumed counts differ here. Three two-byte source characters become three local
    // bytes plus the zero in capacity 4, consuming 6 source bytes.
    const ConversionCase cases[] = {
        {"plain", "B\xC3\xBCro", 250, "B\xFCro", 5},
        {"fits its field", "\xC3\xA4\xC3\xB6\xC3\xBC", 4, "\xE4\xF6\xFC", 6},
        {"cut", "\xC3\xA4\xC3\xB6\xC3\xBC", 3, "\xE4\xF6", 4},
        {"character outside Latin-1", "5 \xE2\x82\xAC", 250, "5 ?", 5},
        {"malformed byte", "\xFF\xC3\xBC", 250, "?\xFC", 3},
    };
    for (const ConversionCase& c : cases)
        CheckUTF8ToLocal(c);

    EXPECT_EQ(Str_to_UTF8("B\xFCro", 250), "B\xC3\xBCro");
    // Capacity 4: "ä" and the zero fit, "ö" would be cut in the middle.
    EXPECT_EQ(Str_to_UTF8("\xE4\xF6", 4), "\xC3\xA4");
}

TEST_F(TextConversionTest, Str_to_UTF8InAUtf8Locale) {
    if (!locale.Use({"de_DE.UTF-8", "C.UTF-8", "C.utf8"}))
        GTEST_SKIP() << "no UTF-8 locale";
    // Capacity counts the zero and is limited to 511: 600 bytes with capacity 100000 yield 510
    // characters.
    const struct {
        const char* name;
        std::string text;
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {"plain", "Mein Adapter \xC3\xA4", 248, "Mein Adapter \xC3\xA4"},
        {"capacity includes the zero", "abcdef", 4, "abc"},
        {"never cut inside a character", "ab\xC3\xA4", 4, "ab"},
        {"capacity at most 511", std::string(600, 'a'), 100000, std::string(510, 'a')},
        {"no capacity", "abc", 0, ""},
        {"malformed byte", "a\xFF", 16, "a?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Str_to_UTF8(c.text.c_str(), c.capacity), c.expected);
    }
}

TEST_F(TextConversionTest, Str_to_UTF8ResultsStandApart) {
    ASSERT_TRUE(locale.Use({"C"}));
    const std::string first = Str_to_UTF8("a longer text", 64);
    const std::string second = Str_to_UTF8("ab", 64);
    EXPECT_EQ(first, "a longer text");
    // Nothing of the longer text behind the shorter one.
    EXPECT_EQ(second, "ab");
    EXPECT_EQ(Str_to_UTF8(nullptr, 64), "");
    // In the C locale only ASCII can be read; other bytes become "?".
    EXPECT_EQ(Str_to_UTF8("K\xFC"
                          "che",
                          64),
              "K?che");
}

TEST_F(TextConversionTest, ThePinNeverReachesTheTrace) {
    // TraceCapture collects the trace made during the call, so the test can see the call logged by
    // name while the converted digits are absent.
    TraceCapture trace;
    EXPECT_EQ(Str_to_UTF8("8472910365", 16), "8472910365");
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Str_to_UTF8"), std::string::npos);
    EXPECT_EQ(text.find("8472910365"), std::string::npos);
}

TEST_F(TextConversionTest, NoDestinationOrSource) {
    char destination[4] = {'X', 'X', 'X', 'X'};
    // Capacity 0 returns 0 and leaves the destination untouched. A null source still writes an
    // empty string when there is room, and a null destination returns 0.
    EXPECT_EQ(UTF8ToLocal("abc", destination, 0), 0u);
    EXPECT_EQ(destination[0], 'X');
    EXPECT_EQ(UTF8ToLocal(nullptr, destination, sizeof destination), 0u);
    EXPECT_STREQ(destination, "");
    EXPECT_EQ(UTF8ToLocal("abc", nullptr, 4), 0u);
    EXPECT_FALSE(IsWindows95Family());
}

} // namespace
