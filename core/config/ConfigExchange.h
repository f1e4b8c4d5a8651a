#ifndef TESSARLINK_CORE_CONFIG_CONFIGEXCHANGE_H
#define TESSARLINK_CORE_CONFIG_CONFIGEXCHANGE_H

#include "core/config/ParameterWalk.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The program's exchanges with the adapter's configuration as a state machine: a read or write of
// the parameters, the configuration blocks, a backup or a restore is a queue of steps, and the
// exchange says after every event what its front end must do next: arm its one timer for so many
// milliseconds, or nothing (the exchange is idle). The front end reports the timer's expiry and
// the answers that arrive; frames are handled in between as always. No clock, no thread, no Qt:
// the program drives it with a timer of its event loop, a test with a hand-turned clock.
//
// The waits are those of the walk (ParameterWalk.h):
// - a pause of n ms before a step; none at all for 0 ms;
// - after a request that is answered, polls of kParameterPollMs until no answer is outstanding;
//   after kParameterMaxPolls polls without one, one outstanding answer is written off; an answer
//   ends the wait as soon as the event that brought it has been handled (Check()), so that
//   whatever the answer's receiver sent in reply goes out first and is waited for as well;
// - a wait for a condition ends when it holds (Check()) or at its deadline.

// What the front end does with its one timer next: leave it as it is, (re)arm it for `delayMs`,
// or stop it.
struct TExchangeTimer {
    enum class What { Keep, Arm, Stop };
    What what = What::Keep;
    unsigned delayMs = 0;
    static TExchangeTimer Keep() { return {}; }
    static TExchangeTimer Arm(unsigned milliseconds) { return {What::Arm, milliseconds}; }
    static TExchangeTimer Stop() { return {What::Stop, 0}; }
    bool operator==(const TExchangeTimer&) const = default;
};

class TConfigExchange {
public:
    using Action = std::function<void()>;
    using Condition = std::function<bool()>;
    // Runs when the job reaches it; it may queue further steps, which come next.
    using Continuation = std::function<void(TConfigExchange&)>;
    // The end of a job: true when it ran to its end, false when it was aborted.
    using Completion = std::function<void(bool completed)>;

    explicit TConfigExchange(TParameterSender& sender) : sender_(sender) {}
    TConfigExchange(const TConfigExchange&) = delete;
    TConfigExchange& operator=(const TConfigExchange&) = delete;

    // --- Jobs -----------------------------------------------------------------------------------
    // A job is a run of steps queued with the calls below between Begin() and Start(). One job at
    // a time: Begin() refuses (false) while one runs, and whatever would start a second one finds
    // Running() true.
    bool Begin();
    void Pause(unsigned milliseconds);
    // A request that is answered (counted = true) or not; the wait follows it.
    void Request(Action send, bool counted);
    // A frame that nothing answers, and no wait.
    void Send(Action send);
    // Waits until the condition holds, at most milliseconds.
    void Await(Condition condition, unsigned milliseconds);
    // The walk's requests with their pauses, one after the other. A read walk stops before its
    // next step once Stopping() is true.
    void WalkReads(std::span<const TParameterStep> steps);
    void WalkWrites(std::span<const TParameterStep> steps, TParameterSource source);
    void Then(Continuation continuation);
    // Runs the job's first steps; the completion comes when the queue is empty or on Abort().
    TExchangeTimer Start(Completion done = {});
    bool Running() const { return running_; }

    // --- Events ---------------------------------------------------------------------------------
    // The timer expired.
    TExchangeTimer OnTimer();
    // An awaited event may have come (an answer was counted down, a block arrived): looked at
    // once the event has been handled.
    TExchangeTimer Check();

    // Answers outstanding, also of requests outside a job (a value asked for again).
    int Pending() const { return pending_; }
    // A request sent outside the job's steps: its answer is outstanding from now on, and when no
    // job waits for it, the exchange waits alone (timer) so that it can be written off.
    TExchangeTimer Expect();
    void Answered() {
        if (pending_ > 0)
            --pending_;
    }

    // The adapter is gone: the running job ends at once (completion false), outstanding answers
    // are forgotten, and the timer goes off.
    void Abort();
    // Whoever started the job is gone: it ends now, nothing more is sent, and its completion does
    // not run.
    void Drop();
    // The program ends and its event loop with it: the job's remaining steps run now, without
    // waiting for answers or conditions; a read walk stops, a write walk sends what is left with
    // its pauses slept plainly (sleep). Completion false.
    void FinishWithoutWaiting(const std::function<void(unsigned)>& sleep);

    // Whether the job should stop early (the program is ending, the adapter is gone).
    std::function<bool()> stopping = [] { return false; };

private:
    struct TStep {
        enum class Kind { Pause, Request, Send, Await, Walk, Write, Then };
        Kind kind = Kind::Pause;
        unsigned milliseconds = 0;
        Action send;
        bool counted = false;
        Condition condition;
        Continuation continuation;
        // A walk: its steps from `next` on; reads, or writes with the values from `source`.
        std::span<const TParameterStep> walk;
        std::size_t next = 0;
        TParameterSource source;
        // A write request: the parameter whose value the source hands out when it is sent.
        std::uint16_t id = 0;
    };
    enum class TState { Idle, Pausing, Answers, Condition };

    void Queue(TStep step);
    TExchangeTimer Advance();
    // The steps from the front of the queue on; sleep given: all of them, without waiting.
    TExchangeTimer Run(const std::function<void(unsigned)>* sleep);
    TExchangeTimer WaitForAnswers();
    bool StopsEarly() const { return stopping && stopping(); }
    void Finish(bool completed);
    // The next request of a walk step as a request of its own; false when the walk is over.
    bool ExpandWalk(TStep& walk);
    // A write request with the value its source hands out now; false when there is none.
    bool SendWrite(TStep& step);
    // Runs a continuation; what it queues comes next.
    void Continue(TStep& step);

    TParameterSender& sender_;
    std::deque<TStep> steps_;
    // Steps queued by a running continuation go before the rest.
    std::vector<TStep>* inserting_ = nullptr;
    TState state_ = TState::Idle;
    bool running_ = false;
    bool building_ = false;
    int pending_ = 0;
    int polls_ = 0;
    Condition condition_;
    Completion done_;
};

#endif
