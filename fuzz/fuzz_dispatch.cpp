// The frame router on a run of frames built from the input, so that sequences (a record in
// pieces, an inquiry result and its name) are reached as well as single frames.
//
// Each frame is described by a selector byte and what it asks for:
//   bits 0-4  index into kTypes; 31: the type follows in two bytes (big-endian)
//   bit 5     the length field disagrees: one byte follows, a signed difference (0 counts as 1)
//   bit 7     the frame is cut inside its header: one byte follows, the byte count modulo 4
//   bit 6     the payload is the rest of the input; otherwise one byte gives its length
// then the payload. The frame goes to the router in a heap block of exactly its size.

#include "fuzz/FuzzHandlers.h"

#include <algorithm>
#include <iterator>

namespace {

// Every adapter-to-host type, then some that must be ignored.
constexpr std::uint16_t kTypes[] = {
    TL_EV_L2CAP_FAILED,
    TL_EV_L2CAP_DISCONNECTED,
    TL_EV_L2CAP_CONNECTED,
    TL_EV_L2CAP_DATA,
    TL_EV_HCI_EVENT,
    TL_EV_PIN_REQUEST,
    TL_EV_RFCOMM_CONNECTED,
    TL_EV_RFCOMM_DISCONNECTED,
    TL_EV_SERVICE_RESPONSE,
    TL_EV_SERVICE_COMPLETE,
    TL_EV_SEARCH_MODE,
    TL_EV_CONFIG_BLOCK,
    TL_EV_IDENTITY,
    TL_EV_CONFIG_BLOCK_EXT,
    TL_EV_LOCAL_BD_ADDR,
    TL_EV_INQUIRY_RESULT,
    TL_EV_INQUIRY_COMPLETE,
    TL_EV_INQUIRY_NAME,
    TL_EV_SERVICE_RECORD,
    TL_EV_REMOTE_NAME,
    TL_EV_RECORD_START,
    TL_EV_RECORD_DATA,
    TL_EV_RECORD_COMPLETE,
    TL_EV_PAIRED_DEVICE,
    TL_EV_PAIRED_LIST_END,
    TL_EV_PARAMETER_SET_CONFIRM,
    TL_EV_PARAMETER_ANSWER,
    1502,
    2007,
    2008,
    2009,
};
static_assert(std::size(kTypes) == 31, "index 31 is the free type");
constexpr std::size_t kHandledTypes = 27; // the rest are ignored

bool Handled(std::uint16_t type) {
    return std::find(kTypes, kTypes + kHandledTypes, type) != kTypes + kHandledTypes;
}

constexpr std::uint8_t kTypeMask = 0x1F;
constexpr std::uint8_t kLengthDisagrees = 0x20;
constexpr std::uint8_t kPayloadIsRest = 0x40;
constexpr std::uint8_t kHeaderCut = 0x80;
constexpr std::size_t kMaxPayload = 0xFFFF;

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
    std::size_t Left() const { return left_; }
    bool Byte(std::uint8_t& value) {
        if (!left_)
            return false;
        value = *data_++;
        --left_;
        return true;
    }
    const std::uint8_t* Take(std::size_t count) {
        const std::uint8_t* taken = data_;
        data_ += count;
        left_ -= count;
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// Routes one frame; false when the input ended inside its description.
bool RouteNext(TInput& input, TFrameRouter& router, TFuzzHandlers& handlers, const TFuzzSink& sink) {
    std::uint8_t selector = 0;
    if (!input.Byte(selector))
        return false;
    std::uint16_t type = 0;
    if ((selector & kTypeMask) < std::size(kTypes)) {
        type = kTypes[selector & kTypeMask];
    } else {
        std::uint8_t high = 0, low = 0;
        if (!input.Byte(high) || !input.Byte(low))
            return false;
        type = static_cast<std::uint16_t>(high << 8 | low);
    }
    int difference = 0;
    if (selector & kLengthDisagrees) {
        std::uint8_t byte = 0;
        if (!input.Byte(byte))
            return false;
        difference = byte ? static_cast<std::int8_t>(byte) : 1;
    }
    std::size_t cut = kFrameHeaderSize;
    if (selector & kHeaderCut) {
        std::uint8_t byte = 0;
        if (!input.Byte(byte))
            return false;
        cut = byte % kFrameHeaderSize;
    }
    std::size_t length = input.Left();
    if (!(selector & kPayloadIsRest)) {
        std::uint8_t byte = 0;
        if (!input.Byte(byte))
            return false;
        length = byte;
    }
    length = std::min({length, input.Left(), kMaxPayload});
    const std::uint8_t* payload = input.Take(length);

    const std::size_t size = kFrameHeaderSize + length;
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[size]);
    TlSetHeader(frame.get(), type, static_cast<std::uint16_t>(static_cast<int>(length) + difference));
    std::copy(payload, payload + length, frame.get() + kFrameHeaderSize);

    const int callsBefore = handlers.calls;
    const int framesBefore = sink.frames;
    const bool searchByAdapter = router.ServiceSearchByAdapter();
    const ServiceRecord* record = router.CurrentServiceRecord();
    const BD_ADDR inquiryAddress = router.LastInquiryAddress();

    const bool routed = difference == 0 && cut == kFrameHeaderSize;
    if (cut < kFrameHeaderSize) {
        // Only the first bytes of the header: a block that cannot even hold a length field.
        std::unique_ptr<std::uint8_t[]> part = HeapCopy(frame.get(), cut);
        router.Route(part.get(), cut, handlers);
    } else {
        router.Route(frame.get(), size, handlers);
    }

    // A frame that is dropped or of a type nobody handles leaves no trace.
    if (!routed || !Handled(type)) {
        Require(handlers.calls == callsBefore && sink.frames == framesBefore);
        Require(router.ServiceSearchByAdapter() == searchByAdapter &&
                router.CurrentServiceRecord() == record && router.LastInquiryAddress() == inquiryAddress);
        return true;
    }
    // Only a configuration block asks for the extended one.
    Require(sink.frames - framesBefore == (type == TL_EV_CONFIG_BLOCK ? 1 : 0));
    // Only a search mode frame of one byte switches the search mode.
    if (type == TL_EV_SEARCH_MODE && length == 1)
        Require(router.ServiceSearchByAdapter() == (frame[kFrameHeaderSize] != 0));
    else
        Require(router.ServiceSearchByAdapter() == searchByAdapter);
    if (type == TL_EV_RECORD_COMPLETE)
        Require(router.CurrentServiceRecord() == nullptr);
    if (type == TL_EV_INQUIRY_RESULT && length >= kInquiryResultSize)
        Require(std::equal(payload, payload + 6, router.LastInquiryAddress().begin()));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PickLocale(size);
    // Every input starts from the program's start state: a new writer and router, as a new
    // session has. A record left in pieces is freed with the router.
    TFuzzSink sink;
    TFrameWriter frames(&sink);
    TFrameRouter router(frames);
    const std::unique_ptr<std::uint8_t[]> copy = HeapCopy(data, size);
    TInput input(copy.get(), size);
    TFuzzHandlers handlers;
    while (RouteNext(input, router, handlers, sink)) {
    }
    return 0;
}
