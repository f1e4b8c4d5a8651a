#ifndef TESSARLINK_LINK_TCONNECTSTEPS_H
#define TESSARLINK_LINK_TCONNECTSTEPS_H

#include <string>
#include <vector>

// What the start-up does next. Search and OpenDirect run in the background and are answered
// with Done(); AskHigherPort and AskRetry are questions to the user, answered with
// HigherPortChosen()/HigherPortCancelled() and Retry(); ShowOpenFailed is a box after which the
// program ends; OpenSession and Terminate end the start-up.
enum class TConnectAction {
    Search,
    OpenDirect,
    AskHigherPort,
    AskRetry,
    ShowOpenFailed,
    OpenSession,
    Terminate
};

// Where the port of a step came from.
enum class TPortOrigin {
    CommandLine, // the program's one argument, opened directly
    Probe,       // COM1 or COM2, searched of the program's own accord
    Chosen,      // picked by the user in the higher-port dialog
};

struct TConnectStep {
    TConnectAction action = TConnectAction::Terminate;
    // Search, OpenDirect, OpenSession: the port.
    std::string port;
    TPortOrigin origin = TPortOrigin::Probe;
    // OpenSession: the port was opened directly (command line or Bluetooth virtual port), so
    // a lost adapter is looked for there again the same way.
    bool direct = false;
    // AskRetry, ShowOpenFailed: why the ports just tried could not be opened, to follow the
    // "not found" text: "\n\n" and a cause for each different cause, or empty.
    std::string causes;

    // The status bar says which port is searched (not for the port named on the command line).
    bool Announced() const { return origin != TPortOrigin::CommandLine; }
};

// The rules of the start-up, without windows: a port named as the one argument is opened
// directly and the program ends when that fails; otherwise COM1 and COM2 are searched in this
// order, then the user may pick another port, and when that is cancelled or fails too, the user
// may try everything again or give up. The "not found" box names the causes of the ports it
// follows: the pass's COM1 and COM2, or only the port the user picked.
//
// Every method returns the next step; a method that does not fit the last step returns
// Terminate (the caller has lost track, which must not start a search of its own).
class TConnectSteps {
public:
    // The whole command line, the program first.
    explicit TConnectSteps(std::vector<std::string> commandLine);

    TConnectStep Start();
    // The last Search or OpenDirect ended; cause: why its port could not be opened, in words
    // for the user (empty for none or for a port that is simply not there).
    TConnectStep Done(bool found, const std::string& cause);
    TConnectStep HigherPortChosen(const std::string& port, bool bluetoothVirtualCom);
    TConnectStep HigherPortCancelled();
    TConnectStep Retry(bool retry);

    // The one form of argument that names the port.
    static bool IsPortArgument(const std::string& argument);

private:
    enum class TPhase { Idle, CommandLine, Com1, Com2, AskingPort, Chosen, AskingRetry, Ended };

    TConnectStep Probe(const std::string& port, TPhase phase);
    TConnectStep Found(const std::string& port, TPortOrigin origin, bool direct);
    TConnectStep AskRetry();
    TConnectStep Ask(TConnectAction action) const;
    TConnectStep End(TConnectAction action);
    void NoteCause(const std::string& cause);

    std::vector<std::string> commandLine_;
    TPhase phase_ = TPhase::Idle;
    std::string chosenPort_;
    bool chosenDirect_ = false;
    std::string causes_;
};

#endif
