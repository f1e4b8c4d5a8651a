// The decoder of HCI event packets (the payload of type 1005) on the input as one packet.

#include "fuzz/FuzzHandlers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PickLocale(size);
    // Decoding an event never sends anything.
    TFuzzSink sink;
    SetFrameSink(&sink);
    const std::unique_ptr<std::uint8_t[]> event = HeapCopy(data, size);
    TFuzzHandlers handlers;
    TlDecodeHciEvent(event.get(), size, handlers);
    Require(sink.frames == 0);
    SetFrameSink(nullptr);
    TlResetDispatchState();
    return 0;
}
