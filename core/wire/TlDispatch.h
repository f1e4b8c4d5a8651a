#ifndef TESSARLINK_CORE_WIRE_TLDISPATCH_H
#define TESSARLINK_CORE_WIRE_TLDISPATCH_H

#include <cstdint>
#include <memory>

class TDispatchHandlers;

// A received frame: the 4 header bytes exactly as received, then the payload.
using FrameBlock = std::unique_ptr<std::uint8_t[]>;

// The one way in for received frames. The reader posts each block to the main window, which
// hands it here; the frame is routed (TlRouteFrame) and every decoded call goes to each
// registered receiver in the order they were added. The block is freed on return, whatever
// its type. GUI thread only.
void TlDispatch(FrameBlock block);

// A window or subsystem takes frames by overriding what it needs of TDispatchHandlers and
// adding itself here; it removes itself before it goes away. A receiver's handler may run a
// nested event loop: a receiver removed meanwhile gets no further calls, one added meanwhile
// takes part from the next frame on.
void AddDispatchReceiver(TDispatchHandlers& receiver);
void RemoveDispatchReceiver(TDispatchHandlers& receiver);

#endif
