#ifndef TESSARLINK_PROTOCOL_TLDISPATCH_H
#define TESSARLINK_PROTOCOL_TLDISPATCH_H

#include <cstdint>
#include <memory>

// A received frame: the 4 header bytes exactly as received, then the payload.
using FrameBlock = std::unique_ptr<std::uint8_t[]>;

// Handles one frame in the GUI thread and frees it, whatever its type.
void TlDispatch(FrameBlock block);

// Starts a Bluetooth inquiry of 8 seconds and says so in the status bar.
void StartDeviceSearch();

// Warns about an old firmware of the older adapter kind. The dispatcher calls it for the
// first identity of a program run only.
void CheckOldFirmware();
// Lets the next identity run the check again (tests).
void ResetFirstVersionCheck();

#endif
