#ifndef TESSARLINK_CORE_WIRE_TLDISPATCH_H
#define TESSARLINK_CORE_WIRE_TLDISPATCH_H

#include <cstdint>
#include <memory>
#include <vector>

class TDispatchHandlers;
class TFrameRouter;

// A received frame: the 4 header bytes exactly as received, then the payload.
using FrameBlock = std::unique_ptr<std::uint8_t[]>;

// The one way in for received frames. The reader posts each block to the main window, which
// hands it here; the frame is routed and every decoded call goes to each registered receiver in
// the order they were added. A window or subsystem takes frames by overriding what it needs of
// TDispatchHandlers and adding itself; it removes itself before it goes away. A receiver removed
// while a frame is handed out gets no further calls, one added meanwhile takes part from the
// next frame on.
class TDispatcher {
public:
    explicit TDispatcher(TFrameRouter& router) : router_(router) {}
    TDispatcher(const TDispatcher&) = delete;
    TDispatcher& operator=(const TDispatcher&) = delete;

    // Routes the frame to the receivers. The block is freed on return, whatever its type.
    void Dispatch(FrameBlock block);

    void AddReceiver(TDispatchHandlers& receiver);
    void RemoveReceiver(TDispatchHandlers& receiver);
    bool HasReceiver(const TDispatchHandlers& receiver) const;

private:
    class TFanOut;

    TFrameRouter& router_;
    std::vector<TDispatchHandlers*> receivers_;
};

#endif
