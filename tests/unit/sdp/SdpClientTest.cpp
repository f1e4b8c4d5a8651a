// The SDP client over an adapter's L2CAP channel: the requests byte for byte, the way through
// the handles and attributes, and every way a query can go wrong.
#include "core/sdp/SdpClient.h"

#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/SdpTestBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The device shown as 00-0A-3A-12-34-56, stored least significant byte first.
const BD_ADDR kAddress = {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// The same address as spaced hex text in stored order, as it appears inside frames.
const std::string kAddressHex = "56 34 12 3A 0A 00";
// Differs only in the first stored byte, so events carrying it must be ignored.
const BD_ADDR kOtherAddress = {0x57, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// The channel the adapter reports for the SDP connection; requests and the disconnect carry it as
// 00 40.
constexpr std::uint16_t kChannel = 0x0040;

// A fixed start one hour into the client's clock; every time in the tests is an offset from it,
// and deadlines are compared as exact time points.
const TSdpClient::TimePoint kT0{std::chrono::hours(1)};

// Four upper-case hex digits of the low 16 bits; the buffer holds them and the terminating nul.
std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// Eight hex digits for a 32-bit handle.
std::string Hex32(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Frames as the adapter sends them.
Bytes Frame(std::uint16_t type, const std::string& payloadHex) {
    // TlBuildFrame puts the frame header in front of the payload.
    return TlBuildFrame(type, Hex(payloadHex));
}
// The payload is the address in stored order followed by the two-byte channel.
Bytes Connected(const BD_ADDR& address = kAddress, std::uint16_t channel = kChannel) {
    return TlBuildFrame(TL_EV_L2CAP_CONNECTED, Hex(HexText(address.data(), address.size()) + Hex16(channel)));
}
// Same layout as Connected, with the reason in place of the channel.
Bytes ConnectFailed(std::uint16_t reason, const BD_ADDR& address = kAddress) {
    return TlBuildFrame(TL_EV_L2CAP_FAILED, Hex(HexText(address.data(), address.size()) + Hex16(reason)));
}
Bytes Disconnected(std::uint16_t channel = kChannel) {
    return Frame(TL_EV_L2CAP_DISCONNECTED, Hex16(channel));
}
// One response PDU on the channel: id, transaction id, parameter length, parameters.
Bytes Response(std::uint8_t id, std::uint16_t tid, const std::string& paramsHex,
               std::uint16_t channel = kChannel) {
    // The data length is written as 0000 first and patched once the PDU is complete. It counts
    // everything after channel and length, so an error response with parameters 0002 gives 1 + 2 +
    // 2 + 2 = 7.
    const Bytes params = Hex(paramsHex);
    Bytes pdu = Hex(Hex16(channel) + "0000");
    pdu.push_back(id);
    for (const std::uint8_t b : Hex(Hex16(tid) + Hex16(static_cast<unsigned>(params.size()))))
        pdu.push_back(b);
    pdu.insert(pdu.end(), params.begin(), params.end());
    const unsigned dataLength = static_cast<unsigned>(pdu.size() - 4);
    pdu[2] = static_cast<std::uint8_t>(dataLength >> 8);
    pdu[3] = static_cast<std::uint8_t>(dataLength);
    return TlBuildFrame(TL_EV_L2CAP_DATA, pdu);
}
// Announces n as both total and current handle count, then four bytes per handle, then a zero
// continuation byte; passing count lets a response announce more handles than it carries.
Bytes SearchResponse(std::uint16_t tid, const std::vector<std::uint32_t>& handles, int count = -1) {
    const unsigned n = count < 0 ? static_cast<unsigned>(handles.size()) : static_cast<unsigned>(count);
    std::string params = Hex16(n) + Hex16(n);
    for (const std::uint32_t handle : handles)
        params += Hex32(handle);
    return Response(SDP_SERVICE_SEARCH_RESPONSE, tid, params + "00");
}
// An attribute response carrying the attribute list listHex whole.
Bytes AttributeResponse(std::uint16_t tid, const std::string& listHex) {
    // The byte count is the length of the list itself, and the trailing 00 means no continuation.
    return Response(SDP_SERVICE_ATTRIBUTE_RESPONSE, tid,
                    Hex16(static_cast<unsigned>(Hex(listHex).size())) + listHex + "00");
}

// Records each frame sent, whole.
class RecordingSink : public TFrameSink {
public:
    // Keeps every frame sent as raw bytes, header included; returning count reports all of it
    // written.
    int WriteData(int count, const std::uint8_t* data) override {
        frames.emplace_back(data, data + count);
        return count;
    }
    std::vector<Bytes> frames;
};

// Logs each callback as a short line so a test can compare the whole sequence of events.
struct TRecordedEvents : TSdpClientEvents {
    void SdpConnected() override { log.push_back("connected"); }
    void SdpHandlesReceived(std::size_t count) override { log.push_back("handles " + std::to_string(count)); }
    // Takes the list over and empties the caller's, so the test owns the records after the
    // hand-over.
    void SdpServicesRead(TServiceList& list) override {
        log.push_back("services " + std::to_string(list.size()));
        services = std::move(list);
        list.clear();
    }
    void SdpNoServices() override { log.push_back("none"); }
    void SdpFailed(TSdpFailure failure, std::uint16_t reason) override {
        // Indexed by the TSdpFailure value cast to int, so the names must keep the enumerators'
        // order; the reason follows the name, as in connect failed 4.
        static const char* const names[] = {"connect failed", "connect timeout", "response timeout",
                                            "error response", "disconnected"};
        log.push_back(std::string(names[static_cast<int>(failure)]) + " " + std::to_string(reason));
    }
    void SdpChannelClosed() override { log.push_back("closed"); }

    std::vector<std::string> log;
    TServiceList services;
};

// Four records the remote device answers with, by attribute.
struct TRemoteRecord {
    // The five attributes a record is asked for, each an attribute id plus value in SDP data
    // element form, in the order the client asks; an empty string makes an empty attribute list.
    std::string classes, protocols, name, description, provider;
};
// 0x0B is the 11 bytes of Serial Port, 04 those of COM1 and 06 those of the provider; the 08 05 in
// the second protocol entry gives channel 5.
const TRemoteRecord kSerialPort{
    "09 0001 " + Seq("19 1101"), "09 0004 " + Seq(Seq("19 0100") + Seq("19 0003 08 05")),
    "09 0100 25 0B 'Serial Port'", "09 0101 25 04 'COM1'", "09 0102 25 06 'Tavrix'"};
// The name is 0x10, 16 bytes long; description and provider are empty, so those answers are empty
// lists and the fields stay unset.
const TRemoteRecord kObjectPush{"09 0001 " + Seq("19 1105"),
                                "09 0004 " + Seq(Seq("19 0100") + Seq("19 0003 08 09") + Seq("19 0008")),
                                "09 0100 25 10 'OBEX Object Push'", "", ""};

class SdpClientTest : public ::testing::Test {
protected:
    // Page scan modes 1 and 2 go into the connect request, as the first test expects.
    SdpClientTest() {
        device.address = kAddress;
        device.pageScanRepetitionMode = 1;
        device.pageScanMode = 2;
    }

    void Feed(const Bytes& frame, TSdpClient::TimePoint now) {
        client.OnAdapterEvent(frame.data(), frame.size(), now);
    }
    // Feeds at the fixture's current time, which stands still unless a test passes one.
    void Feed(const Bytes& frame) { Feed(frame, now); }

    // Start and connect; the frames sent so far are forgotten.
    void Connect() {
        // Connecting sends the search request with the next transaction id; clearing afterwards
        // lets a test see only what its own frames cause.
        client.Start(device, now);
        Feed(Connected());
        sink.frames.clear();
        events.log.clear();
    }
    // Answers the five attribute requests of one record.
    void Answer(const TRemoteRecord& record) {
        // Each answer carries the client's current transaction id, so the five go one at a time in
        // classes, protocols, name, description, provider order.
        for (const std::string* list :
             {&record.classes, &record.protocols, &record.name, &record.description, &record.provider})
            Feed(AttributeResponse(client.TransactionId(), Seq(*list)));
    }

    // The attribute requests sent: handle and attribute id of each, in order.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> AttributeRequests() const {
        // Picks out attribute requests by size, a 4-byte frame header, 4 bytes of channel and
        // length and a 17-byte PDU, and by PDU id 0x04. In 00 02 00 15 00 40 00 11 04 00 02 00 0C
        // 00 01 00 00 04 00 35 03 09 00 01 00, bytes 13 to 16 give handle 0x00010000 and bytes 22
        // and 23 give attribute 0x0001.
        std::vector<std::pair<std::uint32_t, std::uint16_t>> asked;
        for (const Bytes& f : sink.frames) {
            if (f.size() == 4 + 4 + 17 && TlFrameType(f.data()) == TL_L2CAP_DATA && f[8] == 0x04)
                asked.emplace_back(std::uint32_t{f[13]} << 24 | f[14] << 16 | f[15] << 8 | f[16],
                                   static_cast<std::uint16_t>(f[22] << 8 | f[23]));
        }
        return asked;
    }
    int Count(std::uint16_t type) const {
        // Counts frames of one type, such as disconnects.
        int n = 0;
        for (const Bytes& f : sink.frames)
            n += TlFrameType(f.data()) == type;
        return n;
    }

    RecordingSink sink;
    TFrameWriter frames{&sink};
    TRecordedEvents events;
    // The client writes through frames into sink and reports to events; members are built in
    // declaration order, so those two must stay above it.
    TSdpClient client{frames, &events};
    TDeviceInfo device;
    TSdpClient::TimePoint now = kT0;
};

using Log = std::vector<std::string>;

TEST_F(SdpClientTest, RequestsAreTheBytesOfTheProtocol) {
    // After the header the payload is PSM 00 01, the address, then the remaining fields with page
    // scan modes 01 02; length 0x10 counts those 16 bytes.
    client.Start(device, now);
    ASSERT_EQ(sink.frames.size(), 1u);
    // L2CAP connect to PSM 1 with the device's page scan modes, no authentication.
    EXPECT_EQ(HexText(sink.frames[0].data(), sink.frames[0].size()),
              "00 01 00 10 00 01 " + kAddressHex + " 00 00 01 02 00 00 01 00");
    EXPECT_EQ(client.State(), TSdpClient::STATE_CONNECTING);

    Feed(Connected());
    // The search request is 0x0D bytes on the channel and ends with 00 40, a maximum of 64
    // handles, then 00 for no continuation.
    ASSERT_EQ(sink.frames.size(), 2u);
    // The first request after program start: transaction id 1.
    EXPECT_EQ(HexText(sink.frames[1].data(), sink.frames[1].size()),
              "00 02 00 11 00 40 00 0D 02 00 01 00 08 35 03 19 01 00 00 40 00");
    EXPECT_EQ(client.State(), TSdpClient::STATE_SEARCH_SENT);
    EXPECT_EQ(client.Channel(), kChannel);

    Feed(SearchResponse(1, {0x00010000}));
    ASSERT_EQ(sink.frames.size(), 3u);
    const Bytes& request = sink.frames[2];
    EXPECT_EQ(HexText(request.data(), 8), "00 02 00 15 00 40 00 11");
    // Handle 0x00010000, attribute 0x0001, at most 0x0400 bytes: the first of the five requests
    // per record.
    EXPECT_EQ(HexText(request.data() + 8, request.size() - 8),
              "04 00 02 00 0C 00 01 00 00 04 00 35 03 09 00 01 00");
    EXPECT_EQ(client.State(), TSdpClient::STATE_ASK_CLASSES);
}

TEST_F(SdpClientTest, HandlesAreReadLastFirstAndHandedOverComplete) {
    Connect();
    // Two handles: 1 search plus 2 × 5 attribute requests bring the transaction id to 11, checked
    // below.
    Feed(SearchResponse(1, {0x00010001, 0x00010002}));
    EXPECT_EQ(events.log, (Log{"handles 2"}));
    Answer(kSerialPort); // for the last handle
    Answer(kObjectPush); // for the first
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {
        {0x00010002, 0x0001}, {0x00010002, 0x0004}, {0x00010002, 0x0100}, {0x00010002, 0x0101},
        {0x00010002, 0x0102}, {0x00010001, 0x0001}, {0x00010001, 0x0004}, {0x00010001, 0x0100},
        {0x00010001, 0x0101}, {0x00010001, 0x0102}};
    EXPECT_EQ(AttributeRequests(), expected);
    EXPECT_EQ(client.TransactionId(), 11);

    // The last answer ends the query: one disconnect, then the list.
    EXPECT_EQ(HexText(sink.frames.back().data(), sink.frames.back().size()), "00 03 00 02 00 40");
    // The disconnect's payload is the channel, 00 40.
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CLOSING);
    EXPECT_EQ(events.log, (Log{"handles 2", "services 2"}));
    ASSERT_EQ(events.services.size(), 2u);
    // The list keeps the order the records were asked in, so the last handle's record comes first.
    const ServiceRecord& serial = *events.services[0]->record;
    EXPECT_TRUE(events.services[0]->valid);
    // The query time must have been set; the default time point would mean it never was.
    EXPECT_NE(events.services[0]->queried, std::chrono::system_clock::time_point{});
    EXPECT_EQ(serial.handle, 0x00010002u);
    EXPECT_EQ(serial.address, kAddress);
    EXPECT_EQ(serial.kind, SERVICE_KIND_SERIAL);
    EXPECT_EQ(serial.channel, 5);
    EXPECT_EQ(serial.psm, kRfcommPsm);
    EXPECT_EQ(serial.name, "Serial Port");
    EXPECT_EQ(serial.description, "COM1");
    EXPECT_EQ(serial.provider, "Tavrix");
    const ServiceRecord& push = *events.services[1]->record;
    EXPECT_EQ(push.handle, 0x00010001u);
    EXPECT_EQ(push.kind, SERVICE_KIND_OBEX_PUSH);
    EXPECT_EQ(push.channel, 9);
    EXPECT_EQ(push.name, "OBEX Object Push");
    // An empty description answer leaves the field unset rather than an empty text.
    EXPECT_FALSE(push.description.has_value());

    // The adapter confirms; nothing more is sent, and the time-out is no longer of interest.
    Feed(Disconnected());
    // The confirmation is reported as closed and answered with no further frame.
    EXPECT_EQ(events.log.back(), "closed");
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
}

TEST_F(SdpClientTest, ADeviceWithoutServices) {
    Connect();
    // The disconnect is the only frame, since no attribute is asked; SdpServicesRead with an empty
    // list and SdpNoServices are both called.
    Feed(SearchResponse(1, {}));
    EXPECT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_EQ(events.log, (Log{"services 0", "none"}));
    EXPECT_EQ(client.State(), TSdpClient::STATE_CLOSING);
}

TEST_F(SdpClientTest, SeventyHandlesKeepTheFirst64AndAskTheLastOfThemFirst) {
    Connect();
    std::vector<std::uint32_t> handles;
    for (std::uint32_t i = 0; i < 70; ++i)
        handles.push_back(0x00010000 + i);
    // 70 handles announced and carried; the client keeps the first 64, the maximum its search asks
    // for, and starts with the 64th, 0x0001003F.
    Feed(SearchResponse(1, handles));
    EXPECT_EQ(client.HandleCount(), 64u);
    ASSERT_EQ(AttributeRequests().size(), 1u);
    EXPECT_EQ(AttributeRequests()[0].first, 0x0001003Fu);
    for (int i = 0; i < 64; ++i)
        Answer(kSerialPort);
    EXPECT_EQ(events.services.size(), 64u);
    // The last record handed over belongs to the first handle, 0x00010000.
    EXPECT_EQ(events.services.back()->record->handle, 0x00010000u);
    EXPECT_EQ(AttributeRequests().size(), 64u * 5);
}

TEST_F(SdpClientTest, CountsReachOnlyAsFarAsTheReceivedBytes) {
    Connect();
    // Five handles announced, two carried.
    Feed(SearchResponse(1, {0x00010001, 0x00010002}, 5));
    EXPECT_EQ(client.HandleCount(), 2u);
    // An attribute byte count far beyond the response: what arrived is a whole list.
    Feed(
        Response(SDP_SERVICE_ATTRIBUTE_RESPONSE, client.TransactionId(), "FFFF " + Seq(kSerialPort.classes)));
    EXPECT_EQ(client.State(), TSdpClient::STATE_ASK_PROTOCOLS);
}

TEST_F(SdpClientTest, AttributeListsThatParseToNothingLeaveTheRecordAndGoOn) {
    Connect();
    Feed(SearchResponse(1, {0x00010001}));
    Feed(AttributeResponse(client.TransactionId(), Seq(kSerialPort.classes)));
    // The empty sequence.
    Feed(AttributeResponse(client.TransactionId(), "35 00"));
    EXPECT_EQ(client.State(), TSdpClient::STATE_ASK_NAME);
    // A list larger than one response: the first 1024 bytes of a longer sequence, with a
    // continuation state that is not acted upon.
    std::string longName = "09 0100 26 0400";
    // Attribute 0x0100 as a text with a two-byte length of 0x400, 1024 A bytes, so the whole
    // sequence exceeds 1024 and the cut keeps only its start.
    for (int i = 0; i < 0x400; ++i)
        longName += " 41";
    Bytes cut = Hex(Seq(longName));
    cut.resize(1024);
    Feed(Response(SDP_SERVICE_ATTRIBUTE_RESPONSE, client.TransactionId(),
                  "0400 " + HexText(cut.data(), cut.size()) + " 02 0400"));
    EXPECT_EQ(client.State(), TSdpClient::STATE_ASK_DESCRIPTION);
    // Four requests: classes, protocols, name, description, with no fifth one continuing the name.
    ASSERT_EQ(AttributeRequests().size(), 4u);
    EXPECT_EQ(AttributeRequests().back().second, 0x0101) << "no continuation request";
    Feed(AttributeResponse(client.TransactionId(), Seq("")));
    Feed(AttributeResponse(client.TransactionId(), Seq(kSerialPort.provider)));
    ASSERT_EQ(events.services.size(), 1u);
    const ServiceRecord& r = *events.services[0]->record;
    EXPECT_EQ(r.kind, SERVICE_KIND_SERIAL) << "the class list answer was kept";
    EXPECT_EQ(r.psm, 0) << "nothing of the protocol list arrived";
    EXPECT_FALSE(r.name.has_value());
    EXPECT_EQ(r.provider, "Tavrix");
}

TEST_F(SdpClientTest, AStaleTransactionIdChangesNothingAndTheResponseTimeoutStillFires) {
    client.Start(device, now);
    // The connection comes 2 s after Start, and that moment fixes the response deadline.
    Feed(Connected(), kT0 + 2s);
    sink.frames.clear();
    events.log.clear();
    // Transaction ids 0 and 2 are not the 1 the search was sent with, so both answers are ignored.
    Feed(SearchResponse(0, {0x00010001}), kT0 + 3s);
    Feed(SearchResponse(2, {0x00010001}), kT0 + 3s);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(client.State(), TSdpClient::STATE_SEARCH_SENT);
    EXPECT_EQ(client.HandleCount(), 0u);

    // Responses do not restart the time-out: 20 s after the connection, not after them.
    Feed(SearchResponse(1, {0x00010001}), kT0 + 10s);
    ASSERT_TRUE(client.Deadline());
    // 20 s after the connection at kT0 + 2s; the answer at 10 s did not move it.
    EXPECT_EQ(*client.Deadline(), kT0 + 22s);
    // One millisecond early nothing fires, and at the deadline itself it does, so reaching the
    // deadline is enough.
    client.Tick(kT0 + 22s - 1ms);
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 0);
    client.Tick(kT0 + 22s);
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CLOSING);
    EXPECT_EQ(events.log, (Log{"handles 1", "response timeout 0"}));
    // The deadline is cleared once it fires.
    EXPECT_FALSE(client.Deadline());
    EXPECT_TRUE(events.services.empty());
}

TEST_F(SdpClientTest, AFailedConnectionIsNeverDisconnected) {
    client.Start(device, now);
    // A failure counts only when it carries the queried address.
    Feed(ConnectFailed(0x04, kOtherAddress)); // another device's
    EXPECT_TRUE(events.log.empty());
    Feed(ConnectFailed(0x04));
    // The reason 0x04 is logged as 4.
    EXPECT_EQ(events.log, (Log{"connect failed 4"}));
    EXPECT_TRUE(client.Disconnected());
    // Neither Abort nor StopTimeout sends a disconnect for a connection that never came up.
    client.Abort();
    client.StopTimeout();
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 0);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CONNECTING);
}

TEST_F(SdpClientTest, NoConfirmationWithin35Seconds) {
    client.Start(device, now);
    // A connected event for another address leaves the client connecting.
    Feed(Connected(kOtherAddress)); // not the device asked
    EXPECT_EQ(client.State(), TSdpClient::STATE_CONNECTING);
    // The connect deadline is 35 s after Start at kT0; a millisecond earlier nothing is reported.
    client.Tick(kT0 + 35s - 1ms);
    EXPECT_TRUE(events.log.empty());
    client.Tick(kT0 + 35s);
    EXPECT_EQ(events.log, (Log{"connect timeout 0"}));
    // Later ticks report nothing more.
    client.Tick(kT0 + 99s);
    EXPECT_EQ(events.log.size(), 1u) << "a time-out fires once";
    client.Abort();
    EXPECT_EQ(sink.frames.size(), 1u) << "only the connect request: there is no channel";
}

TEST_F(SdpClientTest, AnErrorResponseClosesTheChannel) {
    Connect();
    Feed(SearchResponse(1, {0x00010001}));
    // The error code 0002 in the parameters is not passed on: the failure reason is 0.
    Feed(Response(SDP_ERROR_RESPONSE, client.TransactionId(), "0002"));
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CLOSING);
    EXPECT_EQ(events.log, (Log{"handles 1", "error response 0"}));
    // Abort after the error sends no second disconnect; the adapter's confirmation then gives
    // closed.
    client.Abort();
    Feed(Disconnected());
    EXPECT_EQ(events.log.back(), "closed");
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_TRUE(events.services.empty());
}

TEST_F(SdpClientTest, ADisconnectionInTheMiddleEndsTheQueryWithoutAHandOver) {
    Connect();
    Feed(SearchResponse(1, {0x00010001, 0x00010002}));
    Answer(kSerialPort);
    // One record read; the second handle has not been answered yet.
    EXPECT_EQ(client.ResultCount(), 1u);
    // A disconnection of channel 0x0041 is not this query's.
    Feed(Disconnected(0x0041)); // another channel
    EXPECT_FALSE(client.Disconnected());
    Feed(Disconnected());
    EXPECT_EQ(events.log, (Log{"handles 2", "disconnected 0"}));
    // Nothing more is read from a channel that is gone.
    sink.frames.clear();
    // Answer still feeds five responses; none gets a request sent or adds a record.
    Answer(kObjectPush);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(client.ResultCount(), 1u);
    // The one record read is never handed over.
    client.Abort();
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 0) << "the channel is already gone";
    EXPECT_TRUE(events.services.empty());

    // The next query starts without the service of this one.
    Connect();
    // A new query: an empty search answer hands over zero services, not the record read before.
    Feed(SearchResponse(client.TransactionId(), {}));
    EXPECT_EQ(events.log, (Log{"services 0", "none"}));
}

TEST_F(SdpClientTest, TheUserEndsTheQuery) {
    client.Start(device, now);
    client.Abort(); // while connecting: no channel yet
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 0);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CONNECTING);

    Connect();
    client.Abort(); // the button
    client.Abort(); // and the closing window
    // Two Aborts send one disconnect.
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1);
    EXPECT_EQ(client.State(), TSdpClient::STATE_CLOSING);
    // Once closing, even a search answer with the current id is not taken.
    Feed(SearchResponse(client.TransactionId(), {0x00010001}));
    EXPECT_EQ(client.HandleCount(), 0u) << "a late search answer is not taken";
}

TEST_F(SdpClientTest, TheTransactionIdKeepsCountingAcrossQueries) {
    Connect();
    Feed(SearchResponse(1, {0x00010001}));
    Answer(kSerialPort);
    // 1 search and 5 attribute requests give id 6; the next query's search takes 7, so Start does
    // not reset the counter.
    EXPECT_EQ(client.TransactionId(), 6);
    Connect();
    EXPECT_EQ(client.TransactionId(), 7);
    EXPECT_EQ(events.services.size(), 1u);

    // And it wraps round after 0xFFFF.
    TSdpClient fresh(frames, &events);
    // Each round the connected event sends a search with the next id and Start begins anew; 0xFFFF
    // rounds from 0 reach 0xFFFF, and one more wraps to 0.
    fresh.Start(device, now);
    for (int i = 0; i < 0xFFFF; ++i) {
        const Bytes connected = Connected();
        fresh.OnAdapterEvent(connected.data(), connected.size(), now);
        fresh.Start(device, now);
    }
    EXPECT_EQ(fresh.TransactionId(), 0xFFFF);
    const Bytes connected = Connected();
    fresh.OnAdapterEvent(connected.data(), connected.size(), now);
    EXPECT_EQ(fresh.TransactionId(), 0);
}

TEST_F(SdpClientTest, AnUnconfirmedDisconnectionEndsInTheResponseTimeout) {
    client.Start(device, now);
    // Connected at kT0 + 1s, so the response deadline is kT0 + 21s.
    Feed(Connected(), kT0 + 1s);
    Feed(SearchResponse(1, {0x00010001}));
    Answer(kSerialPort);
    EXPECT_EQ(events.services.size(), 1u) << "already handed over";
    // After the hand-over the client waits in closing for the confirmation, and the deadline still
    // runs.
    ASSERT_TRUE(client.Deadline());
    // No confirmation came, so the time-out fires and is reported even though the services were
    // handed over.
    client.Tick(kT0 + 21s);
    EXPECT_EQ(events.log.back(), "response timeout 0");
    EXPECT_EQ(Count(TL_L2CAP_DISCONNECT), 1) << "the disconnection was asked for once";
}

// Frames that must change nothing while the search answer is awaited; tid is the one sent.
TEST_F(SdpClientTest, OddFramesAreDropped) {
    // Each builder gets the transaction id in use, so a case carrying the right id is still
    // dropped for its other fault.
    const struct {
        const char* what;
        std::function<Bytes(std::uint16_t tid)> frame;
    } cases[] = {
        {"data on another channel",
         [](std::uint16_t tid) {
             // A well-formed answer with the right id, but on channel 0x41.
             return Response(SDP_SERVICE_SEARCH_RESPONSE, tid, "0001 0001 00000001 00", 0x41);
         }},
        {"data too short for a PDU header",
         [](std::uint16_t) { return Frame(TL_EV_L2CAP_DATA, "0040 0004 03 00 01 00"); }},
        {"data without a PDU", [](std::uint16_t) { return Frame(TL_EV_L2CAP_DATA, "0040 0000"); }},
        {"search answer too short for its counts",
         [](std::uint16_t tid) { return Response(SDP_SERVICE_SEARCH_RESPONSE, tid, "0001 00"); }},
        {"attribute answer before any handle",
         [](std::uint16_t tid) { return AttributeResponse(tid, Seq(kSerialPort.classes)); }},
        {"search attribute response",
         [](std::uint16_t tid) { return Response(SDP_SERVICE_SEARCH_ATTRIBUTE_RESPONSE, tid, "0000 00"); }},
        {"unknown PDU", [](std::uint16_t tid) { return Response(0x42, tid, ""); }},
        {"connected twice", [](std::uint16_t) { return Connected(kAddress, 0x0041); }},
        {"failed after connecting", [](std::uint16_t) { return ConnectFailed(0x08); }},
        {"connected too short",
         [](std::uint16_t) { return Frame(TL_EV_L2CAP_CONNECTED, kAddressHex + " 00"); }},
        {"disconnected too short", [](std::uint16_t) { return Frame(TL_EV_L2CAP_DISCONNECTED, "00"); }},
        {"RFCOMM connected",
         [](std::uint16_t) { return Frame(TL_EV_RFCOMM_CONNECTED, kAddressHex + " 0040"); }},
        {"RFCOMM disconnected", [](std::uint16_t) { return Frame(TL_EV_RFCOMM_DISCONNECTED, "0040"); }},
        {"a header cut short",
         [](std::uint16_t) {
             // Two bytes, too short even for the frame header.
             return Bytes{0x03, 0xEC};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connect restarts the client each round, so one case leaves no state for the next.
        Connect();
        const std::uint16_t tid = client.TransactionId();
        Feed(c.frame(tid));
        EXPECT_TRUE(sink.frames.empty());
        EXPECT_TRUE(events.log.empty());
        EXPECT_EQ(client.State(), TSdpClient::STATE_SEARCH_SENT);
        EXPECT_EQ(client.Channel(), kChannel);
        EXPECT_EQ(client.TransactionId(), tid);
        EXPECT_FALSE(client.Disconnected());
        // The query still goes on with the right answer.
        Feed(SearchResponse(tid, {}));
        EXPECT_EQ(events.log, (Log{"services 0", "none"}));
    }
}

TEST_F(SdpClientTest, ConnectionEventsBeforeTheConnectionAreDropped) {
    client.Start(device, now);
    sink.frames.clear();
    // Before any channel exists, a disconnection and an error response on channel 0 must not be
    // taken as this query's.
    Feed(Disconnected(0));
    Feed(Response(SDP_ERROR_RESPONSE, 0, "0001", 0));
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(client.State(), TSdpClient::STATE_CONNECTING);
}

} // namespace
