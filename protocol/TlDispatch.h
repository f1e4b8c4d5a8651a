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

#endif
