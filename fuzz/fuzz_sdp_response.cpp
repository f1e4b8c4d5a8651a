// The host's SDP client on a run of adapter events: SDP response PDUs (search, attribute,
// error and anything else) on its L2CAP channel, mixed with connection events, new queries,
// the user's abort and time passing.
//
// The client is started for one device before the run. The input is a run of steps, each a
// selector byte, a big-endian u16 length and that many bytes (cut where the input ends). The
// low three bits of the selector choose the step:
//   0 data: the bytes are one response PDU on the client's channel
//   1 disconnected: the bytes are the payload of 1002
//   2 connected: the device's address, then the bytes (channel), as 1003
//   3 connect failed: the device's address, then the bytes (reason), as 1001
//   4 a new query of the same device
//   5 the user ends the query
//   6 21 seconds pass
//   7 the bytes are a whole frame, header included
// Bit 3 writes the last transaction id sent into a data PDU (so that the fuzzer gets past the
// check); bit 4 sends it on the next channel instead; bit 5 makes a frame's length field claim
// one byte more than arrives.

#include "core/sdp/SdpClient.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "fuzz/FuzzSupport.h"

#include <chrono>
#include <vector>

namespace {

const BD_ADDR kRemote{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// Checks every frame the client sends: an L2CAP connect to PSM 1, one of the two request PDUs
// as the protocol lays them out, or the one disconnect of a channel that was opened.
class TCheckingSink final : public TFrameSink {
public:
    TCheckingSink(TFrameWriter& frames, const TSdpClient& client) : frames_(frames), client_(client) {
        frames_.SetSink(this);
    }
    ~TCheckingSink() override { frames_.SetSink(nullptr); }
    TCheckingSink(const TCheckingSink&) = delete;
    TCheckingSink& operator=(const TCheckingSink&) = delete;

    int WriteData(int count, const std::uint8_t* data) override {
        Require(count >= 4 && static_cast<std::size_t>(count) == kFrameHeaderSize + TlFrameLength(data));
        const std::uint8_t* payload = data + kFrameHeaderSize;
        switch (TlFrameType(data)) {
        case TL_L2CAP_CONNECT:
            Require(count == 20 && payload[0] == 0 && payload[1] == 1);
            break;
        case TL_L2CAP_DATA: {
            const std::uint8_t* pdu = payload + 4;
            // The search goes out once per opened channel, as its first request.
            if (pdu[0] == 0x02 && client_.State() == TSdpClient::STATE_CONNECTING) {
                channelOpen = true;
                disconnects = 0;
            }
            Require(channelOpen && disconnects == 0);
            const int length = count - 8;
            Require((pdu[0] == 0x02 && length == 13) || (pdu[0] == 0x04 && length == 17));
            Require((pdu[3] << 8 | pdu[4]) == length - 5);
            Require((pdu[1] << 8 | pdu[2]) == client_.TransactionId());
            Require(pdu[length - 1] == 0x00); // never a continuation
            break;
        }
        case TL_L2CAP_DISCONNECT:
            Require(channelOpen && ++disconnects == 1);
            Require((payload[0] << 8 | payload[1]) == client_.Channel());
            break;
        default:
            Require(false);
        }
        return count;
    }

    bool channelOpen = false;
    int disconnects = 0;

private:
    TFrameWriter& frames_;
    const TSdpClient& client_;
};

class TCheckingEvents final : public TSdpClientEvents {
public:
    void SdpConnected() override { Require(sink->channelOpen && sink->disconnects == 0); }
    void SdpHandlesReceived(std::size_t count) override {
        Require(count >= 1 && count <= TSdpClient::kMaxHandles);
    }
    void SdpServicesRead(TServiceList& services) override {
        Require(services.size() <= TSdpClient::kMaxHandles && sink->disconnects == 1);
        lastEmpty = services.empty();
        for (const auto& service : services) {
            Require(service && service->valid && service->record);
            const ServiceRecord& r = *service->record;
            Require(CompareBdAddr(&r.address, &kRemote) == 0);
            for (const auto* text :
                 {&r.name, &r.description, &r.provider, &r.deviceName, &r.friendlyName, &r.id1284}) {
                if (*text)
                    Touch(**text);
            }
        }
    }
    void SdpNoServices() override { Require(lastEmpty); }
    void SdpFailed(TSdpFailure failure, std::uint16_t) override {
        // Nothing was opened that needs closing, or it has been closed once.
        if (failure == TSdpFailure::ConnectFailed || failure == TSdpFailure::ConnectTimeout)
            Require(sink->disconnects == 0);
    }
    void SdpChannelClosed() override { Require(sink->disconnects <= 1); }

    TCheckingSink* sink = nullptr;
    bool lastEmpty = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TCheckingEvents events;
    TFrameWriter frames;
    TSdpClient client(frames, &events);
    TCheckingSink sink(frames, client);
    events.sink = &sink;

    TDeviceInfo device;
    device.address = kRemote;
    TSdpClient::TimePoint now{};
    client.Start(device, now);

    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t wanted = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        const std::size_t length = wanted < size - at ? wanted : size - at;
        std::vector<std::uint8_t> bytes(data + at, data + at + length);
        at += length;

        std::vector<std::uint8_t> payload;
        std::uint16_t type = 0;
        switch (selector & 7) {
        case 0: {
            const std::uint16_t channel = client.Channel() + ((selector & 0x10) ? 1 : 0);
            if ((selector & 0x08) && bytes.size() >= 3) {
                bytes[1] = static_cast<std::uint8_t>(client.TransactionId() >> 8);
                bytes[2] = static_cast<std::uint8_t>(client.TransactionId());
            }
            payload = {static_cast<std::uint8_t>(channel >> 8), static_cast<std::uint8_t>(channel),
                       static_cast<std::uint8_t>(bytes.size() >> 8), static_cast<std::uint8_t>(bytes.size())};
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            type = TL_EV_L2CAP_DATA;
            break;
        }
        case 1:
            payload = bytes;
            type = TL_EV_L2CAP_DISCONNECTED;
            break;
        case 2:
        case 3:
            payload.assign(kRemote.begin(), kRemote.end());
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            type = (selector & 7) == 2 ? TL_EV_L2CAP_CONNECTED : TL_EV_L2CAP_FAILED;
            break;
        case 4:
            sink.channelOpen = false;
            sink.disconnects = 0;
            client.Start(device, now);
            break;
        case 5:
            client.Abort();
            break;
        case 6:
            now += std::chrono::seconds(21);
            client.Tick(now);
            break;
        case 7: {
            // As received: an exact heap copy, so that a read past it is seen.
            const std::unique_ptr<std::uint8_t[]> frame = HeapCopy(bytes.data(), bytes.size());
            client.OnAdapterEvent(frame.get(), bytes.size(), now);
            break;
        }
        }
        if (type) {
            std::vector<std::uint8_t> frame = TlBuildFrame(type, payload);
            if ((selector & 0x20) && frame.size() >= 4) {
                const unsigned claimed = TlFrameLength(frame.data()) + 1u;
                frame[2] = static_cast<std::uint8_t>(claimed >> 8);
                frame[3] = static_cast<std::uint8_t>(claimed);
            }
            const std::unique_ptr<std::uint8_t[]> copy = HeapCopy(frame.data(), frame.size());
            client.OnAdapterEvent(copy.get(), frame.size(), now);
        }
        Require(client.HandleCount() <= TSdpClient::kMaxHandles);
        Require(client.State() <= TSdpClient::STATE_CONNECTING);
    }
    client.Abort();
    client.StopTimeout();
    Require(sink.disconnects <= 1);
    return 0;
}
