#ifndef TESSARLINK_CORE_BT_CLASSOFDEVICE_H
#define TESSARLINK_CORE_BT_CLASSOFDEVICE_H

#include <cstdint>
#include <string>

// The 24-bit Bluetooth Class of Device that inquiry results carry, held in a std::uint32_t
// (bits 0-23; anything above is ignored). Pure computation: the texts of the device details
// dialog and the device's icon in the environment tree.

struct TClassOfDeviceFields {
    std::uint32_t serviceClass = 0; // bits 13-23, a bit set
    std::uint32_t majorClass = 0;   // bits 8-12
    std::uint32_t minorClass = 0;   // bits 2-7; bits 0-1 (format type) are dropped
};

TClassOfDeviceFields SplitClassOfDevice(std::uint32_t classOfDevice);

// "5A-02-0C": the three bytes, most significant first.
std::string ClassOfDeviceText(std::uint32_t classOfDevice);

// "Computer", "Phone", ...; "???" for a class without a name.
const char* MajorClassText(std::uint32_t majorClass);

// "Unclassified" for minor class 0; names for computers and phones, the named bits of an
// imaging device (possibly none: empty), "unknown" otherwise.
std::string MinorClassText(std::uint32_t majorClass, std::uint32_t minorClass);

// The names of the set service bits joined by ", "; empty when no named bit is set.
std::string ServiceClassText(std::uint32_t serviceClass);

// Positions in the device and service image list of the environment tree.
enum CoDIconIndex : int {
    COD_ICON_PROHIBITED = 0,
    COD_ICON_NETWORK_ACCESS = 1,
    COD_ICON_PRINTER = 2,
    COD_ICON_DESKTOP = 3,
    COD_ICON_LAPTOP = 4,
    COD_ICON_SERVER = 5,
    COD_ICON_OTHER_COMPUTER = 6,
    COD_ICON_PHONE = 7,
    COD_ICON_MODEM = 8,
    COD_ICON_AUDIO = 9,
    COD_ICON_OTHER = 10,
    COD_ICON_SERIAL_PORT = 11,
    COD_ICON_LAN_ACCESS = 12,
    COD_ICON_DIALUP = 13,
    COD_ICON_HEADSET = 14,
    COD_ICON_FAX = 15,
    COD_ICON_CROSS = 16,
    COD_ICON_PRINTING = 17,
    COD_ICON_COUNT = 18, // also "no icon": one past the last image
};

// The icon of a device with that class (never COD_ICON_PROHIBITED).
int DeviceIconIndex(std::uint32_t classOfDevice);

#endif
