// The start-up's rules without windows: which port comes next, when the user is asked, and
// what the "not found" box says.

#include "link/TConnectSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A step in short: "search COM1", "direct /dev/ttyUSB0", "ask port", "ask retry", "failed box",
// "session COM2", "end"; boxes with their causes appended after a '|'.
std::string Describe(const TConnectStep& step) {
    switch (step.action) {
    case TConnectAction::Search:
        return "search " + step.port;
    case TConnectAction::OpenDirect:
        return "direct " + step.port;
    case TConnectAction::AskHigherPort:
        return "ask port";
    case TConnectAction::AskRetry:
        return "ask retry|" + step.causes;
    case TConnectAction::ShowOpenFailed:
        return "failed box|" + step.causes;
    case TConnectAction::OpenSession:
        return std::string("session ") + step.port + (step.direct ? " direct" : "");
    case TConnectAction::Terminate:
        return "end";
    }
    return "?";
}

const std::string kBusy = "/dev/ttyS0: busy";
const std::string kDenied = "/dev/ttyS1: denied";

} // namespace

TEST(ConnectSteps, APortArgumentIsOpenedDirectlyAndOnlyThat) {
    struct Case {
        std::vector<std::string> args;
        bool found;
        std::string cause;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"prog", "COM7"}, true, "", {"direct COM7", "session COM7 direct"}},
        {{"prog", "\\\\.\\COM12"}, true, "", {"direct \\\\.\\COM12", "session \\\\.\\COM12 direct"}},
        {{"prog", "/dev/ttyUSB0"}, false, kBusy, {"direct /dev/ttyUSB0", "failed box|\n\n" + kBusy}},
        {{"prog", "/dev/ttyUSB0"}, false, "", {"direct /dev/ttyUSB0", "failed box|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        TConnectSteps steps(c.args);
        const TConnectStep first = steps.Start();
        EXPECT_EQ(first.origin, TPortOrigin::CommandLine);
        EXPECT_FALSE(first.Announced()); // the status bar does not say "searching"
        const TConnectStep next = steps.Done(c.found, c.cause);
        EXPECT_EQ((std::vector<std::string>{Describe(first), Describe(next)}), c.expected);
        // Nothing follows: neither a search of COM1 nor a question.
        EXPECT_EQ(Describe(steps.Done(true, "")), "end");
        EXPECT_EQ(Describe(steps.Retry(true)), "end");
    }
}

TEST(ConnectSteps, OtherCommandLinesSearchCom1ThenCom2) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"prog"}, {"prog", "COM7", "COM8"}, {"prog", "ttyUSB0"}, {"prog", "--fast"}, {}};
    for (const auto& args : commandLines) {
        TConnectSteps steps(args);
        const TConnectStep first = steps.Start();
        EXPECT_EQ(Describe(first), "search COM1");
        EXPECT_EQ(first.origin, TPortOrigin::Probe);
        EXPECT_TRUE(first.Announced());
        EXPECT_EQ(Describe(steps.Done(false, "")), "search COM2");
        EXPECT_EQ(Describe(steps.Done(true, "")), "session COM2");
    }
    TConnectSteps steps({"prog"});
    steps.Start();
    const TConnectStep found = steps.Done(true, "");
    EXPECT_EQ(Describe(found), "session COM1");
    EXPECT_EQ(found.origin, TPortOrigin::Probe);
}

TEST(ConnectSteps, NothingFoundAsksForAPortThenForARetry) {
    TConnectSteps steps({"prog"});
    steps.Start();
    steps.Done(false, kBusy);
    EXPECT_EQ(Describe(steps.Done(false, kDenied)), "ask port");
    // Cancelled: the box names what went wrong with COM1 and COM2, each cause once.
    EXPECT_EQ(Describe(steps.HigherPortCancelled()), "ask retry|\n\n" + kBusy + "\n\n" + kDenied);

    // Retry starts the whole pass again, and forgets the last pass's causes.
    EXPECT_EQ(Describe(steps.Retry(true)), "search COM1");
    EXPECT_EQ(Describe(steps.Done(false, kBusy)), "search COM2");
    EXPECT_EQ(Describe(steps.Done(false, kBusy)), "ask port");
    EXPECT_EQ(Describe(steps.HigherPortCancelled()), "ask retry|\n\n" + kBusy);
    EXPECT_EQ(Describe(steps.Retry(false)), "end");
}

TEST(ConnectSteps, APickedPortIsSearchedOrOpenedAndTheBoxSpeaksOfItAlone) {
    for (const bool bluetooth : {false, true}) {
        SCOPED_TRACE(bluetooth);
        TConnectSteps steps({"prog"});
        steps.Start();
        steps.Done(false, kBusy);
        steps.Done(false, kDenied);
        const TConnectStep picked = steps.HigherPortChosen("COM5", bluetooth);
        EXPECT_EQ(Describe(picked), bluetooth ? "direct COM5" : "search COM5");
        EXPECT_EQ(picked.origin, TPortOrigin::Chosen);
        EXPECT_TRUE(picked.Announced());
        // Not there: COM1's and COM2's trouble says nothing about COM5.
        EXPECT_EQ(Describe(steps.Done(false, "")), "ask retry|");
        EXPECT_EQ(Describe(steps.Retry(true)), "search COM1");
        steps.Done(false, "");
        steps.Done(false, "");
        steps.HigherPortChosen("/dev/rfcomm0", bluetooth);
        EXPECT_EQ(Describe(steps.Done(true, "")),
                  bluetooth ? "session /dev/rfcomm0 direct" : "session /dev/rfcomm0");
    }
}

// Answers that do not fit the step asked never start a search: the caller has lost track.
TEST(ConnectSteps, AnswersOutOfTurnEndTheStartUp) {
    {
        TConnectSteps steps({"prog"});
        EXPECT_EQ(Describe(steps.Done(true, "")), "end"); // not started
    }
    {
        TConnectSteps steps({"prog"});
        steps.Start();
        EXPECT_EQ(Describe(steps.HigherPortChosen("COM3", false)), "end"); // not asked
    }
    {
        TConnectSteps steps({"prog"});
        steps.Start();
        EXPECT_EQ(Describe(steps.Start()), "end"); // started twice
    }
    {
        TConnectSteps steps({"prog"});
        steps.Start();
        steps.Done(false, "");
        steps.Done(false, "");
        EXPECT_EQ(Describe(steps.Retry(true)), "end"); // the port was asked for, not a retry
    }
}
