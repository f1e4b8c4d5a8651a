// The connection test's requests byte for byte and what each adapter event means for it.
#include "core/devices/ConnectionTest.h"

#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The device shown as 00-0A-3A-12-34-56.
const BD_ADDR kAddress = {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
const BD_ADDR kOther = {0x57, 0x34, 0x12, 0x3A, 0x0A, 0x00};

// Keeps each written frame as spaced upper-case hex text so requests compare as strings; returning
// count reports every byte written.
class RecordingSink : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        frames.push_back(HexText(data, static_cast<std::size_t>(count)));
        return count;
    }
    std::vector<std::string> frames;
};

Bytes Event(std::uint16_t type, const std::string& payloadHex) {
    return TlBuildFrame(type, Hex(payloadHex));
}

// A target at kAddress with the given PSM, RFCOMM channel and security flags; every other field
// keeps its default.
ConnectionTarget Target(std::uint16_t psm, std::uint8_t scn = 0, std::uint32_t flags = 0) {
    ConnectionTarget target;
    target.address = kAddress;
    target.psm = psm;
    target.scn = scn;
    target.securityFlags = flags;
    return target;
}

TEST(ConnectionTest, ConnectRequestByTarget) {
    ConnectionTarget hcrp = Target(0x1001);
    // With class UUID 0x1126 and a second PSM set, the connect request goes to 0x1003 rather than
    // to psm 0x1001.
    hcrp.secondPsm = 0x1003;
    UuidFrom16(hcrp.classUuid, Hex("11 26").data());
    ConnectionTarget scanned = Target(3, 5);
    scanned.pageScanRepetitionMode = 1;
    scanned.pageScanMode = 2;
    struct Case {
        const char* what;
        ConnectionTarget target;
        std::string request;
    };
    // RFCOMM requests carry one byte more than L2CAP ones, the channel after the PSM, hence length
    // 0x11 against 0x10. Comparing cases shows where each field lands: channel 30 appears as 1E,
    // page scan modes 1 and 2 follow the address, and the last byte is 01 only when bit 0 of the
    // flags is set.
    const Case cases[] = {
        {"RFCOMM channel 1", Target(3, 1), "00 0C 00 11 00 03 01 56 34 12 3A 0A 00 00 00 00 00 00 00 01 00"},
        {"RFCOMM with authentication", Target(3, 30, kEnforceAuthentication),
         "00 0C 00 11 00 03 1E 56 34 12 3A 0A 00 00 00 00 00 00 00 01 01"},
        {"RFCOMM with page scan modes", scanned,
         "00 0C 00 11 00 03 05 56 34 12 3A 0A 00 00 00 01 02 00 00 01 00"},
        {"L2CAP to the PSM", Target(0x1001), "00 01 00 10 10 01 56 34 12 3A 0A 00 00 00 00 00 00 00 01 00"},
        {"HCRP class to the second PSM", hcrp, "00 01 00 10 10 03 56 34 12 3A 0A 00 00 00 00 00 00 00 01 00"},
        {"other bits than bit 0 ask no authentication", Target(0x1001, 0, 0xFFFFFFFE),
         "00 01 00 10 10 01 56 34 12 3A 0A 00 00 00 00 00 00 00 01 00"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        TFrameWriter writer(&sink);
        TConnectionTest test(writer);
        test.SetTarget(c.target);
        test.Start();
        // Start sends exactly one frame, the connect request, and nothing else.
        ASSERT_EQ(sink.frames.size(), 1u) << c.what;
        EXPECT_EQ(sink.frames[0], c.request) << c.what;
    }
}

TEST(ConnectionTest, EventsForTheTarget) {
    RecordingSink sink;
    TFrameWriter writer(&sink);
    TConnectionTest test(writer);
    // The first event below passes its size as the number 12, the four-byte frame header plus
    // eight payload bytes; its address ends in 0x57 and so yields None.
    test.SetTarget(Target(0x1001));

    // Another device's answers are not the test's.
    EXPECT_EQ(test.OnAdapterEvent(Event(TL_EV_L2CAP_FAILED, "57 34 12 3A 0A 00 00 04").data(), 12).event,
              TTestEvent::None);
    // The last two payload bytes are the reason, 00 18 giving 0x18; a failure sends nothing, since
    // no channel was opened.
    const Bytes failed = Event(TL_EV_L2CAP_FAILED, "56 34 12 3A 0A 00 00 18");
    const TTestOutcome failure = test.OnAdapterEvent(failed.data(), failed.size());
    EXPECT_EQ(failure.event, TTestEvent::Failed);
    EXPECT_EQ(failure.reason, 0x18);
    EXPECT_TRUE(sink.frames.empty());

    // A standing channel is closed at once with the handle it was reported with.
    const Bytes connected = Event(TL_EV_L2CAP_CONNECTED, "56 34 12 3A 0A 00 00 41");
    // The handle 0x0041 comes from the last two payload bytes and is sent straight back in a
    // disconnect, so a successful L2CAP test leaves nothing open.
    EXPECT_EQ(test.OnAdapterEvent(connected.data(), connected.size()).event, TTestEvent::L2capConnected);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], "00 03 00 02 00 41");

    const Bytes rfcomm = Event(TL_EV_RFCOMM_CONNECTED, "56 34 12 3A 0A 00 00 40");
    EXPECT_EQ(test.OnAdapterEvent(rfcomm.data(), rfcomm.size()).event, TTestEvent::RfcommConnected);
    // Another device's address with no handle bytes at all still yields only None.
    const Bytes otherRfcomm = Event(TL_EV_RFCOMM_CONNECTED, "57 34 12 3A 0A 00");
    EXPECT_EQ(test.OnAdapterEvent(otherRfcomm.data(), otherRfcomm.size()).event, TTestEvent::None);

    // Disconnections carry no address and count even with an empty payload.
    for (const std::uint16_t type : {TL_EV_L2CAP_DISCONNECTED, TL_EV_RFCOMM_DISCONNECTED}) {
        const Bytes closed = Event(type, "");
        EXPECT_EQ(test.OnAdapterEvent(closed.data(), closed.size()).event, TTestEvent::Disconnected);
    }
    // Data arriving on an L2CAP channel is not a test event.
    const Bytes data = Event(TL_EV_L2CAP_DATA, "00 41 00 00");
    EXPECT_EQ(test.OnAdapterEvent(data.data(), data.size()).event, TTestEvent::None);

    // Without a target nothing counts.
    test.ClearTarget();
    // After ClearTarget the same connected frame is ignored and no second disconnect is sent.
    EXPECT_EQ(test.OnAdapterEvent(connected.data(), connected.size()).event, TTestEvent::None);
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST(ConnectionTest, ShortOrLyingFramesAreBounded) {
    RecordingSink sink;
    TFrameWriter writer(&sink);
    TConnectionTest test(writer);
    test.SetTarget(Target(0x1001));
    // Too short for address and value, or a length field longer than the frame: never a success.
    const std::vector<Bytes> frames = {
        Event(TL_EV_L2CAP_CONNECTED, "56 34 12 3A 0A 00"),
        Event(TL_EV_L2CAP_CONNECTED, "56 34 12"),
        Event(TL_EV_L2CAP_FAILED, "56 34 12 3A 0A 00 00"),
        Event(TL_EV_RFCOMM_CONNECTED, "56 34 12 3A 0A"),
        Hex("03 EB 0F FF 56 34 12 3A 0A 00"),
        Hex("03 EB"),
    };
    // Each frame is short of address plus two-byte value, or the raw one declares 0x0FFF payload
    // bytes where only six follow, or the last is just two bytes long; none may be read past its
    // size or reported.
    for (const Bytes& frame : frames)
        EXPECT_EQ(test.OnAdapterEvent(frame.data(), frame.size()).event, TTestEvent::None)
            << HexText(frame.data(), frame.size());
    // Nothing is written either, so no partial connected event can close a channel.
    EXPECT_TRUE(sink.frames.empty());
}

TEST(ConnectionTest, CancelAndClose) {
    RecordingSink sink;
    TFrameWriter writer(&sink);
    TConnectionTest test(writer);
    // For an RFCOMM target Cancel and CloseRfcomm both send the same empty-payload frame, 00 0D 00
    // 00, the first two expected frames.
    test.SetTarget(Target(3, 2));
    test.Cancel();
    test.CloseRfcomm();
    ConnectionTarget hcrp = Target(0x1001);
    hcrp.secondPsm = 0x1003;
    UuidFrom16(hcrp.classUuid, Hex("11 25").data());
    // Class 0x1125 with a second PSM also makes Cancel name 0x1003, the PSM the connect request
    // went to.
    test.SetTarget(hcrp);
    // A pending connection has no channel yet: the disconnect names the PSM connected to.
    test.Cancel();
    // A plain L2CAP target's Cancel names its own PSM, 0x0017.
    test.SetTarget(Target(0x0017));
    test.Cancel();
    EXPECT_EQ(sink.frames, (std::vector<std::string>{"00 0D 00 00", "00 0D 00 00", "00 03 00 02 10 03",
                                                     "00 03 00 02 00 17"}));
}

} // namespace
