#ifndef TESSARLINK_CORE_BT_UUID_H
#define TESSARLINK_CORE_BT_UUID_H

#include <array>
#include <cstdint>

// A UUID of any SDP size, held as 16 bytes in SDP (big-endian) byte order. 16- and
// 32-bit UUIDs are expanded on the Bluetooth Base UUID.
using Uuid128 = std::array<std::uint8_t, 16>;

// 00000000-0000-1000-8000-00805F9B34FB
inline constexpr Uuid128 kBluetoothBaseUuid = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// Expand raw big-endian bytes (two or four of them) on the base UUID.
void UuidFrom16(Uuid128& uuid, const std::uint8_t* bytes);
void UuidFrom32(Uuid128& uuid, const std::uint8_t* bytes);

// True when uuid is the expansion of the 16-bit value.
bool IsUuid16(const Uuid128& uuid, std::uint16_t value);

// The 16-bit value when uuid is a 16-bit expansion of the base, else 0.
std::uint16_t UuidToShort(const Uuid128& uuid);

#endif
