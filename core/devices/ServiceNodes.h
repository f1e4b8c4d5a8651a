#ifndef TESSARLINK_CORE_DEVICES_SERVICENODES_H
#define TESSARLINK_CORE_DEVICES_SERVICENODES_H

#include "core/bt/Uuid.h"
#include "core/devices/DeviceList.h"

#include <string>

// How the environment tree shows devices and services: which services get a node, their text
// and icon, and the text by which nodes sort by name. Core code; the page draws what these say.

// Two vendor service classes the tree knows by their 128-bit UUIDs.
inline constexpr Uuid128 kVendorServiceClassA = {0xD5, 0xFA, 0x69, 0xA0, 0xEC, 0x88, 0x11, 0xD4,
                                                 0xA5, 0xA8, 0x00, 0xE0, 0x18, 0x90, 0x0A, 0xC1};
inline constexpr Uuid128 kVendorServiceClassB = {0xCC, 0xE3, 0x05, 0x90, 0xEC, 0x87, 0x11, 0xD4,
                                                 0xA5, 0xA8, 0x00, 0xE0, 0x18, 0x90, 0x0A, 0xC1};

// Image indices of the device and service icons.
inline constexpr int kIconOther = 10;
inline constexpr int kIconNone = 18; // beyond the last image: drawn without an icon

// A 16- or 32-bit UUID (the base UUID's last 12 bytes), or vendor class B.
bool IsShownService(const TService& service);
// The record's name, with " (mark)" behind it for a marked service. Local character set.
std::string ServiceDisplayText(const TService& service);
int ServiceIconIndex(const TService& service);

// The text by which "Name" sorts a node: a device shown by its bare address ("%X-%X" at the
// start) sorts as if it began with "z", behind the named ones.
std::string NameSortText(const std::string& nodeText);

#endif
