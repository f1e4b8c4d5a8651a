// The connection test's reading of adapter events, with its requests checked as they go out.
//
// Input: a flags byte, then steps, each a selector byte, a big-endian u16 length and that many
// bytes (cut where the input ends). Flags:
//   bit 0  the target is an RFCOMM service (server channel 1), else L2CAP (PSM 0x1001)
//   bit 1  an L2CAP target is a printer (HCRP class, connected on its second PSM 0x1003)
//   bit 2  the test enforces authentication
// The low three bits of a step's selector choose it:
//   0-5  an event of type 1001, 1002, 1003, 1004, 1016 or 1017; the bytes are its payload
//   6    the bytes are a whole frame, header included
//   7    the user: the first byte picks start, cancel, closing the RFCOMM connection, or
//        clearing the target (setting it again when there is none)
// Bit 3 puts the target's address in front of the payload; bit 4 makes the length field
// claim one byte more than arrives. The target is 11:22:33:44:55:66.

#include "core/devices/ConnectionTest.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

const BD_ADDR kTarget{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

constexpr std::uint16_t kEventTypes[] = {TL_EV_L2CAP_FAILED,     TL_EV_L2CAP_DISCONNECTED,
                                         TL_EV_L2CAP_CONNECTED,  TL_EV_L2CAP_DATA,
                                         TL_EV_RFCOMM_CONNECTED, TL_EV_RFCOMM_DISCONNECTED};

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// Keeps the requests of the last step and checks each against the test's target, laid out
// as the adapter reads it.
class TRequestSink final : public TFrameSink {
public:
    TRequestSink(TFrameWriter& frames, const TConnectionTest& test) : frames_(frames), test_(test) {
        frames_.SetSink(this);
    }
    ~TRequestSink() override { frames_.SetSink(nullptr); }
    TRequestSink(const TRequestSink&) = delete;
    TRequestSink& operator=(const TRequestSink&) = delete;

    int WriteData(int count, const std::uint8_t* data) override {
        Require(count >= static_cast<int>(kFrameHeaderSize) &&
                static_cast<std::size_t>(count) == kFrameHeaderSize + TlFrameLength(data));
        const std::uint8_t* payload = data + kFrameHeaderSize;
        const ConnectionTarget& target = test_.Target();
        const std::uint8_t authentication = test_.Authentication() ? 1 : 0;
        switch (TlFrameType(data)) {
        case TL_L2CAP_CONNECT:
            // PSM, address, ..., authentication last.
            Require(count == 20 && !test_.IsRfcomm() && U16(payload) == test_.ConnectPsm());
            Require(std::equal(kTarget.begin(), kTarget.end(), payload + 2) && payload[15] == authentication);
            break;
        case TL_RFCOMM_CONNECT:
            // PSM 3, server channel, address, ..., authentication last.
            Require(count == 21 && test_.IsRfcomm() && U16(payload) == kRfcommPsm &&
                    payload[2] == target.scn);
            Require(std::equal(kTarget.begin(), kTarget.end(), payload + 3) && payload[16] == authentication);
            break;
        case TL_L2CAP_DISCONNECT:
            Require(count == 6);
            break;
        case TL_RFCOMM_DISCONNECT:
            Require(count == 4);
            break;
        default:
            Require(false);
        }
        sent.emplace_back(data, data + count);
        return count;
    }
    std::vector<std::vector<std::uint8_t>> sent;

private:
    TFrameWriter& frames_;
    const TConnectionTest& test_;
};

ConnectionTarget TargetOf(std::uint8_t flags) {
    ConnectionTarget target;
    target.address = kTarget;
    if (flags & 1) {
        target.psm = kRfcommPsm;
        target.scn = 1;
    } else {
        target.psm = 0x1001;
        target.secondPsm = 0x1003;
        const std::uint8_t printer[] = {0x11, 0x26}, serial[] = {0x11, 0x01};
        UuidFrom16(target.classUuid, (flags & 2) ? printer : serial);
    }
    target.securityFlags = (flags & 4) ? kEnforceAuthentication : 0;
    return target;
}

// What one event did, against what the frame says.
void CheckOutcome(const TConnectionTest& test, const std::uint8_t* frame, std::size_t size,
                  TTestOutcome outcome, const TRequestSink& sink) {
    if (!test.HasTarget() || size < kFrameHeaderSize) {
        Require(outcome.event == TTestEvent::None && sink.sent.empty());
        return;
    }
    const std::uint16_t type = TlFrameType(frame);
    const std::size_t length = std::min<std::size_t>(TlFrameLength(frame), size - kFrameHeaderSize);
    const std::uint8_t* payload = frame + kFrameHeaderSize;
    const bool forTarget = length >= 6 && std::equal(kTarget.begin(), kTarget.end(), payload);
    switch (outcome.event) {
    case TTestEvent::None:
        Require(sink.sent.empty());
        break;
    case TTestEvent::L2capConnected:
        // The channel the confirmation names is closed at once, and nothing else is sent.
        Require(type == TL_EV_L2CAP_CONNECTED && forTarget && length >= 8);
        Require(sink.sent.size() == 1 && TlFrameType(sink.sent[0].data()) == TL_L2CAP_DISCONNECT);
        Require(U16(sink.sent[0].data() + kFrameHeaderSize) == U16(payload + 6));
        break;
    case TTestEvent::RfcommConnected:
        Require(type == TL_EV_RFCOMM_CONNECTED && forTarget && sink.sent.empty());
        break;
    case TTestEvent::Failed:
        Require(type == TL_EV_L2CAP_FAILED && forTarget && length >= 8 && outcome.reason == U16(payload + 6));
        Require(sink.sent.empty());
        break;
    case TTestEvent::Disconnected:
        Require((type == TL_EV_L2CAP_DISCONNECTED || type == TL_EV_RFCOMM_DISCONNECTED) && sink.sent.empty());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const ConnectionTarget target = TargetOf(data[0]);
    TFrameWriter frames;
    TConnectionTest test(frames);
    TRequestSink sink(frames, test);
    test.SetTarget(target);
    test.Start();
    Require(sink.sent.size() == 1);

    std::size_t at = 1;
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t wanted = U16(data + at + 1);
        at += 3;
        const std::size_t length = std::min(wanted, size - at);
        std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;
        sink.sent.clear();

        const unsigned step = selector & 7;
        if (step == 7) {
            switch (bytes.empty() ? 0 : bytes[0] % 4) {
            case 0:
                test.Start();
                Require(sink.sent.size() == (test.HasTarget() ? 1u : 0u));
                break;
            case 1:
                // An L2CAP cancel names the PSM connected to: no channel is known yet.
                test.Cancel();
                Require(sink.sent.size() == 1);
                if (!test.IsRfcomm())
                    Require(U16(sink.sent[0].data() + kFrameHeaderSize) == test.ConnectPsm());
                break;
            case 2:
                test.CloseRfcomm();
                Require(sink.sent.size() == 1 && TlFrameType(sink.sent[0].data()) == TL_RFCOMM_DISCONNECT);
                break;
            case 3:
                if (test.HasTarget())
                    test.ClearTarget();
                else
                    test.SetTarget(target);
                break;
            }
            continue;
        }
        std::vector<std::uint8_t> frame;
        if (step == 6) {
            frame = bytes;
        } else {
            // Sized first, then filled: g++ 12 misreads an insert behind an assign as an overflow.
            const std::size_t prefix = (selector & 0x08) ? kTarget.size() : 0;
            std::vector<std::uint8_t> payload(prefix + bytes.size());
            std::copy(kTarget.begin(), kTarget.begin() + static_cast<std::ptrdiff_t>(prefix),
                      payload.begin());
            std::copy(bytes.begin(), bytes.end(), payload.begin() + static_cast<std::ptrdiff_t>(prefix));
            frame = TlBuildFrame(kEventTypes[step], payload);
            if (selector & 0x10) {
                const unsigned claimed = TlFrameLength(frame.data()) + 1u;
                frame[2] = static_cast<std::uint8_t>(claimed >> 8);
                frame[3] = static_cast<std::uint8_t>(claimed);
            }
        }
        // As received: an exact heap copy, so that a read past it is seen.
        const std::unique_ptr<std::uint8_t[]> block = HeapCopy(frame.data(), frame.size());
        const TTestOutcome outcome = test.OnAdapterEvent(block.get(), frame.size());
        CheckOutcome(test, block.get(), frame.size(), outcome, sink);
    }
    return 0;
}
