/*
 * Builds and checks 128-bit UUIDs as copies of the Bluetooth Base UUID with a short value written
 * big-endian into bytes 2 and 3 (16-bit) or bytes 0 to 3 (32-bit).
 */
#include "core/bt/Uuid.h"

#include <cstring>

void UuidFrom16(Uuid128& uuid, const std::uint8_t* bytes) {
    uuid = kBluetoothBaseUuid;
    uuid[2] = bytes[0];
    uuid[3] = bytes[1];
}

void UuidFrom32(Uuid128& uuid, const std::uint8_t* bytes) {
    uuid = kBluetoothBaseUuid;
    // Overwrites the base's four leading zero bytes.
    std::memcpy(uuid.data(), bytes, 4);
}

bool IsUuid16(const Uuid128& uuid, std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Uuid128 expanded;
    UuidFrom16(expanded, bytes);
    return uuid == expanded;
}

std::uint16_t UuidToShort(const Uuid128& uuid) {
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i != 2 && i != 3 && uuid[i] != kBluetoothBaseUuid[i])
            return 0;
    }
    // Every byte but 2 and 3 must match the base: 0x1101 comes back from bytes 0x11, 0x01.
    return static_cast<std::uint16_t>(uuid[2] << 8 | uuid[3]);
}
