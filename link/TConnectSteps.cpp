/*
 * Implements the start-up rules as a state machine: each public call checks phase_, moves it on
 * and builds the next TConnectStep through the shared builders Probe, Found, AskRetry, Ask and
 * End. Causes from failed Done calls gather in causes_ and are copied into each question or end
 * step. They are cleared at every fresh pass and when a higher port is chosen.
 */
#include "link/TConnectSteps.h"

#include <utility>

TConnectSteps::TConnectSteps(std::vector<std::string> commandLine) : commandLine_(std::move(commandLine)) {}

bool TConnectSteps::IsPortArgument(const std::string& argument) {
    // rfind(prefix, 0) only matches at position 0, so this is a case-sensitive prefix test: "COM7"
    // and "/dev/ttyUSB0" match, "com7" does not.
    const auto startsWith = [&argument](const char* prefix) { return argument.rfind(prefix, 0) == 0; };
    return startsWith("COM") || startsWith("\\\\.\\COM") || startsWith("/dev/");
}

TConnectStep TConnectSteps::Start() {
    // End leaves phase_ at Ended, so a second Start, and every later call, also returns Terminate.
    if (phase_ != TPhase::Idle)
        return End(TConnectAction::Terminate);
    causes_.clear();
    // Two arguments or more are no port: the search runs as without any.
    if (commandLine_.size() == 2 && IsPortArgument(commandLine_[1])) {
        phase_ = TPhase::CommandLine;
        TConnectStep step;
        step.action = TConnectAction::OpenDirect;
        step.port = commandLine_[1];
        step.origin = TPortOrigin::CommandLine;
        return step;
    }
    return Probe("COM1", TPhase::Com1);
}

// Each phase decides what a failure leads to: the command-line port ends with ShowOpenFailed, COM1
// leads to COM2, COM2 leads to the higher-port question, and a chosen port leads to the retry
// question. Done in any other phase returns Terminate.
TConnectStep TConnectSteps::Done(bool found, const std::string& cause) {
    switch (phase_) {
    case TPhase::CommandLine:
        if (found)
            return Found(commandLine_[1], TPortOrigin::CommandLine, true);
        NoteCause(cause);
        return End(TConnectAction::ShowOpenFailed);
    case TPhase::Com1:
        if (found)
            return Found("COM1", TPortOrigin::Probe, false);
        NoteCause(cause);
        return Probe("COM2", TPhase::Com2);
    case TPhase::Com2:
        if (found)
            return Found("COM2", TPortOrigin::Probe, false);
        NoteCause(cause);
        // HigherPortChosen and HigherPortCancelled accept only this phase.
        phase_ = TPhase::AskingPort;
        return Ask(TConnectAction::AskHigherPort);
    case TPhase::Chosen:
        if (found)
            return Found(chosenPort_, TPortOrigin::Chosen, chosenDirect_);
        NoteCause(cause);
        return AskRetry();
    default:
        return End(TConnectAction::Terminate);
    }
}

TConnectStep TConnectSteps::HigherPortChosen(const std::string& port, bool bluetoothVirtualCom) {
    if (phase_ != TPhase::AskingPort)
        return End(TConnectAction::Terminate);
    // COM1's or COM2's trouble says nothing about the port chosen now.
    causes_.clear();
    phase_ = TPhase::Chosen;
    chosenPort_ = port;
    chosenDirect_ = bluetoothVirtualCom;
    TConnectStep step;
    // A Bluetooth virtual port is opened directly instead of being searched.
    step.action = bluetoothVirtualCom ? TConnectAction::OpenDirect : TConnectAction::Search;
    step.port = port;
    step.origin = TPortOrigin::Chosen;
    return step;
}

TConnectStep TConnectSteps::HigherPortCancelled() {
    if (phase_ != TPhase::AskingPort)
        return End(TConnectAction::Terminate);
    // causes_ is kept here, so the retry question still names the COM1 and COM2 causes.
    return AskRetry();
}

TConnectStep TConnectSteps::Retry(bool retry) {
    // A refusal and a call made out of phase both end with Terminate.
    if (phase_ != TPhase::AskingRetry || !retry)
        return End(TConnectAction::Terminate);
    causes_.clear();
    return Probe("COM1", TPhase::Com1);
}

TConnectStep TConnectSteps::Probe(const std::string& port, TPhase phase) {
    phase_ = phase;
    TConnectStep step;
    step.action = TConnectAction::Search;
    step.port = port;
    step.origin = TPortOrigin::Probe;
    return step;
}

TConnectStep TConnectSteps::Found(const std::string& port, TPortOrigin origin, bool direct) {
    // End sets phase_ to Ended and copies causes_; only the port fields are filled in here.
    TConnectStep step = End(TConnectAction::OpenSession);
    step.port = port;
    step.origin = origin;
    step.direct = direct;
    return step;
}

TConnectStep TConnectSteps::AskRetry() {
    phase_ = TPhase::AskingRetry;
    return Ask(TConnectAction::AskRetry);
}

// Leaves phase_ to the caller.
TConnectStep TConnectSteps::Ask(TConnectAction action) const {
    TConnectStep step;
    step.action = action;
    step.causes = causes_;
    return step;
}

TConnectStep TConnectSteps::End(TConnectAction action) {
    phase_ = TPhase::Ended;
    TConnectStep step;
    step.action = action;
    step.causes = causes_;
    return step;
}

void TConnectSteps::NoteCause(const std::string& cause) {
    // Duplicates are found by substring search: noting "busy" twice leaves "\n\nbusy" once, and a
    // cause contained in an earlier one is not added.
    if (!cause.empty() && causes_.find(cause) == std::string::npos)
        causes_ += "\n\n" + cause;
}
