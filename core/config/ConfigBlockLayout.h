#ifndef TESSARLINK_CORE_CONFIG_CONFIGBLOCKLAYOUT_H
#define TESSARLINK_CORE_CONFIG_CONFIGBLOCKLAYOUT_H

#include "core/wire/TlFrames.h"

#include <cstddef>

// Where the fields of the two configuration blocks of the older adapters (adapter type 1) lie.
// The program's codec (ConfigBlock.cpp) and the simulated adapter both build and read the blocks
// by these names, so the two sides cannot drift apart. Standard C++ only. Integers of 2 or 4 bytes
// are big-endian. "Kept" fields join bytes of unknown meaning that the program writes back as
// it received them.

// A field of a block: its first byte and its length in bytes.
struct TBlockField {
    std::size_t offset;
    std::size_t size;
    constexpr std::size_t end() const { return offset + size; }
};

// The configuration block: received as type 1500, written as type 501.
namespace ConfigBlockField {
inline constexpr TBlockField kMasterAddress{0, 6}; // master-mode target, in the adapter's byte order
inline constexpr TBlockField kMasterMode{6, 1};    // 0/1
inline constexpr TBlockField kMasterPsm{7, 2};
inline constexpr TBlockField kMasterServerChannel{9, 1};
inline constexpr TBlockField kKept10{10, 3};
inline constexpr TBlockField kPin{13, kPinFieldSize}; // UTF-8, zero-filled behind the PIN
inline constexpr TBlockField kEnforceAuthentication{30, 1};
inline constexpr TBlockField kEnforceEncryption{31, 1};
inline constexpr TBlockField kBaudRate{32, 1};     // rate code
inline constexpr TBlockField kSerialFormat{33, 1}; // old layout
inline constexpr TBlockField kFlowControl{34, 1};  // 1 hardware, 0 none
inline constexpr TBlockField kLocalName{35, 256};  // UTF-8, zero-filled behind the name
} // namespace ConfigBlockField

// The extended block: received as type 1504, written as type 508.
namespace ConfigBlockExtField {
inline constexpr TBlockField kFormatNumber{0, 4};
inline constexpr TBlockField kKept4{4, 50};
inline constexpr TBlockField kPinLength{54, 1};
inline constexpr TBlockField kPin{55, kPinFieldSize}; // the same field as in the configuration block
inline constexpr TBlockField kKept72{72, 4};
inline constexpr TBlockField kBaudRate{76, 1};     // rate code
inline constexpr TBlockField kSerialFormat{77, 1}; // new layout from format number 3 on
inline constexpr TBlockField kFlowControl{78, 1};  // 12 hardware, 0 none
inline constexpr TBlockField kKept79{79, 4};
inline constexpr TBlockField kConnectedTo{83, 1}; // 0 auto detect, 1 modem, 2 PC
inline constexpr TBlockField kKept84{84, 1};
inline constexpr TBlockField kIgnoreRpn{85, 1};  // 0/1
inline constexpr TBlockField kSendRpn{86, 1};    // 0/1
inline constexpr TBlockField kSerialCopy{87, 7}; // copy of 76-82
inline constexpr TBlockField kKept94{94, 3};
} // namespace ConfigBlockExtField

#endif
