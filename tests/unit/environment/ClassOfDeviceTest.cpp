/*
 * Checks, against a table of raw values, how a class of device is printed, split into service,
 * major and minor fields, named field by field, and mapped to an icon index. Each row holds every
 * expected result, and one loop compares them all per row, traced by the row's text form.
 */
#include "core/bt/ClassOfDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// One expected decoding: the three field values, the names returned for them, and the icon chosen
// from the whole value.
struct Case {
    std::uint32_t cod;
    const char* text;
    std::uint32_t service, major, minor;
    const char* majorText;
    const char* minorText;
    const char* serviceText;
    int icon;
};

// Each value is written as the raw text reads it: byte 2, byte 1, byte 0.
const Case kCases[] = {
    {0x000000, "00-00-00", 0x000, 0, 0, "Miscelanious", "Unclassified", "", COD_ICON_OTHER},
    // Networking counts for the icon only on a LAN device.
    {0x5A020C, "5A-02-0C", 0x2D0, 2, 3, "Phone", "Smartphone",
     "Networking, Capturing, Object Transfer, Telephony", COD_ICON_PHONE},
    {0x040680, "04-06-80", 0x020, 6, 0x20, "Imaging", "Printer", "Rendering", COD_ICON_PRINTER},
    {0x120104, "12-01-04", 0x090, 1, 1, "Computer", "Desktop", "Networking, Object Transfer",
     COD_ICON_DESKTOP},
    {0x3E0100, "3E-01-00", 0x1F0, 1, 0, "Computer", "Unclassified",
     "Networking, Rendering, Capturing, Object Transfer, Audio", COD_ICON_OTHER_COMPUTER},
    {0x001F00, "00-1F-00", 0x000, 31, 0, "Unclassified", "Unclassified", "", COD_ICON_OTHER},
    // The format type bits 0-1 belong to no field.
    {0x000103, "00-01-03", 0x000, 1, 0, "Computer", "Unclassified", "", COD_ICON_OTHER_COMPUTER},
    {0x000108, "00-01-08", 0x000, 1, 2, "Computer", "Server", "", COD_ICON_SERVER},
    {0x00010C, "00-01-0C", 0x000, 1, 3, "Computer", "Laptop", "", COD_ICON_LAPTOP},
    {0x000114, "00-01-14", 0x000, 1, 5, "Computer", "Palmsized PDA", "", COD_ICON_OTHER_COMPUTER},
    {0x000118, "00-01-18", 0x000, 1, 6, "Computer", "unknown", "", COD_ICON_OTHER_COMPUTER},
    {0x000204, "00-02-04", 0x000, 2, 1, "Phone", "Cellular", "", COD_ICON_PHONE},
    {0x000210, "00-02-10", 0x000, 2, 4, "Phone", "Wired Modem", "", COD_ICON_MODEM},
    {0x000218, "00-02-18", 0x000, 2, 6, "Phone", "Card Reader", "", COD_ICON_PHONE},
    {0x00021C, "00-02-1C", 0x000, 2, 7, "Phone", "unknown", "", COD_ICON_PHONE},
    {0x000200, "00-02-00", 0x000, 2, 0, "Phone", "Unclassified", "", COD_ICON_PHONE},
    {0x020300, "02-03-00", 0x010, 3, 0, "LAN", "Unclassified", "Networking", COD_ICON_NETWORK_ACCESS},
    {0x000304, "00-03-04", 0x000, 3, 1, "LAN", "unknown", "", COD_ICON_OTHER},
    {0x200404, "20-04-04", 0x100, 4, 1, "Audio", "unknown", "Audio", COD_ICON_AUDIO},
    {0x040540, "04-05-40", 0x020, 5, 0x10, "Peripheral", "unknown", "Rendering", COD_ICON_PRINTER},
    // Imaging minor classes are bit sets; bits 0x01 and 0x02 have no name.
    {0x0006C0, "00-06-C0", 0x000, 6, 0x30, "Imaging", "Scanner, Printer", "", COD_ICON_OTHER},
    {0x0006F0, "00-06-F0", 0x000, 6, 0x3C, "Imaging", "Display, Camera, Scanner, Printer", "",
     COD_ICON_OTHER},
    {0x000604, "00-06-04", 0x000, 6, 0x01, "Imaging", "", "", COD_ICON_OTHER},
    {0x000704, "00-07-04", 0x000, 7, 1, "???", "unknown", "", COD_ICON_OTHER},
    {0x001E00, "00-1E-00", 0x000, 30, 0, "???", "Unclassified", "", COD_ICON_OTHER},
    // Service bits 0x002 and 0x004 are nameless: no name, no separator.
    {0x00E000, "00-E0-00", 0x007, 0, 0, "Miscelanious", "Unclassified", "Limited Discovery Mode",
     COD_ICON_OTHER},
    {0x01C000, "01-C0-00", 0x00E, 0, 0, "Miscelanious", "Unclassified", "Positioning", COD_ICON_OTHER},
    {0x00C000, "00-C0-00", 0x006, 0, 0, "Miscelanious", "Unclassified", "", COD_ICON_OTHER},
    {0x800000, "80-00-00", 0x400, 0, 0, "Miscelanious", "Unclassified", "Information", COD_ICON_OTHER},
    // Only 24 bits are a class of device.
    {0xFF120104, "12-01-04", 0x090, 1, 1, "Computer", "Desktop", "Networking, Object Transfer",
     COD_ICON_DESKTOP},
};

TEST(ClassOfDevice, FieldsTextsAndIcon) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Only the low three bytes are printed, as two hex digits each joined by hyphens, most
        // significant first, so 0xFF120104 prints as 12-01-04.
        EXPECT_EQ(ClassOfDeviceText(c.cod), c.text);
        // Worked through 0x5A020C: service is bits 13-23, giving 0x5A020C >> 13 = 0x2D0; major is
        // bits 8-12, giving 2; minor is bits 2-7, giving 0x0C >> 2 = 3.
        const TClassOfDeviceFields fields = SplitClassOfDevice(c.cod);
        EXPECT_EQ(fields.serviceClass, c.service);
        EXPECT_EQ(fields.majorClass, c.major);
        EXPECT_EQ(fields.minorClass, c.minor);
        // Names are looked up from the split fields, so a value with a high byte set names the
        // same classes as its low 24 bits.
        EXPECT_STREQ(MajorClassText(fields.majorClass), c.majorText);
        EXPECT_EQ(MinorClassText(fields.majorClass, fields.minorClass), c.minorText);
        EXPECT_EQ(ServiceClassText(fields.serviceClass), c.serviceText);
        // The icon is computed from the whole value rather than from the split fields.
        EXPECT_EQ(DeviceIconIndex(c.cod), c.icon);
    }
}

} // namespace
