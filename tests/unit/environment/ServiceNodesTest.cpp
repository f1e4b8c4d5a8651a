// Which services the environment tree shows, with which text and icon, and how names sort.
#include "core/devices/ServiceNodes.h"

#include <gtest/gtest.h>

namespace {

// The mark defaults to empty, so the display text of such an entry carries no suffix.
TService Entry(const Uuid128& uuid, const char* name = "Dienst", const char* mark = "") {
    TService service;
    service.record = std::make_unique<ServiceRecord>();
    service.record->classUuid = uuid;
    service.record->name = name;
    service.installedMark = mark;
    return service;
}

// UuidFrom16 is given the two bytes high first, so 0x1101 is passed as 0x11, 0x01.
Uuid128 Short(std::uint16_t value) {
    Uuid128 uuid;
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    UuidFrom16(uuid, bytes);
    return uuid;
}

// Writes the value big-endian into the first four bytes of the base UUID; 0x00011101 gives 00 01
// 11 01, whose low half matches serial port, yet that case expects icon 10, not 11.
Uuid128 Long32(std::uint32_t value) {
    Uuid128 uuid = kBluetoothBaseUuid;
    uuid[0] = static_cast<std::uint8_t>(value >> 24);
    uuid[1] = static_cast<std::uint8_t>(value >> 16);
    uuid[2] = static_cast<std::uint8_t>(value >> 8);
    uuid[3] = static_cast<std::uint8_t>(value);
    return uuid;
}

TEST(ServiceNodesTest, ShownServicesAndTheirIcons) {
    Uuid128 otherVendor = kVendorServiceClassA;
    // Flipping only the last byte keeps every other byte of vendor class A; the result is hidden
    // like A but expects icon 10 where A expects kIconNone.
    otherVendor[15] ^= 0xFF;
    struct Case {
        const char* name;
        Uuid128 uuid;
        bool shown;
        int icon;
    };
    const Case cases[] = {
        {"serial port", Short(0x1101), true, 11},
        {"LAN access", Short(0x1102), true, 12},
        {"dial-up networking", Short(0x1103), true, 13},
        {"headset", Short(0x1108), true, 14},
        {"fax", Short(0x1111), true, 15},
        {"headset audio gateway", Short(0x1112), true, 9},
        {"hardcopy cable replacement", Short(0x1125), true, 17},
        {"HCRP print", Short(0x1126), true, 17},
        {"HCRP scan", Short(0x1127), true, 17},
        {"object push", Short(0x1105), true, 10},
        {"32-bit UUID", Long32(0x00011101), true, 10},
        {"vendor class B", kVendorServiceClassB, true, 17},
        {"vendor class A", kVendorServiceClassA, false, kIconNone},
        {"another vendor", otherVendor, false, 10},
    };
    // Visibility and icon are checked separately, so a hidden service still has an expected icon.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TService service = Entry(c.uuid);
        EXPECT_EQ(IsShownService(service), c.shown);
        EXPECT_EQ(ServiceIconIndex(service), c.icon);
    }
    EXPECT_FALSE(IsShownService(TService{})); // no record
}

// A non-empty mark follows the name after a space, in parentheses.
TEST(ServiceNodesTest, DisplayTextCarriesTheMark) {
    EXPECT_EQ(ServiceDisplayText(Entry(Short(0x1101), "Serial Port")), "Serial Port");
    EXPECT_EQ(ServiceDisplayText(Entry(Short(0x1101), "Serial Port", "installed")),
              "Serial Port (installed)");
}

// Text made only of hexadecimal groups joined by hyphens gets a leading z, so bare addresses sort
// after names; a group with other letters, no hyphen at all, or an empty first group leaves the
// text as it is.
TEST(ServiceNodesTest, BareAddressesSortBehindNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"00-0A-3A-12-34-56", "z00-0A-3A-12-34-56"},
        {"AB-CD", "zAB-CD"},
        {"Drucker (00-0A-3A-12-34-56)", "Drucker (00-0A-3A-12-34-56)"},
        {"CAFE-Bar", "zCAFE-Bar"}, // reads as two hexadecimal numbers, as an address would
        {"BAD-Gerät", "BAD-Gerät"},
        {"ABC", "ABC"},
        {"-12", "-12"},
        {"", ""},
    };
    for (const auto& [text, sortText] : cases)
        EXPECT_EQ(NameSortText(text), sortText) << text;
}

} // namespace
