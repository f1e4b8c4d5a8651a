// The way frames reach the windows: every registered receiver gets each routed call, in the
// order the receivers were added, also while receivers come and go inside a handler.
#include "core/wire/TlDecode.h"
#include "core/wire/TlDispatch.h"
#include "core/wire/TlFrames.h"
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
    explicit TNamedReceiver(std::string name) : name_(std::move(name)) {}
    ~TNamedReceiver() override { RemoveDispatchReceiver(*this); }

    void OnIdentity(const std::string& text) override {
        calls.push_back(name_ + " identity " + text);
        if (onIdentity)
            onIdentity();
    }
    void OnLocalBdAddr(const BD_ADDR&) override { calls.push_back(name_ + " address"); }

    std::function<void()> onIdentity;

private:
    std::string name_;
};

class DispatchReceiversTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        TlResetDispatchState();
    }
};

TEST_F(DispatchReceiversTest, EveryReceiverInTheOrderAdded) {
    TNamedReceiver window("window"), config("config");
    AddDispatchReceiver(window);
    AddDispatchReceiver(config);
    AddDispatchReceiver(window); // once is enough

    TlDispatch(FrameBlockOf(TL_EV_IDENTITY, "x"));
    TlDispatch(FrameBlockOf(TL_EV_LOCAL_BD_ADDR, "\x01\x02\x03\x04\x05\x06"));
    TlDispatch(FrameBlockOf(TL_EV_PAIRED_LIST_END, "")); // taken by nobody
    EXPECT_EQ(calls, (std::vector<std::string>{"window identity x", "config identity x", "window address",
                                               "config address"}));

    RemoveDispatchReceiver(window);
    calls.clear();
    TlDispatch(FrameBlockOf(TL_EV_IDENTITY, "y"));
    EXPECT_EQ(calls, std::vector<std::string>{"config identity y"});
}

TEST_F(DispatchReceiversTest, ReceiversComingAndGoingInsideAHandler) {
    // A handler that pumps the event loop can see windows closed and opened: one removed
    // meanwhile gets nothing more, one added meanwhile starts with the next frame.
    TNamedReceiver first("first"), second("second"), late("late");
    AddDispatchReceiver(first);
    AddDispatchReceiver(second);
    first.onIdentity = [&] {
        RemoveDispatchReceiver(second);
        AddDispatchReceiver(late);
    };

    TlDispatch(FrameBlockOf(TL_EV_IDENTITY, "1"));
    EXPECT_EQ(calls, std::vector<std::string>{"first identity 1"});

    first.onIdentity = nullptr;
    calls.clear();
    TlDispatch(FrameBlockOf(TL_EV_IDENTITY, "2"));
    EXPECT_EQ(calls, (std::vector<std::string>{"first identity 2", "late identity 2"}));
}

} // namespace
