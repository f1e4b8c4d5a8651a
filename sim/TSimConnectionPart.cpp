#include "sim/TSimConnectionPart.h"

#include "core/bt/ServiceRecord.h"
#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimInquiryPart.h"
#include "sim/TSimL2capPart.h"
#include "sim/TSimLine.h"
#include "sim/TSimPartContext.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// Paging a device and its answer take a moment, short enough for tests.
constexpr auto kConnectDelay = 30ms;

// Failure codes of the adapter's own: the device refused a PSM it does not offer, the connect
// request was too short.
constexpr std::uint16_t kUnsupportedPsm = 0x1A;
constexpr std::uint16_t kInvalidParameters = 0x12;
// A second RFCOMM connection while one stands or is being made.
constexpr std::uint16_t kCommandDisallowed = 0x0C;
// The remote answers a server channel without a service with a refusal; the adapter reports
// that with the first of its own refusal codes.
constexpr std::uint16_t kNoRfcommService = 0xD9;
// Authentication: a wrong PIN, a refused PIN request, no PIN reply in time.
constexpr std::uint16_t kAuthenticationFailure = 0x05;
constexpr std::uint16_t kPinMissing = 0x06;
constexpr std::uint16_t kPinTimeout = 0x08;
// What a device without a PIN of its own takes when the program demands authentication.
constexpr char kDefaultDevicePin[] = "0000";
// PIN reply: given flag, address, then a 17-byte field holding up to 16 PIN bytes.
constexpr std::size_t kPinReplyField = 7;
constexpr std::size_t kMaxPin = 16;

std::vector<std::uint8_t> AddressBytes(const BD_ADDR& address) {
    return std::vector<std::uint8_t>(address.begin(), address.end());
}

std::vector<std::uint8_t> AddressAnd16(const BD_ADDR& address, std::uint16_t value) {
    std::vector<std::uint8_t> out = AddressBytes(address);
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// The address as the program shows it, most significant byte first.
std::string AddressText(const BD_ADDR& a) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[5], a[4], a[3], a[2], a[1], a[0]);
    return text;
}

// Whether the device has an RFCOMM service on this server channel.
bool OffersRfcommChannel(const TSimDevice& device, std::uint8_t channel) {
    return std::any_of(device.services.begin(), device.services.end(), [channel](const TSimService& service) {
        return service.kind != TSimServiceKind::Hcrp && service.channel == channel;
    });
}

// Whether the device answers an L2CAP connect to this PSM.
bool OffersPsm(const TSimDevice& device, std::uint16_t psm) {
    return std::any_of(device.services.begin(), device.services.end(), [psm](const TSimService& service) {
        if (service.kind == TSimServiceKind::Hcrp)
            return psm == service.controlPsm || psm == service.dataPsm || psm == service.notificationPsm;
        return psm == kRfcommPsm;
    });
}

std::vector<BD_ADDR> DistinctPairings(const std::vector<BD_ADDR>& pairings) {
    std::vector<BD_ADDR> distinct;
    for (const BD_ADDR& address : pairings) {
        if (std::find(distinct.begin(), distinct.end(), address) == distinct.end())
            distinct.push_back(address);
    }
    return distinct;
}

} // namespace

TSimConnectionPart::TSimConnectionPart(const TSimPartContext& context, const TSimInquiryPart& inquiry,
                                       TSimL2capPart& l2cap)
    : context_(context), inquiry_(inquiry), l2cap_(l2cap),
      pairings_(DistinctPairings(context.scenario.pairings)) {}

std::vector<BD_ADDR> TSimConnectionPart::Pairings() const {
    std::lock_guard lock(mutex_);
    return pairings_;
}

std::size_t TSimConnectionPart::OpenTests() const {
    std::lock_guard lock(mutex_);
    return openTests_;
}

void TSimConnectionPart::SessionEnded() {
    context_.line.Cancel(TSimTimerTag::Connection);
    pending_.clear();
    rfcomm_.reset();
    CountOpenTests();
}

void TSimConnectionPart::CountOpenTests() {
    std::lock_guard lock(mutex_);
    openTests_ = rfcomm_ ? 1 : 0;
}

// --- Connects -----------------------------------------------------------------------------------

void TSimConnectionPart::ConnectL2cap(const std::vector<std::uint8_t>& payload) {
    // PSM, address, 0, page scan modes, 0, 1, the authentication flag.
    if (payload.size() < 8) {
        Trace("TSimAdapter: L2CAP connect of %zu bytes\n", payload.size());
        context_.Answer(TL_EV_L2CAP_FAILED, AddressAnd16(BD_ADDR{}, kInvalidParameters));
        return;
    }
    PendingConnect connect;
    connect.psm = SimBigEndian16(payload, 0);
    connect.address = BdAddrFromBytes(payload.data() + 2);
    connect.device = inquiry_.DeviceInRange(connect.address);
    connect.authenticate = payload.size() >= 16 && payload[15] != 0;
    if (connect.device && connect.device->sdpFault == TSimSdpFault::ConnectSilent) {
        Trace("TSimAdapter: L2CAP connect to a silent device\n");
        return;
    }
    const std::uint32_t id = AddPending(connect);
    context_.line.Schedule(kConnectDelay, TSimTimerTag::Connection, [this, id] { Paged(id); });
}

void TSimConnectionPart::DisconnectL2cap(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 2) {
        Trace("TSimAdapter: L2CAP disconnect of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = SimBigEndian16(payload, 0);
    // Before the answer no channel is known: the program cancels a test with the PSM it asked for.
    const auto pending = std::find_if(pending_.begin(), pending_.end(), [id](const auto& entry) {
        return !entry.second.rfcomm && entry.second.psm != kSimSdpPsm && entry.second.psm == id;
    });
    if (pending != pending_.end()) {
        pending_.erase(pending);
        Trace("TSimAdapter: L2CAP connect to PSM 0x%04X cancelled\n", id);
        return;
    }
    l2cap_.Close(id);
}

void TSimConnectionPart::ConnectRfcomm(const std::vector<std::uint8_t>& payload) {
    // PSM 3, server channel, address, 0, page scan modes, 0, 1, the authentication flag.
    if (payload.size() < 9) {
        Trace("TSimAdapter: RFCOMM connect of %zu bytes\n", payload.size());
        context_.Answer(TL_EV_L2CAP_FAILED, AddressAnd16(BD_ADDR{}, kInvalidParameters));
        return;
    }
    PendingConnect connect;
    connect.rfcomm = true;
    connect.psm = SimBigEndian16(payload, 0);
    connect.serverChannel = payload[2];
    connect.address = BdAddrFromBytes(payload.data() + 3);
    connect.authenticate = payload.size() >= 17 && payload[16] != 0;
    if (connect.psm != kRfcommPsm)
        Trace("TSimAdapter: RFCOMM connect with PSM 0x%04X\n", connect.psm);
    const bool busy = rfcomm_ || std::any_of(pending_.begin(), pending_.end(),
                                             [](const auto& entry) { return entry.second.rfcomm; });
    if (busy) {
        context_.Answer(TL_EV_L2CAP_FAILED, AddressAnd16(connect.address, kCommandDisallowed));
        return;
    }
    connect.device = inquiry_.DeviceInRange(connect.address);
    const std::uint32_t id = AddPending(connect);
    context_.line.Schedule(kConnectDelay, TSimTimerTag::Connection, [this, id] { Paged(id); });
}

void TSimConnectionPart::DisconnectRfcomm() {
    BD_ADDR address;
    if (rfcomm_) {
        address = rfcomm_->address;
        rfcomm_.reset();
        CountOpenTests();
    } else {
        const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                          [](const auto& entry) { return entry.second.rfcomm; });
        if (pending == pending_.end()) {
            Trace("TSimAdapter: RFCOMM disconnect without a connection\n");
            return;
        }
        // A PIN reply still to come for it finds no request and is ignored.
        address = pending->second.address;
        pending_.erase(pending);
    }
    context_.Answer(TL_EV_RFCOMM_DISCONNECTED, AddressBytes(address));
}

std::uint32_t TSimConnectionPart::AddPending(const PendingConnect& connect) {
    const std::uint32_t id = ++nextPending_;
    pending_.emplace(id, connect);
    return id;
}

// The device was paged: refused, or on to authentication, or connected.
void TSimConnectionPart::Paged(std::uint32_t id) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return; // cancelled meanwhile
    PendingConnect& connect = it->second;
    const TSimDevice* device = connect.device;
    const bool sdp = !connect.rfcomm && connect.psm == kSimSdpPsm;
    std::uint16_t failure = 0;
    if (!device)
        failure = kSimPageTimeout;
    else if (!connect.rfcomm && device->sdpFault == TSimSdpFault::ConnectFails)
        failure = static_cast<std::uint16_t>(device->sdpFaultValue);
    else if (!sdp && device->refuseCode != 0)
        failure = device->refuseCode;
    else if (connect.rfcomm && !OffersRfcommChannel(*device, connect.serverChannel))
        failure = kNoRfcommService;
    else if (!connect.rfcomm && !sdp && !OffersPsm(*device, connect.psm))
        failure = kUnsupportedPsm;
    if (failure != 0) {
        Failed(id, failure);
        return;
    }
    // The services of a device with a PIN of its own ask for it; its SDP server never does.
    const bool needsPin = connect.authenticate || (!sdp && !device->pin.empty());
    if (!needsPin || (Paired(connect.address) && !context_.scenario.pinAlways)) {
        Connected(id);
        return;
    }
    connect.waitingForPin = true;
    context_.Answer(TL_EV_PIN_REQUEST, AddressBytes(connect.address));
    context_.line.Schedule(context_.scenario.pinTimeout, TSimTimerTag::Connection,
                           [this, id] { PinTimedOut(id); });
}

void TSimConnectionPart::Connected(std::uint32_t id) {
    auto node = pending_.extract(id);
    if (node.empty())
        return;
    const PendingConnect& connect = node.mapped();
    if (connect.rfcomm) {
        // Connection handles as the baseband gives them: 12 bits, never 0.
        nextRfcommHandle_ = static_cast<std::uint16_t>(nextRfcommHandle_ % 0x0EFF + 1);
        rfcomm_ = RfcommConnection{connect.address, nextRfcommHandle_};
        CountOpenTests();
        context_.Answer(TL_EV_RFCOMM_CONNECTED, AddressAnd16(connect.address, nextRfcommHandle_));
        return;
    }
    const std::uint16_t channel = l2cap_.Open(*connect.device, connect.psm);
    context_.Answer(TL_EV_L2CAP_CONNECTED, AddressAnd16(connect.address, channel));
}

void TSimConnectionPart::Failed(std::uint32_t id, std::uint16_t reason) {
    auto node = pending_.extract(id);
    if (node.empty())
        return;
    context_.Answer(TL_EV_L2CAP_FAILED, AddressAnd16(node.mapped().address, reason));
}

// --- PIN requests and pairings ------------------------------------------------------------------

void TSimConnectionPart::HandlePinReply(const std::vector<std::uint8_t>& payload) {
    // Judged and a pairing stored before the frame is logged: whoever waits for it sees the pairing.
    std::optional<std::uint32_t> id;
    std::uint16_t failure = 0;
    if (payload.size() < kPinReplyField) {
        Trace("TSimAdapter: PIN reply of %zu bytes\n", payload.size());
    } else {
        const BD_ADDR address = BdAddrFromBytes(payload.data() + 1);
        const auto waiting = std::find_if(pending_.begin(), pending_.end(), [&address](const auto& entry) {
            return entry.second.waitingForPin && entry.second.address == address;
        });
        if (waiting == pending_.end()) {
            Trace("TSimAdapter: PIN reply for %s, no PIN request pending\n", AddressText(address).c_str());
        } else {
            id = waiting->first;
            const TSimDevice& device = *waiting->second.device;
            const auto field = payload.begin() + kPinReplyField;
            const auto fieldEnd =
                field + static_cast<std::ptrdiff_t>(std::min(payload.size() - kPinReplyField, kMaxPin));
            const std::string pin(field, std::find(field, fieldEnd, 0));
            const std::string expected = device.pin.empty() ? kDefaultDevicePin : device.pin;
            if (payload[0] == 0) {
                failure = kPinMissing;
            } else if (pin != expected) {
                failure = kAuthenticationFailure;
            } else {
                std::lock_guard lock(mutex_);
                if (std::find(pairings_.begin(), pairings_.end(), address) == pairings_.end())
                    pairings_.push_back(address);
            }
        }
    }
    context_.line.LogFrameToAdapter(TL_PIN_REPLY, payload);
    if (!id)
        return;
    if (failure != 0)
        Failed(*id, failure);
    else
        Connected(*id);
}

void TSimConnectionPart::PinTimedOut(std::uint32_t id) {
    const auto it = pending_.find(id);
    if (it == pending_.end() || !it->second.waitingForPin)
        return;
    Trace("TSimAdapter: no PIN reply in time\n");
    Failed(id, kPinTimeout);
}

void TSimConnectionPart::SendPairedList() {
    for (const BD_ADDR& address : Pairings())
        context_.Answer(TL_EV_PAIRED_DEVICE, AddressBytes(address));
    context_.Answer(TL_EV_PAIRED_LIST_END, {});
}

void TSimConnectionPart::RemovePairing(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 6) {
        Trace("TSimAdapter: pairing removal of %zu bytes\n", payload.size());
        return;
    }
    const BD_ADDR address = BdAddrFromBytes(payload.data());
    std::size_t removed;
    {
        std::lock_guard lock(mutex_);
        removed = std::erase(pairings_, address);
    }
    if (removed == 0)
        Trace("TSimAdapter: no pairing with %s to remove\n", AddressText(address).c_str());
}

bool TSimConnectionPart::Paired(const BD_ADDR& address) const {
    std::lock_guard lock(mutex_);
    return std::find(pairings_.begin(), pairings_.end(), address) != pairings_.end();
}
