/*
 * Checks the string table's lookups: listed numbers give exactly their UTF-8 texts, a format
 * string expands its number, unknown numbers give empty text from HasStr, LoadStr and FormatStr
 * alike, and each number from 0 to 0xFFFF that HasStr reports holds non-empty, well-formed UTF-8
 * with no backslash left in it.
 */
#include "core/common/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(StringTableTest, TextsAreExact) {
    // The literals are split after a hex escape so that following letters which are hex digits are
    // not read into the escape.
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {512, "Tessarlink Konfiguration"},
        {1361, "Parit\xC3\xA4t"},
        {1501, "Abbrechen"},
        {1507, "&Beenden"},
        {1137, "\xC3\x9C"
               "berinstallieren"},
        {1308, "Der Tessarlink Adapter ist an keiner Schnittstelle\ngefunden worden.\n\xC3\x9C"
               "berpr\xC3\xBC"
               "fen Sie, ob der Tessarlink Adapter an einer der\nSchnittstellen angeschlossen und "
               "eingeschaltet ist."},
        {1136, "\"\ninstalliert. Wollen Sie diesen\nEintrag \xC3\xBC"
               "berschreiben?"},
        {1310, "Suche nach Tessarlink Adapter "},
        {8021, " Dienst(e) an."},
        {10002, "Bereit"},
        {10003, "Suche nach Ger\xC3\xA4ten ..."},
        {15102, "m\xC3\xB6"
                "chte mit Ihnen eine PIN austauschen."},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(HasStr(c.id)) << c.id;
        EXPECT_STREQ(LoadStr(c.id), c.text) << c.id;
    }
}

TEST(StringTableTest, FormatStringKeepsItsConversion) {
    // The number comes out as at least three zero-padded upper-case hex digits: 0x2A gives 02A and
    // 0x139 gives 139; with no argument the text comes back as stored.
    EXPECT_EQ(FormatStr(1535, 0x2A), "Unbekannter Fehler 0x02A aufgetreten.");
    EXPECT_EQ(FormatStr(1535, 0x139), "Unbekannter Fehler 0x139 aufgetreten.");
    EXPECT_EQ(FormatStr(10002), "Bereit");
}

TEST(StringTableTest, UnknownNumberYieldsEmptyText) {
    for (int id : {0, -1, 1, 511, 1054, 4711, 10001, 15104, 99999}) {
        EXPECT_FALSE(HasStr(id)) << id;
        // EXPECT_STREQ tells a null pointer from an empty string, so LoadStr must return an empty
        // text here, not null.
        EXPECT_STREQ(LoadStr(id), "") << id;
        EXPECT_EQ(FormatStr(id), "") << id;
    }
}

// A well-formed UTF-8 text: no stray continuation bytes, no cut or overlong sequences.
bool IsUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int extra = 0;
        if (*p < 0x80)
            extra = 0;
        else if (*p >= 0xC2 && *p <= 0xDF)
            extra = 1;
        else if (*p >= 0xE0 && *p <= 0xEF)
            extra = 2;
        else if (*p >= 0xF0 && *p <= 0xF4)
            extra = 3;
        else
            return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

TEST(StringTableTest, EveryTextIsNonEmptyUtf8WithoutLeftoverEscapes) {
    int count = 0;
    for (int id = 0; id <= 0xFFFF; ++id) {
        if (!HasStr(id))
            continue;
        ++count;
        const char* text = LoadStr(id);
        EXPECT_GT(std::strlen(text), 0u) << id;
        EXPECT_TRUE(IsUtf8(text)) << id;
        // A doubled escape would show the user a backslash instead of a line break or quote.
        EXPECT_EQ(std::strchr(text, '\\'), nullptr) << id;
    }
    // Without this the test would pass if HasStr reported no number at all.
    EXPECT_GT(count, 0);
}

} // namespace
