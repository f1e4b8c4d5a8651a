/*
 * Splits a 24-bit class of device into its service, major and minor fields, and maps those fields
 * to display texts and to an icon index. DeviceIconIndex splits the raw value itself. The text
 * functions take fields that are already split, so callers run SplitClassOfDevice first. Names
 * come from fixed arrays that are either indexed by field value or scanned for set bits. No state
 * is kept between calls.
 */
#include "core/bt/ClassOfDevice.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr std::uint32_t kMajorComputer = 1;
constexpr std::uint32_t kMajorPhone = 2;
constexpr std::uint32_t kMajorLan = 3;
constexpr std::uint32_t kMajorAudio = 4;
constexpr std::uint32_t kMajorPeripheral = 5;
constexpr std::uint32_t kMajorImaging = 6;
constexpr std::uint32_t kMajorUnclassified = 31;

// These bits count after the shift by 13, so 0x010 is bit 17 of the full value.
constexpr std::uint32_t kServiceNetworking = 0x010;
constexpr std::uint32_t kServiceRendering = 0x020;

struct TBitName {
    std::uint32_t bit;
    const char* name;
};

constexpr TBitName kImagingBits[] = {
    {0x04, "Display"},
    {0x08, "Camera"},
    {0x10, "Scanner"},
    {0x20, "Printer"},
};

// Bits 0x002 and 0x004 have no name.
constexpr TBitName kServiceBits[] = {
    {0x001, "Limited Discovery Mode"},
    {0x008, "Positioning"},
    {0x010, "Networking"},
    {0x020, "Rendering"},
    {0x040, "Capturing"},
    {0x080, "Object Transfer"},
    {0x100, "Audio"},
    {0x200, "Telephony"},
    {0x400, "Information"},
};

// Names come out in table order. Set bits that the table lacks, such as 0x002, are dropped: bits
// 0x036 give "Networking, Rendering".
template <std::size_t N> std::string JoinSetBits(std::uint32_t bits, const TBitName (&names)[N]) {
    std::string text;
    for (const TBitName& entry : names) {
        if ((bits & entry.bit) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += entry.name;
    }
    return text;
}

const char* NameFrom(std::uint32_t value, const char* const* names, std::size_t count) {
    // Index 0 is excluded because the tables hold nullptr there. Values past the table, such as
    // computer minor 7, give "unknown".
    return value >= 1 && value < count ? names[value] : "unknown";
}

} // namespace

TClassOfDeviceFields SplitClassOfDevice(std::uint32_t classOfDevice) {
    // Example 0x5A020C: service 0x2D0, major 2 (Phone), minor 3, which MinorClassText names
    // "Smartphone". Bits above 23 are dropped first.
    const std::uint32_t v = classOfDevice & 0xFFFFFF;
    return {v >> 13, (v >> 8) & 0x1F, (v >> 2) & 0x3F};
}

std::string ClassOfDeviceText(std::uint32_t classOfDevice) {
    char text[9];
    // 8 characters plus the terminator. Bits above 23 are not printed.
    std::snprintf(text, sizeof text, "%.2X-%.2X-%.2X", static_cast<unsigned>((classOfDevice >> 16) & 0xFF),
                  static_cast<unsigned>((classOfDevice >> 8) & 0xFF),
                  static_cast<unsigned>(classOfDevice & 0xFF));
    return text;
}

const char* MajorClassText(std::uint32_t majorClass) {
    // "Miscelanious" is the text users have always read here; it stays as it is.
    static constexpr const char* kNames[] = {"Miscelanious", "Computer",   "Phone",  "LAN",
                                             "Audio",        "Peripheral", "Imaging"};
    if (majorClass < std::size(kNames))
        return kNames[majorClass];
    if (majorClass == kMajorUnclassified)
        return "Unclassified";
    return "???";
}

std::string MinorClassText(std::uint32_t majorClass, std::uint32_t minorClass) {
    // This check comes before the major class is looked at, so minor 0 gives "Unclassified" for
    // imaging devices too.
    if (minorClass == 0)
        return "Unclassified";
    switch (majorClass) {
    case kMajorComputer: {
        static constexpr const char* kNames[] = {nullptr,  "Desktop",      "Server",
                                                 "Laptop", "Handheld PDA", "Palmsized PDA"};
        return NameFrom(minorClass, kNames, std::size(kNames));
    }
    case kMajorPhone: {
        static constexpr const char* kNames[] = {nullptr,      "Cellular",    "Cordless",
                                                 "Smartphone", "Wired Modem", "Common ISDN Access",
                                                 "Card Reader"};
        return NameFrom(minorClass, kNames, std::size(kNames));
    }
    case kMajorImaging:
        // A bit set; a device that names none of the four gets no text at all.
        return JoinSetBits(minorClass, kImagingBits);
    default:
        return "unknown";
    }
}

std::string ServiceClassText(std::uint32_t serviceClass) {
    return JoinSetBits(serviceClass, kServiceBits);
}

int DeviceIconIndex(std::uint32_t classOfDevice) {
    const TClassOfDeviceFields cod = SplitClassOfDevice(classOfDevice);
    // The service-bit tests run before the major switch, so they override the minor class. A LAN
    // device without the networking bit falls through to COD_ICON_OTHER.
    if ((cod.serviceClass & kServiceNetworking) && cod.majorClass == kMajorLan)
        return COD_ICON_NETWORK_ACCESS;
    if ((cod.serviceClass & kServiceRendering) &&
        (cod.majorClass == kMajorPeripheral || cod.majorClass == kMajorImaging))
        return COD_ICON_PRINTER;
    switch (cod.majorClass) {
    case kMajorComputer:
        switch (cod.minorClass) {
        case 1:
            return COD_ICON_DESKTOP;
        case 2:
            return COD_ICON_SERVER;
        case 3:
            return COD_ICON_LAPTOP;
        default:
            // The PDA minors 4 and 5, and any unnamed minor, land here.
            return COD_ICON_OTHER_COMPUTER;
        }
    case kMajorPhone:
        // Minor 4 is the one MinorClassText calls "Wired Modem".
        return cod.minorClass == 4 ? COD_ICON_MODEM : COD_ICON_PHONE;
    case kMajorAudio:
        return COD_ICON_AUDIO;
    default:
        return COD_ICON_OTHER;
    }
}
