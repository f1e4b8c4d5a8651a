// The decoder of HCI event packets (the payload of type 1005) on the input as one packet.

#include "fuzz/FuzzHandlers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PickLocale(size);
    // The decoder has no writer and keeps no state: nothing is sent, nothing to reset.
    const std::unique_ptr<std::uint8_t[]> event = HeapCopy(data, size);
    TFuzzHandlers handlers;
    TlDecodeHciEvent(event.get(), size, handlers);
    return 0;
}
