// The way frames reach the windows: every registered receiver gets each routed call, in the
// order the receivers were added, also while receivers come and go inside a handler.
#include "core/session/TAdapterSession.h"
#include "tests/support/FrameBlocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

// Takes identities and names only; everything else goes by.
class TNamedReceiver : public TDispatchHandlers {
public:
    TNamedReceiver(TAdapterSession& session, std::string name) : session_(session), name_(std::move(name)) {}
    ~TNamedReceiver() override { session_.RemoveReceiver(*this); }

    void OnIdentity(const std::string& text) override {
        calls.push_back(name_ + " identity " + text);
        if (onIdentity)
            onIdentity();
    }
    void OnLocalBdAddr(const BD_ADDR&) override { calls.push_back(name_ + " address"); }

    std::function<void()> onIdentity;

private:
    TAdapterSession& session_;
    std::string name_;
};

class DispatchReceiversTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }

    TAdapterSession session;
};

TEST_F(DispatchReceiversTest, EveryReceiverInTheOrderAdded) {
    TNamedReceiver window(session, "window"), config(session, "config");
    session.AddReceiver(window);
    session.AddReceiver(config);
    session.AddReceiver(window); // once is enough

    session.Dispatch(FrameBlockOf(TL_EV_IDENTITY, "x"));
    session.Dispatch(FrameBlockOf(TL_EV_LOCAL_BD_ADDR, "\x01\x02\x03\x04\x05\x06"));
    session.Dispatch(FrameBlockOf(TL_EV_PAIRED_LIST_END, "")); // taken by nobody
    EXPECT_EQ(calls, (std::vector<std::string>{"window identity x", "config identity x", "window address",
                                               "config address"}));

    session.RemoveReceiver(window);
    calls.clear();
    session.Dispatch(FrameBlockOf(TL_EV_IDENTITY, "y"));
    EXPECT_EQ(calls, std::vector<std::string>{"config identity y"});
}

TEST_F(DispatchReceiversTest, ReceiversComingAndGoingInsideAHandler) {
    // A handler that pumps the event loop can see windows closed and opened: one removed
    // meanwhile gets nothing more, one added meanwhile starts with the next frame.
    TNamedReceiver first(session, "first"), second(session, "second"), late(session, "late");
    session.AddReceiver(first);
    session.AddReceiver(second);
    first.onIdentity = [&] {
        session.RemoveReceiver(second);
        session.AddReceiver(late);
    };

    session.Dispatch(FrameBlockOf(TL_EV_IDENTITY, "1"));
    EXPECT_EQ(calls, std::vector<std::string>{"first identity 1"});

    first.onIdentity = nullptr;
    calls.clear();
    session.Dispatch(FrameBlockOf(TL_EV_IDENTITY, "2"));
    EXPECT_EQ(calls, (std::vector<std::string>{"first identity 2", "late identity 2"}));
}

} // namespace
