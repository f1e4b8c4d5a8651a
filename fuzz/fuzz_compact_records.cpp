// The adapter-run service search on a run of compact records (1024) and completions (1025).
//
// Input: one byte of flags (bit 0 interactive, bit 1 the device's name is known), then frames,
// each a selector byte, a big-endian u16 payload length and the payload (cut where the input
// ends). Selector bit 0 makes the frame a completion, else a compact record; bit 1 makes its
// length field claim one byte more than arrives. A completion starts the next search at once,
// so that a run covers several searches.

#include "core/sdp/AdapterSearch.h"
#include "fuzz/FuzzHandlers.h"

#include <vector>

namespace {

const BD_ADDR kRemote{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

void CheckText(const std::optional<std::string>& text) {
    if (!text)
        return;
    // Converted into a buffer of kCompactTextCapacity bytes, zero included.
    Require(text->size() < kCompactTextCapacity && text->find('\0') == std::string::npos);
    Touch(*text);
}

void CheckResults(const TAdapterSearch& search) {
    Require(search.Running());
    Require(static_cast<std::size_t>(search.Count()) == search.Results().size());
    for (const auto& service : search.Results()) {
        const ServiceRecord& r = *service->record;
        Require(CompareBdAddr(&r.address, &kRemote) == 0);
        Require(service->valid == (r.kind != SERVICE_KIND_UNKNOWN));
        Require(r.kind != SERVICE_KIND_HCRP || r.psm == 0);
        for (const auto* text :
             {&r.name, &r.description, &r.provider, &r.deviceName, &r.friendlyName, &r.id1284})
            CheckText(*text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    PickLocale(size);
    const bool interactive = data[0] & 1;
    const bool nameKnown = data[0] & 2;
    // No sink: what the search sends goes nowhere, as before the port is open.
    TFrameWriter frames;
    TAdapterSearch search(frames);
    Require(search.Start(kRemote, interactive, nameKnown));

    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t wanted = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        const std::size_t length = wanted < size - at ? wanted : size - at;
        const std::uint16_t type = (selector & 1) ? TL_EV_SERVICE_COMPLETE : TL_EV_SERVICE_RESPONSE;
        std::vector<std::uint8_t> frame = TlBuildFrame(type, data + at, length);
        at += length;
        if (selector & 2) {
            frame[2] = static_cast<std::uint8_t>((length + 1) >> 8);
            frame[3] = static_cast<std::uint8_t>(length + 1);
        }
        const std::unique_ptr<std::uint8_t[]> block = HeapCopy(frame.data(), frame.size());

        const int before = search.Count();
        std::optional<TSearchCompletion> done = SDP2::DispatchResponse(search, block.get(), frame.size());
        if (type == TL_EV_SERVICE_RESPONSE) {
            Require(!done && search.Count() - before <= 1);
            CheckResults(search);
            continue;
        }
        // Every completion ends the search, whole or cut.
        Require(done.has_value() && !search.Running() && search.Count() == 0);
        Require(done->count == before && CompareBdAddr(&done->remote, &kRemote) == 0);
        Require(done->handOver == (done->status == 0));
        Require(done->handOver
                    ? done->services.size() == static_cast<std::size_t>(before) && search.Results().empty()
                    : done->services.empty() && search.Results().size() == static_cast<std::size_t>(before));
        Require(done->close || (interactive && before == 0 && done->offerOk));
        Require(interactive != done->statusText.empty());
        Touch(done->statusText);
        Require(search.Start(kRemote, interactive, nameKnown));
    }
    return 0;
}
