/*
 * Checks how TAdapterIdentity reads an adapter's identity text. One of two marker strings sets the
 * type to 1 or 2. The version is then read after "Revision " and packed one byte per part as
 * major, minor and patch, with the lowest byte zero, so 1.60.3 becomes 0x013C0300. Parse returns
 * true when the marker is followed by "Revision " where that is searched for; a marker alone still
 * sets the type, and a text without a marker changes nothing.
 */
#include "core/wire/Identity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A fresh identity has type 0 and version 0 and still counts as current firmware.
TEST(IdentityTest, NothingKnownAtStart) {
    const TAdapterIdentity identity;
    EXPECT_EQ(identity.Type(), 0);
    EXPECT_EQ(identity.Version(), 0u);
    EXPECT_TRUE(identity.IsCurrentFirmware());
}

// Shared by two tables; in CurrentFirmware the version field only says whether the firmware must
// count as current (non-zero) or not.
struct IdentityCase {
    const char* name;
    std::string text;
    std::uint8_t type;
    std::uint32_t version;
};

// A third part that is a letter gives its distance from 'a', ignoring case: 'b' and 'B' give 1,
// 'z' gives 0x19 and '{' gives 0x1A. A character below 'a' such as '-', a blank, a byte above 0x7F
// or nothing gives 0. Parts are signed and kept as one byte, so -1 gives 0xFF and 300 gives 0x2C.
// Fewer than two numbers give version 0.
TEST(IdentityTest, MarkerAndVersionForms) {
    const IdentityCase cases[] = {
        {"type 1, three numbers", "Tavrix VEXO PLUG Revision 1.60.3", 1, 0x013C0300},
        {"type 1, patch letter", "Tavrix VEXO PLUG Revision 1.61.b", 1, 0x013D0100},
        {"upper-case letter", "Tavrix VEXO PLUG Revision 1.61.B", 1, 0x013D0100},
        {"letter z", "Tavrix VEXO PLUG Revision 1.61.z", 1, 0x013D1900},
        {"character above z", "Tavrix VEXO PLUG Revision 1.61.{", 1, 0x013D1A00},
        {"character below a", "Tavrix VEXO PLUG Revision 1.61.-", 1, 0x013D0000},
        {"blank after the dot", "Tavrix VEXO PLUG Revision 1.61. b", 1, 0x013D0000},
        {"byte above 0x7F", "Tavrix VEXO PLUG Revision 1.61.\xE4", 1, 0x013D0000},
        {"dot at the end", "Tavrix VEXO PLUG Revision 1.61.", 1, 0x013D0000},
        {"type 2, two numbers", "Orvel_Elektron Tessarlink Revision 2.1", 2, 0x02010000},
        {"trailing text", "Orvel_Elektron Tessarlink Revision 2.1.7 (build 42)", 2, 0x02010700},
        {"blanks before numbers", "Orvel_Elektron Tessarlink Revision  2. 1", 2, 0x02010000},
        {"signs", "Orvel_Elektron Tessarlink Revision +2.-1", 2, 0x02FF0000},
        {"one number only", "Orvel_Elektron Tessarlink Revision 7", 2, 0},
        {"no number", "Orvel_Elektron Tessarlink Revision x.1", 2, 0},
        {"parts are bytes", "Orvel_Elektron Tessarlink Revision 1.300.257", 2, 0x012C0100},
        // 99999999999999999999 is 0xFF modulo 256; no digit run may overflow.
        {"overlong digits", "Orvel_Elektron Tessarlink Revision 99999999999999999999.1.1", 2, 0xFF010100},
        {"both markers: the second test wins", "Tavrix VEXO PLUG/Orvel_Elektron Tessarlink Revision 3.0.1", 2,
         0x03000100},
        {"marker not at the start", "Firmware: Tavrix VEXO PLUG Revision 1.62", 1, 0x013E0000},
        {"version part counted from the text's start", "ab Revision 9.9 Tavrix VEXO PLUG Revision 1.2", 1,
         0x01020000},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAdapterIdentity identity;
        // All rows return true, including those left at version 0, because each has a marker
        // followed by "Revision ".
        EXPECT_TRUE(identity.Parse(c.text)); // the whole way: a type 2 adapter is read
        EXPECT_EQ(identity.Type(), c.type);
        EXPECT_EQ(identity.Version(), c.version);
    }
}

TEST(IdentityTest, WithoutRevisionTheTypeChangesAndTheVersionStays) {
    TAdapterIdentity identity;
    identity.Parse("Orvel_Elektron Tessarlink Revision 2.1");
    ASSERT_EQ(identity.Version(), 0x02010000u);

    // In each text, "Revision " is absent from the place where it is searched for, so Parse fails
    // after setting the type.
    const std::string texts[] = {
        "Tavrix VEXO PLUG 1.70",
        "Tavrix VEXO PLUG Revision1.70",
        // "Revision " lies before the version part (the marker's length from the start).
        "Revision 1.70 Tavrix VEXO PLUG",
        // The text ends at its first zero.
        std::string("Tavrix VEXO PLUG\0Revision 1.70", 30),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Restores type 2 at version 2.1 before each text; without this, the type would already be
        // 1 after the first text, and the check below could not tell whether Parse set it.
        identity.Parse("Orvel_Elektron Tessarlink Revision 2.1");
        EXPECT_FALSE(identity.Parse(text));
        EXPECT_EQ(identity.Type(), 1);
        EXPECT_EQ(identity.Version(), 0x02010000u);
    }
}

TEST(IdentityTest, TextWithoutMarkerChangesNothing) {
    TAdapterIdentity identity;
    identity.Parse("Tavrix VEXO PLUG Revision 1.60.3");
    const std::string texts[] = {
        "Some adapter Revision 2.1.0",
        "tavrix vexo plug Revision 2.1.0",
        "",
        std::string("\0Tavrix VEXO PLUG Revision 2.1.0", 32),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(identity.Parse(text));
        EXPECT_EQ(identity.Type(), 1);
        EXPECT_EQ(identity.Version(), 0x013C0300u);
    }
}

TEST(IdentityTest, CurrentFirmware) {
    // The type 1 limit is 0x013D0000: 1.60.255 packs to 0x013CFF00, which is below it, and a type
    // 1 text without a version stays at 0.
    const IdentityCase cases[] = {
        {"type 1 below 1.61.0", "Tavrix VEXO PLUG Revision 1.60.255", 1, 0},
        {"type 1 at 1.61.0", "Tavrix VEXO PLUG Revision 1.61", 1, 1},
        {"type 1 above", "Tavrix VEXO PLUG Revision 1.61.b", 1, 1},
        {"type 1 without a version", "Tavrix VEXO PLUG", 1, 0},
        {"type 2 never old", "Orvel_Elektron Tessarlink Revision 0.1", 2, 1},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAdapterIdentity identity;
        identity.Parse(c.text);
        EXPECT_EQ(identity.Type(), c.type);
        // A non-zero version field in the table marks the rows that must count as current.
        EXPECT_EQ(identity.IsCurrentFirmware(), c.version != 0);
    }
}

} // namespace
