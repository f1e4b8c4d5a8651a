#include "core/wire/TlDispatch.h"

#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<TDispatchHandlers*>& Receivers() {
    static std::vector<TDispatchHandlers*> receivers;
    return receivers;
}

bool Registered(const TDispatchHandlers* receiver) {
    const auto& receivers = Receivers();
    return std::find(receivers.begin(), receivers.end(), receiver) != receivers.end();
}

// Hands every routed call on to the receivers. The walk goes over a copy of the list, because
// a handler that pumps the event loop may see windows come and go.
class TFanOut final : public TDispatchHandlers {
public:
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
    template <class Call> static void Each(const Call& call) {
        const std::vector<TDispatchHandlers*> receivers = Receivers();
        for (TDispatchHandlers* receiver : receivers)
            if (Registered(receiver))
                call(*receiver);
    }
};

} // namespace

void AddDispatchReceiver(TDispatchHandlers& receiver) {
    if (!Registered(&receiver))
        Receivers().push_back(&receiver);
}

void RemoveDispatchReceiver(TDispatchHandlers& receiver) {
    auto& receivers = Receivers();
    receivers.erase(std::remove(receivers.begin(), receivers.end(), &receiver), receivers.end());
}

void TlDispatch(FrameBlock block) {
    if (!block)
        return;
    TFanOut fanOut;
    const std::size_t size = kFrameHeaderSize + TlFrameLength(block.get());
    TlRouteFrame(block.get(), size, fanOut);
    // The block goes with this function's argument, whatever the type was.
}
