// An RFCOMM test connection that stands for the target's delay: whichever way the test ends
// meanwhile, the connection is closed once, and only a connection that stood is closed.
#include "core/devices/ConnectionTest.h"

#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const BD_ADDR kAddress = {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// The frame that both Cancel and CloseRfcomm send for an RFCOMM target, with an empty payload.
const std::string kRfcommDisconnect = "00 0D 00 00";

class RecordingSink : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        frames.push_back(HexText(data, static_cast<std::size_t>(count)));
        return count;
    }
    std::vector<std::string> frames;
};

// An RFCOMM target on channel 1 whose delay HoldRfcomm hands back.
ConnectionTarget RfcommTarget(std::uint32_t delay) {
    ConnectionTarget target;
    target.address = kAddress;
    target.psm = kRfcommPsm;
    target.scn = 1;
    target.delay = delay;
    return target;
}

TEST(RfcommHold, StandingConnectionIsClosedOnceWhicheverWayTheTestEnds) {
    // A disconnection event: reporting it must not count as closing the connection, as the last
    // case checks.
    const std::vector<std::uint8_t> disconnected = TlBuildFrame(TL_EV_RFCOMM_DISCONNECTED, Hex("00"));
    struct Case {
        const char* what;
        std::function<void(TConnectionTest&)> end;
    };
    const Case cases[] = {
        {"the delay is over", [](TConnectionTest& t) { t.CloseRfcomm(); }},
        {"the user cancels", [](TConnectionTest& t) { t.Cancel(); }},
        {"the dialog closes", [](TConnectionTest& t) { t.ClearTarget(); }},
        {"a new target", [](TConnectionTest& t) { t.SetTarget(RfcommTarget(0)); }},
        {"a disconnection is reported, then the delay is over",
         [&](TConnectionTest& t) {
             EXPECT_EQ(t.OnAdapterEvent(disconnected.data(), disconnected.size()).event,
                       TTestEvent::Disconnected);
             EXPECT_TRUE(t.RfcommStands());
             t.CloseRfcomm();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        TFrameWriter frames;
        TConnectionTest test(frames);
        // The sink is attached only after SetTarget, so the recording starts with the hold.
        test.SetTarget(RfcommTarget(250));
        frames.SetSink(&sink);
        // HoldRfcomm returns the target's delay, 250, and marks the connection as standing.
        EXPECT_EQ(test.HoldRfcomm(), 250u);
        EXPECT_TRUE(test.RfcommStands());
        c.end(test);
        EXPECT_FALSE(test.RfcommStands());
        // Whatever else follows closes nothing more.
        test.ClearTarget();
        // Exactly one disconnect, whichever ending ran and despite the ClearTarget after it.
        EXPECT_EQ(sink.frames, std::vector<std::string>{kRfcommDisconnect});
    }
}

TEST(RfcommHold, WithoutAStandingConnectionNothingIsClosedBehindTheTest) {
    RecordingSink sink;
    TFrameWriter frames(&sink);
    TConnectionTest test(frames);
    test.SetTarget(RfcommTarget(250));
    // Replacing and then clearing a target whose connection was never held closes nothing.
    test.SetTarget(RfcommTarget(0));
    test.ClearTarget();
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_FALSE(test.RfcommStands());
}

} // namespace
