#ifndef TESSARLINK_SDP_BDADDR_H
#define TESSARLINK_SDP_BDADDR_H

#include <array>
#include <cstdint>

// A Bluetooth device address, least significant byte first (HCI order).
using BD_ADDR = std::array<std::uint8_t, 6>;

#endif
