#ifndef TESSARLINK_CORE_BT_BDADDR_H
#define TESSARLINK_CORE_BT_BDADDR_H

#include <array>
#include <cstdint>
#include <string>

// A Bluetooth device address, least significant byte first (HCI order).
// FF-FF-FF-FF-FF-FF is the null address; a zero-filled record holds all zero.
using BD_ADDR = std::array<std::uint8_t, 6>;

// Writes the null address. No address: does nothing.
void SetBdAddrNone(BD_ADDR* address);

// Copies source into target; no source writes the null address; no target does nothing.
void CopyBdAddr(BD_ADDR* target, const BD_ADDR* source);

// The address held in six bytes of a frame (HCI order). The caller guarantees the six bytes.
BD_ADDR BdAddrFromBytes(const std::uint8_t* bytes);

// 0 when both are present and equal, else non-zero.
int CompareBdAddr(const BD_ADDR* a, const BD_ADDR* b);

// False only for the null address.
bool IsBdAddrValid(const BD_ADDR& address);

// "AB-CD-EF-12-34-56", most significant byte first.
std::string BdAddrToText(const BD_ADDR& address);

// Parses six hexadecimal groups joined by "-", most significant first, keeping each group's
// low 8 bits (the forms sscanf's "%x-%x-%x-%x-%x-%x" takes). Fewer than six groups, or no
// text, give all zero.
BD_ADDR TextToBdAddr(const char* text);

#endif
