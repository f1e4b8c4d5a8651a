/*
 * Fans each received frame out to every registered receiver. Dispatch owns the block for one call,
 * works out the frame size from its header and has the router decode it into a TFanOut on the
 * stack. Each handler call the router makes on TFanOut is repeated on the receivers in the order
 * they were added. Receivers are held as raw pointers, so each must be removed before it is
 * destroyed; TFanOut reads the live list through a const reference, so a removal made by a handler
 * takes effect within the same walk.
 */
#include "core/wire/TlDispatch.h"

#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <vector>

// Hands every routed call on to the dispatcher's receivers. The walk goes over a copy of the
// list, because a handler may open or close a window that is a receiver itself.
class TDispatcher::TFanOut final : public TDispatchHandlers {
public:
    // Keeps only a reference, because a TFanOut lives on Dispatch's stack for the length of one
    // Route call.
    explicit TFanOut(const TDispatcher& dispatcher) : dispatcher_(dispatcher) {}

    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        Each([&](TDispatchHandlers& r) { r.OnAdapterEvent(frame, size); });
    }
    void OnPinRequest(const std::uint8_t* payload, std::size_t length) override {
        Each([&](TDispatchHandlers& r) { r.OnPinRequest(payload, length); });
    }
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        Each([&](TDispatchHandlers& r) { r.OnServiceSearchResponse(frame, size); });
    }
    void OnSearchModeChanged(bool byAdapter) override {
        Each([&](TDispatchHandlers& r) { r.OnSearchModeChanged(byAdapter); });
    }
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        Each([&](TDispatchHandlers& r) { r.OnConfigBlock(payload, length); });
    }
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        Each([&](TDispatchHandlers& r) { r.OnConfigBlockExt(payload, length); });
    }
    void OnIdentity(const std::string& text) override {
        Each([&](TDispatchHandlers& r) { r.OnIdentity(text); });
    }
    void OnLocalBdAddr(const BD_ADDR& address) override {
        Each([&](TDispatchHandlers& r) { r.OnLocalBdAddr(address); });
    }
    void OnModuleVersion(const std::string& text) override {
        Each([&](TDispatchHandlers& r) { r.OnModuleVersion(text); });
    }
    void OnLocalName(const std::string& localName) override {
        Each([&](TDispatchHandlers& r) { r.OnLocalName(localName); });
    }
    void OnInquiryResult(const TInquiryResult& result) override {
        Each([&](TDispatchHandlers& r) { r.OnInquiryResult(result); });
    }
    void OnInquiryComplete(std::uint8_t status) override {
        Each([&](TDispatchHandlers& r) { r.OnInquiryComplete(status); });
    }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override {
        Each([&](TDispatchHandlers& r) { r.OnRemoteName(status, address, utf8Name); });
    }
    void NextNameRequest() override {
        Each([](TDispatchHandlers& r) { r.NextNameRequest(); });
    }
    void OnServiceRecord(const ServiceRecord& record) override {
        Each([&](TDispatchHandlers& r) { r.OnServiceRecord(record); });
    }
    void OnPairedDevice(const BD_ADDR& address) override {
        Each([&](TDispatchHandlers& r) { r.OnPairedDevice(address); });
    }
    void OnPairedListEnd() override {
        Each([](TDispatchHandlers& r) { r.OnPairedListEnd(); });
    }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        Each([&](TDispatchHandlers& r) { r.OnParameterSetConfirm(payload, length); });
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        Each([&](TDispatchHandlers& r) { r.OnParameterAnswer(payload, length); });
    }

private:
    // The copy fixes who is visited for this one call, so a receiver added by a handler is skipped
    // until the next call. The HasReceiver check against the live list skips one removed by an
    // earlier handler in the same walk, so a removed receiver is never called.
    template <class Call> void Each(const Call& call) const {
        const std::vector<TDispatchHandlers*> receivers = dispatcher_.receivers_;
        for (TDispatchHandlers* receiver : receivers)
            if (dispatcher_.HasReceiver(*receiver))
                call(*receiver);
    }

    const TDispatcher& dispatcher_;
};

// Duplicates are refused, so a receiver added twice still gets each call once.
void TDispatcher::AddReceiver(TDispatchHandlers& receiver) {
    if (!HasReceiver(receiver))
        receivers_.push_back(&receiver);
}

// Removing a receiver that is not in the list does nothing. Removing one during a walk is allowed
// because Each iterates its own copy.
void TDispatcher::RemoveReceiver(TDispatchHandlers& receiver) {
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), &receiver), receivers_.end());
}

// Compares addresses only, by a linear search.
bool TDispatcher::HasReceiver(const TDispatchHandlers& receiver) const {
    return std::find(receivers_.begin(), receivers_.end(), &receiver) != receivers_.end();
}

// A null block is ignored. The size comes from the block's own length field: a length of 0x0006
// gives 10 bytes, so the block must really hold that many.
void TDispatcher::Dispatch(FrameBlock block) {
    if (!block)
        return;
    TFanOut fanOut(*this);
    const std::size_t size = kFrameHeaderSize + TlFrameLength(block.get());
    // When Dispatch returns, the block is freed with delete[], so a handler given a frame or
    // payload pointer must copy whatever it keeps.
    router_.Route(block.get(), size, fanOut);
    // The block goes with this function's argument, whatever the type was.
}
