#include "core/config/ConfigExchange.h"

#include "core/config/ParameterTable.h"

#include <utility>

bool TConfigExchange::Begin() {
    if (running_ || building_)
        return false;
    building_ = true;
    steps_.clear();
    return true;
}

void TConfigExchange::Queue(TStep step) {
    if (inserting_)
        inserting_->push_back(std::move(step));
    else
        steps_.push_back(std::move(step));
}

void TConfigExchange::Pause(unsigned milliseconds) {
    TStep step;
    step.kind = TStep::Kind::Pause;
    step.milliseconds = milliseconds;
    Queue(std::move(step));
}

void TConfigExchange::Request(Action send, bool counted) {
    TStep step;
    step.kind = TStep::Kind::Request;
    step.send = std::move(send);
    step.counted = counted;
    Queue(std::move(step));
}

void TConfigExchange::Send(Action send) {
    TStep step;
    step.kind = TStep::Kind::Send;
    step.send = std::move(send);
    Queue(std::move(step));
}

void TConfigExchange::Await(Condition condition, unsigned milliseconds) {
    TStep step;
    step.kind = TStep::Kind::Await;
    step.condition = std::move(condition);
    step.milliseconds = milliseconds;
    Queue(std::move(step));
}

void TConfigExchange::WalkReads(std::span<const TParameterStep> steps) {
    TStep step;
    step.kind = TStep::Kind::Walk;
    step.walk = steps;
    Queue(std::move(step));
}

void TConfigExchange::WalkWrites(std::span<const TParameterStep> steps, TParameterSource source) {
    TStep step;
    step.kind = TStep::Kind::Walk;
    step.walk = steps;
    step.source = std::move(source);
    Queue(std::move(step));
}

void TConfigExchange::Then(Continuation continuation) {
    TStep step;
    step.kind = TStep::Kind::Then;
    step.continuation = std::move(continuation);
    Queue(std::move(step));
}

TExchangeTimer TConfigExchange::Start(Completion done) {
    if (!building_)
        return TExchangeTimer::Keep();
    building_ = false;
    running_ = true;
    done_ = std::move(done);
    return Advance();
}

bool TConfigExchange::ExpandWalk(TStep& walk) {
    if (walk.next >= walk.walk.size())
        return false;
    const bool writes = static_cast<bool>(walk.source);
    // A read stops before its next step once the program ends or the adapter is gone.
    if (!writes && StopsEarly())
        return false;
    const TParameterStep& current = walk.walk[walk.next];
    TStep pause;
    pause.kind = TStep::Kind::Pause;
    pause.milliseconds = current.pauseBeforeMs;
    TStep request;
    if (writes) {
        request.kind = TStep::Kind::Write;
        request.id = current.id;
        request.source = walk.source;
    } else {
        const std::uint16_t id = current.id;
        request.kind = TStep::Kind::Request;
        request.send = [this, id] { sender_.Get(id); };
        // The local address comes with its own message; its answer is not waited for.
        request.counted = ParameterAnswerCounted(id);
    }
    ++walk.next;
    steps_.push_front(std::move(walk));
    steps_.push_front(std::move(request));
    steps_.push_front(std::move(pause));
    return true;
}

bool TConfigExchange::SendWrite(TStep& step) {
    if (!SendParameterWrite(step.id, step.source, sender_))
        return false;
    // Answers come with a later event, never inside the send.
    ++pending_;
    return true;
}

void TConfigExchange::Continue(TStep& step) {
    std::vector<TStep> inserted;
    inserting_ = &inserted;
    step.continuation(*this);
    inserting_ = nullptr;
    for (auto it = inserted.rbegin(); it != inserted.rend(); ++it)
        steps_.push_front(std::move(*it));
}

TExchangeTimer TConfigExchange::WaitForAnswers() {
    polls_ = 0;
    // A program that is ending, or whose adapter is gone, does not wait for answers.
    if (pending_ == 0 || StopsEarly())
        return Advance();
    state_ = TState::Answers;
    return TExchangeTimer::Arm(kParameterPollMs);
}

TExchangeTimer TConfigExchange::Advance() {
    return Run(nullptr);
}

TExchangeTimer TConfigExchange::Run(const std::function<void(unsigned)>* sleep) {
    // Without a sleep the steps wait on the front end's timer; with one (the program is ending)
    // they run out now: pauses are slept, answers and conditions not waited for.
    const bool waiting = sleep == nullptr;
    state_ = TState::Idle;
    while (!steps_.empty()) {
        TStep step = std::move(steps_.front());
        steps_.pop_front();
        switch (step.kind) {
        case TStep::Kind::Pause:
            if (step.milliseconds == 0)
                break;
            if (!waiting) {
                if (*sleep)
                    (*sleep)(step.milliseconds);
                break;
            }
            state_ = TState::Pausing;
            return TExchangeTimer::Arm(step.milliseconds);
        case TStep::Kind::Request:
            if (step.counted)
                ++pending_;
            step.send();
            if (waiting)
                return WaitForAnswers();
            break;
        case TStep::Kind::Write:
            if (SendWrite(step) && waiting)
                return WaitForAnswers();
            break;
        case TStep::Kind::Send:
            step.send();
            break;
        case TStep::Kind::Await:
            if (!waiting || step.condition() || StopsEarly())
                break;
            state_ = TState::Condition;
            condition_ = std::move(step.condition);
            return TExchangeTimer::Arm(step.milliseconds);
        case TStep::Kind::Walk:
            ExpandWalk(step);
            break;
        case TStep::Kind::Then:
            Continue(step);
            break;
        }
    }
    Finish(waiting);
    // A completion that began the next job has armed the timer for it.
    return running_ ? TExchangeTimer::Keep() : TExchangeTimer::Stop();
}

void TConfigExchange::Finish(bool completed) {
    state_ = TState::Idle;
    condition_ = {};
    steps_.clear();
    if (!running_)
        return;
    running_ = false;
    // The completion may begin the next job.
    if (Completion done = std::exchange(done_, {}))
        done(completed);
}

TExchangeTimer TConfigExchange::OnTimer() {
    switch (state_) {
    case TState::Idle:
        return TExchangeTimer::Stop();
    case TState::Pausing:
        return Advance();
    case TState::Condition:
        return Advance(); // the deadline: the steps after it look at what arrived
    case TState::Answers:
        if (pending_ == 0 || StopsEarly())
            return Advance();
        if (++polls_ > kParameterMaxPolls) {
            --pending_; // no answer: written off
            return Advance();
        }
        return TExchangeTimer::Arm(kParameterPollMs);
    }
    return TExchangeTimer::Keep();
}

TExchangeTimer TConfigExchange::Check() {
    switch (state_) {
    case TState::Answers:
        if (pending_ == 0)
            return Advance();
        // Another answer is still outstanding: a fresh poll, not counted as one without answer.
        return TExchangeTimer::Arm(kParameterPollMs);
    case TState::Condition:
        if (condition_ && condition_())
            return Advance();
        return TExchangeTimer::Keep();
    case TState::Idle:
    case TState::Pausing:
        break;
    }
    return TExchangeTimer::Keep();
}

TExchangeTimer TConfigExchange::Expect() {
    ++pending_;
    if (state_ != TState::Idle || running_)
        return TExchangeTimer::Keep(); // the job's next wait covers it
    // Nothing waits: the exchange does, alone, so that a missing answer is written off.
    polls_ = 0;
    state_ = TState::Answers;
    return TExchangeTimer::Arm(kParameterPollMs);
}

void TConfigExchange::Abort() {
    pending_ = 0;
    building_ = false;
    Finish(false);
}

void TConfigExchange::Drop() {
    done_ = {};
    building_ = false;
    Finish(false);
}

void TConfigExchange::FinishWithoutWaiting(const std::function<void(unsigned)>& sleep) {
    building_ = false;
    if (running_)
        Run(&sleep);
    else
        Finish(false);
}
