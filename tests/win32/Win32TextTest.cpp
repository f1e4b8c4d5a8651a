// The Windows text conversions: names between UTF-8 and the ANSI code page, for the Western
// European code page 1252 (German Windows) and the double-byte 932 (Japanese). Each case runs
// where the process has that code page: scripts/windows-test runs these under both.

#include "core/common/TextConversion.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct ToLocalCase {
    const char* name;
    std::string source;
    std::size_t capacity;
    std::string expected;
    std::size_t consumed;
};

void CheckToLocal(const ToLocalCase& c) {
    SCOPED_TRACE(c.name);
    // Exactly the source and its zero on the heap, exactly capacity bytes to write.
    std::unique_ptr<char[]> source(new char[c.source.size() + 1]);
    std::memcpy(source.get(), c.source.c_str(), c.source.size() + 1);
    std::unique_ptr<char[]> destination(new char[c.capacity]);
    std::memset(destination.get(), 'X', c.capacity);
    EXPECT_EQ(UTF8ToLocal(source.get(), destination.get(), c.capacity), c.consumed);
    EXPECT_EQ(std::string(destination.get()), c.expected);
}

// A process's ANSI code page is fixed when it starts.
std::string OtherCodePage() {
    return "ANSI code page " + std::to_string(GetACP());
}

using Win32Text = ::testing::Test;

TEST_F(Win32Text, Utf8ToCodePage1252) {
    if (GetACP() != 1252)
        GTEST_SKIP() << OtherCodePage();
    const ToLocalCase cases[] = {
        {"umlaut", "B\xC3\xBCro", 250, "B\xFCro", 5},
        {"euro sign", "\xE2\x82\xAC 5", 250, "\x80 5", 5},
        {"lacking, no look-alike",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         250,
         "?\xF3"
         "d?",
         7},
        {"four-byte character is one ?",
         "a\xF0\x9F\x98\x80"
         "b",
         250, "a?b", 6},
        {"malformed bytes",
         "\xFF"
         "a\xC3",
         250, "?a?", 3},
        {"surrogate", "\xED\xA0\x80", 250, "???", 3},
        {"cut after a character", "B\xC3\xBCro", 3, "B\xFC", 3},
        {"? needs room too", "ab\xF0\x9F\x98\x80", 3, "ab", 2},
        {"room for the zero only", "abc", 1, "", 0},
        {"empty", "", 10, "", 0},
    };
    for (const ToLocalCase& c : cases)
        CheckToLocal(c);
}

TEST_F(Win32Text, CodePage1252ToUtf8) {
    if (GetACP() != 1252)
        GTEST_SKIP() << OtherCodePage();
    EXPECT_EQ(Str_to_UTF8("B\xFCro", 250), "B\xC3\xBCro");
    EXPECT_EQ(Str_to_UTF8("\x80", 250), "\xE2\x82\xAC");
    // The capacity counts the zero; a character that does not fit whole is left out.
    EXPECT_EQ(Str_to_UTF8("\xFC\xFC", 4), "\xC3\xBC");
    EXPECT_EQ(Str_to_UTF8("\xFC\xFC", 5), "\xC3\xBC\xC3\xBC");
}

TEST_F(Win32Text, WindowTextsBothWaysIn1252) {
    if (GetACP() != 1252)
        GTEST_SKIP() << OtherCodePage();
    const std::string utf8 = "Ger\xC3\xA4t \xE2\x82\xAC \xC5\x82";
    const std::string local = LocalFromDisplayUtf8(utf8);
    EXPECT_EQ(local, "Ger\xE4t \x80 ?");
    EXPECT_EQ(LocalToDisplayUtf8(local), "Ger\xC3\xA4t \xE2\x82\xAC ?");
}

// Two bytes to a character: a text is never cut between them, and a lead byte at the end is no
// character.
TEST_F(Win32Text, Utf8ToCodePage932) {
    if (GetACP() != 932)
        GTEST_SKIP() << OtherCodePage();
    const ToLocalCase cases[] = {
        {"kanji", "\xE6\x97\xA5\xE6\x9C\xAC", 250, "\x93\xFA\x96\x7B", 6},
        {"half-width katakana", "\xEF\xBD\xB1", 250, "\xB1", 3},
        {"cut between two double-byte characters", "\xE6\x97\xA5\xE6\x9C\xAC", 4, "\x93\xFA", 3},
        {"no room for half a character", "a\xE6\x97\xA5", 3, "a", 1},
        {"lacking, no look-alike", "\xC3\xBC", 250, "?", 2},
    };
    for (const ToLocalCase& c : cases)
        CheckToLocal(c);
}

TEST_F(Win32Text, CodePage932ToUtf8) {
    if (GetACP() != 932)
        GTEST_SKIP() << OtherCodePage();
    EXPECT_EQ(Str_to_UTF8("\x93\xFA\x96\x7B", 250), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(Str_to_UTF8("a\xB1", 250), "a\xEF\xBD\xB1");
    EXPECT_EQ(Str_to_UTF8("a\x93", 250), "a?");
    EXPECT_EQ(Str_to_UTF8("\x93\xFA\x96\x7B", 6), "\xE6\x97\xA5");
}

TEST(Win32Platform, NotTheWindows95Family) {
    EXPECT_FALSE(IsWindows95Family());
}

} // namespace
