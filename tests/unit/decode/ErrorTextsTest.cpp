/*
 * Checks the texts shown for adapter error codes: HciErrorText gives one text per code, and
 * ErrorTextBox gives a caption and a text for a message box. Several codes share one string-table
 * entry. A code with no entry of its own falls back to a generic sentence that carries the code in
 * hex.
 */
#include "core/wire/ErrorTexts.h"

#include "core/common/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrorTextsTest, HciErrorText) {
    // A code with no entry of its own is printed in upper-case hex with at least three digits:
    // 0x2A gives 0x02A, while 0x1000 keeps all four digits.
    const struct {
        unsigned code;
        std::string text;
    } cases[] = {
        {0x00, "NO_ERROR"},
        {0x05, "AUTHENTIFICATION_FAILURE"},
        {0x0F, "HOST_REJECTED_DUE_TO_REMOTE_DEVICE_IS_ONLY_A_PERSONAL_DEVICE"},
        {0x13, "OTHER_END_ENDED_CONNECTION_USER_ENDED_CONNECTION"},
        {0x20, "UNSUPPORTED_LMP_PARAMETER_VALUE"},
        {0x29, "PAIRING_WITH_UNIT_KEY_NOT_SUPPORTED"},
        {0x04, LoadStr(1527)},
        {0x10, LoadStr(1527)},
        {0x22, LoadStr(1527)},
        {0x06, LoadStr(1531)},
        {0x08, LoadStr(1523)},
        {0xCA, LoadStr(1523)},
        {0x138, LoadStr(1523)},
        {0x09, LoadStr(1533)},
        {0x18, LoadStr(1529)},
        {0xDB, LoadStr(1529)},
        {0x21, "Role Switch nicht m\xC3\xB6glich"},
        {0x139, LoadStr(1521)},
        {0x2A, "Unbekannter Fehler 0x02A aufgetreten."},
        {0xC9, "Unbekannter Fehler 0x0C9 aufgetreten."},
        {0x13A, "Unbekannter Fehler 0x13A aufgetreten."},
        {0x1000, "Unbekannter Fehler 0x1000 aufgetreten."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // If LoadStr returned an empty text and HciErrorText returned one too, the equality below
        // would pass without checking anything; this check rules that out.
        EXPECT_FALSE(c.text.empty());
        EXPECT_EQ(HciErrorText(c.code), c.text);
    }
}

TEST(ErrorTextsTest, ErrorTextBox) {
    const struct {
        unsigned code;
        std::string caption;
        std::string text;
    } cases[] = {
        {0x05, "unbekannter Fehler", "AUTHENTIFICATION_FAILURE"},
        {0x2A, "unbekannter Fehler", "Unbekannter Fehler 0x02A aufgetreten."},
        {0x04, "Ger\xC3\xA4t nicht gefunden", LoadStr(1527)},
        {0x22, LoadStr(1526), LoadStr(1527)},
        {0x06, "Keine PIN", LoadStr(1531)},
        {0x138, "Ger\xC3\xA4t reagiert nicht", LoadStr(1523)},
        {0x09, "Keine Resourcen frei", LoadStr(1533)},
        {0xDA, LoadStr(1528), LoadStr(1529)},
        {0x21, "Role Switch nicht m\xC3\xB6glich", LoadStr(1543)},
        {0x139, LoadStr(1520), LoadStr(1521)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const TErrorBox box = ErrorTextBox(c.code);
        // Caption and text vary independently: 0x04 and 0x22 share a text but have different
        // captions, and for 0x21 the caption repeats what HciErrorText returns while the text
        // comes from the table.
        EXPECT_FALSE(box.caption.empty());
        EXPECT_FALSE(box.text.empty());
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.text, c.text);
    }
}

} // namespace
