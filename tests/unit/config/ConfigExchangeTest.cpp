// The configuration exchange as its front ends drive it: one timer, answers, checks. The requests
// go out in the walk's order with its pauses, a wait ends with its answer or after its polls,
// and a job ends on its own, when the adapter goes, or all at once when the program ends.
#include "core/config/ConfigExchange.h"

#include "core/config/ParameterTable.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Writes down what went out, one line a request.
class TRecordingSender final : public TParameterSender {
public:
    void Get(std::uint16_t id) override { sent.push_back("get " + std::to_string(id)); }
    void SetByte(std::uint16_t id, std::uint8_t value) override {
        sent.push_back("byte " + std::to_string(id) + "=" + std::to_string(value));
    }
    void SetWord(std::uint16_t id, std::uint16_t value) override {
        sent.push_back("word " + std::to_string(id) + "=" + std::to_string(value));
    }
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override {
        sent.push_back("text " + std::to_string(id) + "=" + std::string(bytes, bytes + count));
    }
    std::vector<std::string> sent;
};

class ConfigExchangeTest : public ::testing::Test {
protected:
    // The front end's one timer: what the exchange asked for last.
    void Take(TExchangeTimer next) {
        if (next.what == TExchangeTimer::What::Arm)
            timer = next.delayMs;
        else if (next.what == TExchangeTimer::What::Stop)
            timer = 0;
    }
    // The timer runs out.
    void Expire() {
        ASSERT_NE(timer, 0u) << "no timer is armed";
        elapsed += timer;
        timer = 0;
        Take(exchange.OnTimer());
    }
    // An answer arrives; the exchange looks once its event is handled.
    void Answer() {
        exchange.Answered();
        Take(exchange.Check());
    }

    TRecordingSender sender;
    TConfigExchange exchange{sender};
    unsigned timer = 0;
    unsigned elapsed = 0;
    std::vector<bool> completions;
};

// A byte, a text after a pause of 100 ms, a word.
const std::array<TParameterStep, 3> kSteps = {{{MASTER_MODE, 0}, {LOCAL_NAME, 100}, {ATCMD_DATA_TIMEOUT, 0}}};

std::string Line(const char* what, std::uint16_t id, const std::string& value = {}) {
    return std::string(what) + " " + std::to_string(id) + (value.empty() ? "" : "=" + value);
}

// Each step: its pause, then its request, then the wait that its answer ends at once.
TEST_F(ConfigExchangeTest, ReadsInOrderWithPausesAndWaitsForEachAnswer) {
    ASSERT_TRUE(exchange.Begin());
    exchange.WalkReads(kSteps);
    Take(exchange.Start([this](bool completed) { completions.push_back(completed); }));
    EXPECT_TRUE(exchange.Running());
    EXPECT_EQ(sender.sent, std::vector<std::string>{Line("get", MASTER_MODE)});
    EXPECT_EQ(timer, kParameterPollMs);
    EXPECT_EQ(exchange.Pending(), 1);

    Answer();
    // The pause of 100 ms before the second request; an answer meanwhile does not end it.
    EXPECT_EQ(timer, 100u);
    EXPECT_EQ(sender.sent.size(), 1u);
    Take(exchange.Check());
    EXPECT_EQ(timer, 100u);
    Expire();
    EXPECT_EQ(sender.sent, (std::vector<std::string>{Line("get", MASTER_MODE), Line("get", LOCAL_NAME)}));
    Answer();
    EXPECT_EQ(sender.sent.back(), Line("get", ATCMD_DATA_TIMEOUT));
    Answer();
    EXPECT_FALSE(exchange.Running());
    EXPECT_EQ(timer, 0u);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

// Without an answer: polls of 10 ms, and after 101 of them the answer is written off and the
// walk goes on.
TEST_F(ConfigExchangeTest, AMissingAnswerIsWrittenOffAfterItsPolls) {
    ASSERT_TRUE(exchange.Begin());
    exchange.WalkReads(std::span(kSteps).first(1));
    exchange.Request([this] { sender.sent.push_back("next"); }, false);
    Take(exchange.Start());
    for (int poll = 0; poll < kParameterMaxPolls; ++poll)
        Expire();
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(exchange.Pending(), 1);
    Expire();
    EXPECT_EQ(exchange.Pending(), 0);
    EXPECT_EQ(sender.sent.back(), "next");
    EXPECT_EQ(elapsed, (kParameterMaxPolls + 1) * kParameterPollMs);
    EXPECT_FALSE(exchange.Running());
}

// A value asked for again from inside the answer's receiver goes out before the walk's next
// request, and the walk waits for its answer too. A step without a value is left out.
TEST_F(ConfigExchangeTest, AValueAskedForAgainGoesOutBeforeTheNextRequest) {
    const TParameterSource source = [](std::uint16_t id) -> std::optional<TParameterValue> {
        if (id == MASTER_MODE)
            return TParameterValue{7, {}};
        if (id == LOCAL_NAME)
            return TParameterValue{0, {'L', 'a', 'g', 'e', 'r'}};
        return std::nullopt;
    };
    ASSERT_TRUE(exchange.Begin());
    exchange.WalkWrites(kSteps, source);
    Take(exchange.Start([this](bool completed) { completions.push_back(completed); }));
    ASSERT_EQ(sender.sent, std::vector<std::string>{Line("byte", MASTER_MODE, "7")});
    // The set is refused; its receiver asks for the value again before the exchange looks.
    exchange.Answered();
    Take(exchange.Expect());
    sender.Get(MASTER_MODE);
    Take(exchange.Check());
    EXPECT_EQ(timer, kParameterPollMs);
    EXPECT_EQ(exchange.Pending(), 1);
    Answer();
    EXPECT_EQ(timer, 100u); // now the second step's pause
    Expire();
    EXPECT_EQ(sender.sent.back(), Line("text", LOCAL_NAME, "Lager"));
    Answer();
    EXPECT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

// A value asked for again when no job runs is waited for alone, so that a missing answer is
// written off as well.
TEST_F(ConfigExchangeTest, AValueAskedForAgainOutsideAJobIsWrittenOffAlone) {
    Take(exchange.Expect());
    EXPECT_EQ(timer, kParameterPollMs);
    EXPECT_FALSE(exchange.Running());
    for (int poll = 0; poll <= kParameterMaxPolls; ++poll)
        Expire();
    EXPECT_EQ(exchange.Pending(), 0);
    EXPECT_EQ(timer, 0u);
}

// Steps a continuation queues come before the rest of the job; a wait for a condition ends when
// a check finds it true, or at its deadline.
TEST_F(ConfigExchangeTest, ContinuationsAndConditionsTakeTheirTurn) {
    bool arrived = false;
    std::vector<std::string> order;
    ASSERT_TRUE(exchange.Begin());
    exchange.Send([&] { order.push_back("ask"); });
    exchange.Await([&] { return arrived; }, 3000);
    exchange.Then([&](TConfigExchange& job) {
        order.push_back(arrived ? "arrived" : "missing");
        job.Send([&] { order.push_back("inserted"); });
    });
    exchange.Send([&] { order.push_back("last"); });
    Take(exchange.Start());
    EXPECT_EQ(timer, 3000u);
    Take(exchange.Check());
    EXPECT_EQ(timer, 3000u);
    arrived = true;
    Take(exchange.Check());
    EXPECT_EQ(order, (std::vector<std::string>{"ask", "arrived", "inserted", "last"}));
    EXPECT_FALSE(exchange.Running());

    order.clear();
    arrived = false;
    ASSERT_TRUE(exchange.Begin());
    exchange.Await([&] { return arrived; }, 3000);
    exchange.Then([&](TConfigExchange&) { order.push_back(arrived ? "arrived" : "missing"); });
    Take(exchange.Start());
    Expire();
    EXPECT_EQ(order, std::vector<std::string>{"missing"});
}

// One job at a time; a second one is refused while the first runs, and may begin from the
// first one's completion.
TEST_F(ConfigExchangeTest, OneJobAtATime) {
    ASSERT_TRUE(exchange.Begin());
    EXPECT_FALSE(exchange.Begin());
    exchange.Pause(50);
    Take(exchange.Start([this](bool) {
        ASSERT_TRUE(exchange.Begin());
        exchange.Pause(20);
        Take(exchange.Start());
    }));
    EXPECT_FALSE(exchange.Begin());
    Expire();
    EXPECT_TRUE(exchange.Running());
    EXPECT_EQ(timer, 20u);
    Expire();
    EXPECT_FALSE(exchange.Running());
}

// The adapter goes: the job ends at once, unfinished, and sends nothing more.
TEST_F(ConfigExchangeTest, AnAbortEndsTheJobAtOnce) {
    ASSERT_TRUE(exchange.Begin());
    exchange.WalkReads(kSteps);
    Take(exchange.Start([this](bool completed) { completions.push_back(completed); }));
    exchange.Abort();
    EXPECT_FALSE(exchange.Running());
    EXPECT_EQ(exchange.Pending(), 0);
    EXPECT_EQ(completions, std::vector<bool>{false});
    Take(exchange.OnTimer());
    EXPECT_EQ(sender.sent.size(), 1u);
}

// The program ends: a write sends what is left with its pauses slept, without waiting for
// answers; a read stops before its next request.
TEST_F(ConfigExchangeTest, AtTheEndAWriteFinishesAndAReadStops) {
    bool ending = false;
    exchange.stopping = [&] { return ending; };
    const TParameterSource source = [](std::uint16_t) -> std::optional<TParameterValue> {
        return TParameterValue{1, {'a'}};
    };
    ASSERT_TRUE(exchange.Begin());
    exchange.WalkWrites(kSteps, source);
    exchange.WalkReads(kSteps);
    Take(exchange.Start([this](bool completed) { completions.push_back(completed); }));
    ending = true;
    std::vector<unsigned> slept;
    exchange.FinishWithoutWaiting([&](unsigned milliseconds) { slept.push_back(milliseconds); });
    EXPECT_EQ(sender.sent,
              (std::vector<std::string>{Line("byte", MASTER_MODE, "1"), Line("text", LOCAL_NAME, "a"),
                                        Line("word", ATCMD_DATA_TIMEOUT, "1")}));
    EXPECT_EQ(slept, std::vector<unsigned>{100});
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_FALSE(exchange.Running());
}

} // namespace
