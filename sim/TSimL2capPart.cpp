/*
 * Simulates L2CAP channels to devices in range, and the adapter's own service search. Open hands
 * out channel handles and gives each SDP channel its own TSimSdpServer over the device's records.
 * Data passes an SDP request to that server and sends back its answer, shaped by the device's SDP
 * fault. ServiceSearch builds all of a search's frames at once and schedules them on the line
 * under the ServiceSearch tag, queued after any search still running. Channels live on the
 * adapter's thread. Only the count of non-SDP channels is shared, under mutex_, and it is
 * recounted when channels are opened, closed or cleared.
 */
#include "sim/TSimL2capPart.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimInquiryPart.h"
#include "sim/TSimPartContext.h"
#include "sim/TSimSdpElements.h"
#include "sim/TSimServices.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using namespace std::chrono_literals;

// The adapter's own search: its first record comes after a moment, the others spaced a little.
constexpr auto kSearchFirstRecord = 50ms;
// With these values, a search of two records sends them 50 ms and 70 ms after it starts, and its
// completion at 90 ms.
constexpr auto kSearchSpacing = 20ms;

// L2CAP channel handles the adapter hands out, as the first dynamic channel ids.
constexpr std::uint16_t kFirstChannel = 0x0040;

// Failure codes of the adapter's own: the link was lost during a search, the device's SDP
// server answered an error.
constexpr std::uint16_t kLinkLost = 0x08;
// Used as the status of a search completion, next to kSimPageTimeout and a device's own connect
// failure code.
constexpr std::uint16_t kSdpFailed = 0x1F;

// The handle in the same two-byte encoding SimPut16 gives every 16-bit field of these payloads.
std::vector<std::uint8_t> Channel16(std::uint16_t channel) {
    std::vector<std::uint8_t> out;
    SimPut16(out, channel);
    return out;
}

} // namespace

TSimL2capPart::TSimL2capPart(const TSimPartContext& context, TSimInquiryPart& inquiry)
    : context_(context), inquiry_(inquiry) {}

// Takes the lock, since this may be called from any thread.
std::size_t TSimL2capPart::OpenTests() const {
    std::lock_guard lock(mutex_);
    return openTests_;
}

void TSimL2capPart::SessionEnded() {
    context_.line.Cancel(TSimTimerTag::ServiceSearch);
    channels_.clear();
    CountOpenTests();
    // The next session's first search then waits only kSearchFirstRecord, not for the ended
    // session's queue.
    searchesBusyUntil_ = {};
}

// channels_ is read without the lock because it belongs to the adapter's thread; only the store
// into the shared count is locked.
void TSimL2capPart::CountOpenTests() {
    const auto open = std::count_if(channels_.begin(), channels_.end(),
                                    [](const auto& entry) { return !entry.second.sdp; });
    std::lock_guard lock(mutex_);
    openTests_ = static_cast<std::size_t>(open);
}

// --- Channels -----------------------------------------------------------------------------------

std::uint16_t TSimL2capPart::Open(const TSimDevice& device, std::uint16_t psm) {
    // The next handle not in use.
    do
        nextChannel_ =
            nextChannel_ < kFirstChannel ? kFirstChannel : static_cast<std::uint16_t>(nextChannel_ + 1);
    while (channels_.contains(nextChannel_));
    // The first handle is 0x0040; each later one is one higher, skipping handles still open.
    Channel& channel = channels_[nextChannel_];
    channel.device = &device;
    channel.psm = psm;
    // Each SDP channel gets its own server, so requests on one channel never touch another's
    // state. ManyHandles makes that server ignore the maximum count a request asks for.
    if (psm == kSimSdpPsm) {
        channel.sdp = std::make_unique<TSimSdpServer>(SimServiceRecords(device));
        channel.sdp->SetIgnoreMaximumCount(device.sdpFault == TSimSdpFault::ManyHandles);
    }
    CountOpenTests();
    return nextChannel_;
}

void TSimL2capPart::Data(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 4) {
        Trace("TSimAdapter: L2CAP data of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = SimBigEndian16(payload, 0);
    // The data as far as the frame holds it, whatever its length field claims.
    const std::size_t length = std::min<std::size_t>(SimBigEndian16(payload, 2), payload.size() - 4);
    if (length != SimBigEndian16(payload, 2) || length != payload.size() - 4)
        Trace("TSimAdapter: L2CAP data length %u in a frame of %zu bytes\n", SimBigEndian16(payload, 2),
              payload.size());
    const auto channel = channels_.find(id);
    if (channel == channels_.end()) {
        Trace("TSimAdapter: L2CAP data for channel 0x%04X, not open\n", id);
        return;
    }
    if (!channel->second.sdp)
        return; // the other services take what they get and say nothing
    ServeSdp(id, std::vector<std::uint8_t>(payload.begin() + 4,
                                           payload.begin() + 4 + static_cast<std::ptrdiff_t>(length)));
}

void TSimL2capPart::ServeSdp(std::uint16_t id, const std::vector<std::uint8_t>& pdu) {
    Channel& channel = channels_.at(id);
    const TSimDevice& device = *channel.device;
    // The transaction id is read from PDU bytes 1 and 2; a PDU shorter than 3 bytes gets 0.
    const std::uint16_t tid = pdu.size() >= 3 ? SimBigEndian16(pdu, 1) : 0;
    auto send = [this, id](const std::vector<std::uint8_t>& response) {
        std::vector<std::uint8_t> payload = Channel16(id);
        SimPut16(payload, static_cast<std::uint16_t>(response.size()));
        payload.insert(payload.end(), response.begin(), response.end());
        context_.Answer(TL_EV_L2CAP_DATA, std::move(payload));
    };
    // Faults that cut the exchange short act before the server is asked. NoAnswer sends nothing
    // and leaves the channel open. DropAfter with a value of 2 answers two requests and closes the
    // channel on the third. ErrorResponse sends an error whose code is the fault value.
    switch (device.sdpFault) {
    case TSimSdpFault::NoAnswer:
        Trace("TSimAdapter: SDP request left unanswered\n");
        return;
    case TSimSdpFault::DropAfter:
        if (channel.answers >= device.sdpFaultValue) {
            channels_.erase(id);
            context_.Answer(TL_EV_L2CAP_DISCONNECTED, Channel16(id));
            return;
        }
        break;
    case TSimSdpFault::ErrorResponse:
        ++channel.answers;
        send(SimSdpErrorResponse(tid, static_cast<std::uint16_t>(device.sdpFaultValue)));
        return;
    default:
        break;
    }
    std::vector<std::uint8_t> response = channel.sdp->Answer(pdu);
    // Every answer sent counts toward DropAfter's limit, the error answers included.
    ++channel.answers;
    if (device.sdpFault == TSimSdpFault::LengthsPastEnd)
        SimStretchSdpResponse(response);
    // StaleTid first sends a copy carrying the previous transaction id (0 becomes 0xFFFF). With a
    // fault value of 0 only the stale copy goes out; otherwise the real answer follows it.
    if (device.sdpFault == TSimSdpFault::StaleTid) {
        std::vector<std::uint8_t> stale = response;
        const auto previous = static_cast<std::uint16_t>(tid - 1);
        stale[1] = static_cast<std::uint8_t>(previous >> 8);
        stale[2] = static_cast<std::uint8_t>(previous);
        send(stale);
        if (device.sdpFaultValue == 0)
            return;
    }
    send(response);
}

void TSimL2capPart::Close(std::uint16_t id) {
    // Closing a handle that is not open is only traced, and no event is sent.
    if (channels_.erase(id) == 0) {
        Trace("TSimAdapter: L2CAP disconnect of channel 0x%04X, not open\n", id);
        return;
    }
    CountOpenTests();
    context_.Answer(TL_EV_L2CAP_DISCONNECTED, Channel16(id));
}

// --- The adapter's own search -------------------------------------------------------------------

void TSimL2capPart::ServiceSearch(const std::vector<std::uint8_t>& payload) {
    const TSimScenario& scenario = context_.scenario;
    // Address, class UUID filter (all zero: none), name request flag.
    if (payload.size() < 6) {
        Trace("TSimAdapter: service search of %zu bytes\n", payload.size());
        return;
    }
    const BD_ADDR address = BdAddrFromBytes(payload.data());
    std::vector<Uuid128> filter;
    // The UUID filter is read only when all 16 of its bytes are present, and an all-zero UUID
    // means no filter.
    if (payload.size() >= 22) {
        Uuid128 uuid;
        std::copy_n(payload.begin() + 6, uuid.size(), uuid.begin());
        if (std::any_of(uuid.begin(), uuid.end(), [](std::uint8_t b) { return b != 0; }))
            filter.push_back(uuid);
    }
    const bool nameRequest = payload.size() >= 23 && payload[22] != 0;
    const TSimDevice* device = inquiry_.DeviceInRange(address);

    // Each record's frames go out together, the completion after the last.
    std::vector<std::vector<TSimFrame>> batches;
    std::uint16_t status = 0;
    bool completes = true;
    std::uint32_t sent = 0;
    // A device that is not in range, ConnectFails or ErrorResponse gives a completion carrying
    // that status and no records.
    if (!device) {
        status = kSimPageTimeout;
    } else if (device->sdpFault == TSimSdpFault::ConnectFails) {
        status = static_cast<std::uint16_t>(device->sdpFaultValue);
    } else if (device->sdpFault == TSimSdpFault::ErrorResponse) {
        status = kSdpFailed;
    } else {
        completes =
            device->sdpFault != TSimSdpFault::NoAnswer && device->sdpFault != TSimSdpFault::ConnectSilent;
        static constexpr TSimRecordForm kTurns[] = {TSimRecordForm::Compact, TSimRecordForm::Whole,
                                                    TSimRecordForm::Pieces};
        for (const TSimSdpRecord& record : SimServiceRecords(*device)) {
            if (!filter.empty() && !SimRecordMatches(record, filter))
                continue;
            // DropAfter with a value of 2 sends two records, then reports kLinkLost; the
            // completion counts only the records sent.
            if (device->sdpFault == TSimSdpFault::DropAfter && sent >= device->sdpFaultValue) {
                status = kLinkLost;
                break;
            }
            // Mixed rotates the form by records sent: the records numbered 0, 1, 2, 3 go Compact,
            // Whole, Pieces, Compact.
            const TSimRecordForm form =
                scenario.recordForm == TSimRecordForm::Mixed ? kTurns[sent % 3] : scenario.recordForm;
            batches.push_back(SimRecordFrames(address, record, form));
            if (device->sdpFault == TSimSdpFault::LengthsPastEnd)
                for (TSimFrame& frame : batches.back())
                    SimStretchRecordFrame(frame);
            ++sent;
        }
    }
    if (!completes) {
        Trace("TSimAdapter: service search left unanswered\n");
        return;
    }
    // The name answer goes out at once, so it arrives before any of the scheduled records.
    if (device && nameRequest && scenario.searchSendsName)
        inquiry_.AnswerRemoteName(std::vector<std::uint8_t>(address.begin(), address.end()));
    batches.push_back({{TL_EV_SERVICE_COMPLETE, SimSearchComplete(sent, address, status)}});

    // One search after the other.
    const auto now = TSimLine::Clock::now();
    // A search starts kSearchFirstRecord after now or after the previous search's last slot,
    // whichever is later. From idle, two records and a completion go at now plus 50, 70 and 90 ms,
    // and busyUntil becomes now plus 110 ms. A search sent right after that starts at now plus 160
    // ms.
    auto at = std::max(now, searchesBusyUntil_) + kSearchFirstRecord;
    for (auto& batch : batches) {
        // Schedule takes a delay, so each absolute time is turned back into a delay from now.
        context_.line.Schedule(at - now, TSimTimerTag::ServiceSearch, [this, frames = std::move(batch)] {
            for (const auto& [type, payload] : frames)
                context_.Answer(type, payload);
        });
        at += kSearchSpacing;
    }
    searchesBusyUntil_ = at;
}
