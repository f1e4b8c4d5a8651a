// tessarlink-sim: the simulated adapter on a pseudo-terminal, alone or with a program started on it.

#include "sim/SimOptions.h"
#include "sim/TSimAdapter.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What --help says before the options' lines (SimOptionsHelp).
const char kUsage[] =
    "Usage: tessarlink-sim [options] [--launch <program> [args...]]\n"
    "\n"
    "Simulates the Tessarlink adapter on a pseudo-terminal and prints\n"
    "\"Simulated adapter on <port>\" (to standard error with --launch, so that the program's\n"
    "output stays its own). Without --launch it runs until SIGINT or SIGTERM.\n"
    "\n"
    "Unplug by hand: SIGUSR1 pulls the adapter out (the program's port hangs up and is gone),\n"
    "SIGUSR2 plugs it in again under the same port name where it is free, as after power-on\n"
    "with what it stores; e.g. kill -USR1 <pid>, then kill -USR2 <pid>.\n"
    "\n";

// The signals this program takes with sigwait; every thread blocks them.
sigset_t HandledSignals() {
    // The set is built afresh on each call. main uses it both to block these signals and as its
    // sigwait set, and RunProgram builds its own copy for the same wait, so a signal added here is
    // blocked and awaited in both places.
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&set, signal);
    return set;
}

// SIGUSR1 and SIGUSR2: the adapter pulled out and plugged in again, said on standard error.
void Replug(TSimAdapter& adapter, int signal) {
    // SIGUSR1 while already unplugged and SIGUSR2 while already plugged return at once, so
    // repeated signals change nothing and print nothing.
    if (signal == SIGUSR1) {
        if (!adapter.Plugged())
            return;
        adapter.Unplug();
        std::fprintf(stderr, "Simulated adapter unplugged from %s\n", adapter.PortName().c_str());
        return;
    }
    if (adapter.Plugged())
        return;
    // The name is read before Replug because the adapter may come back under another port when the
    // old name is taken; comparing the two afterwards picks the message.
    const std::string before = adapter.PortName();
    std::string error;
    if (!adapter.Replug(&error)) {
        std::fprintf(stderr, "tessarlink-sim: cannot plug in again: %s\n", error.c_str());
        return;
    }
    if (adapter.PortName() == before)
        std::fprintf(stderr, "Simulated adapter plugged in again on %s\n", adapter.PortName().c_str());
    else
        std::fprintf(stderr, "Simulated adapter plugged in again on %s (%s is taken)\n",
                     adapter.PortName().c_str(), before.c_str());
}

// Starts the command with the port appended as its last argument, e.g. {"prog", "-v"} runs prog -v
// <port>. It returns what a shell would give: the child's exit code, 128 plus the signal number if
// a signal ended it (SIGTERM gives 143), otherwise 1.
int RunProgram(TSimAdapter& adapter, const std::vector<std::string>& command, const sigset_t& oldMask) {
    const std::string port = adapter.PortName();
    std::vector<std::string> args = command;
    args.push_back(port);
    // The char pointers point into args, which is not changed after this loop, so they stay valid
    // through execvp.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "tessarlink-sim: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        // The child restores the mask main had before it blocked the handled signals. A blocked
        // mask survives execvp, so without this the launched program would start with SIGINT and
        // SIGTERM blocked.
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. 127 is the shell's code for a command that cannot be
        // run, and _exit skips the exit handlers and stdio buffers the child copied from the
        // parent.
        std::fprintf(stderr, "tessarlink-sim: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }

    const sigset_t waitSet = HandledSignals();
    for (;;) {
        int status = 0;
        // The child is checked before each sigwait. SIGCHLD is in the wait set, so a child ending
        // wakes the sigwait and the next pass collects it. Checking first also catches a child
        // that ended before the first wait.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
        }
        int signal = 0;
        // SIGINT and SIGTERM are passed on as SIGTERM, and the loop goes on until the child has
        // ended, so the simulated port outlives the program using it.
        sigwait(&waitSet, &signal);
        if (signal == SIGINT || signal == SIGTERM)
            kill(child, SIGTERM); // then wait for it to end
        else if (signal == SIGUSR1 || signal == SIGUSR2)
            Replug(adapter, signal);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Everything after the first --launch belongs to the program. For example, "-x --launch prog
    // --launch y" gives the command prog --launch y.
    std::vector<std::string> options(argv + 1, argv + argc);
    std::vector<std::string> command;
    const auto launch = std::find(options.begin(), options.end(), "--launch");
    const bool launching = launch != options.end();
    if (launching) {
        command.assign(launch + 1, options.end());
        options.erase(launch, options.end());
        if (command.empty()) {
            std::fprintf(stderr, "tessarlink-sim: --launch needs a program\n");
            return 2;
        }
    }
    // Help is looked for only among the simulator's own options, so a --help after --launch
    // reaches the launched program.
    if (std::find(options.begin(), options.end(), "--help") != options.end() ||
        std::find(options.begin(), options.end(), "-h") != options.end()) {
        std::fputs(kUsage, stdout);
        std::fputs(SimOptionsHelp().c_str(), stdout);
        return 0;
    }
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    if (!TSimScenario::FromArguments(options, scenario, error)) {
        std::fprintf(stderr, "tessarlink-sim: %s (see --help)\n", error.c_str());
        return 2;
    }

    // Signals are taken with sigwait; block them before the adapter's thread exists.
    const sigset_t mask = HandledSignals();
    sigset_t oldMask;
    // oldMask is kept so that RunProgram can hand the launched child the mask from before this
    // block.
    pthread_sigmask(SIG_BLOCK, &mask, &oldMask);

    TSimAdapter adapter(scenario);
    if (!adapter.Start(&error)) {
        std::fprintf(stderr, "tessarlink-sim: %s\n", error.c_str());
        return 1;
    }
    // With a program started on the port, standard output is that program's alone.
    std::FILE* const say = launching ? stderr : stdout;
    std::fprintf(say, "Simulated adapter on %s\n", adapter.PortName().c_str());
    std::fflush(say);

    int result = 0;
    if (launching) {
        result = RunProgram(adapter, command, oldMask);
    } else {
        for (;;) {
            int signal = 0;
            sigwait(&mask, &signal);
            if (signal == SIGINT || signal == SIGTERM)
                break;
            if (signal == SIGUSR1 || signal == SIGUSR2)
                Replug(adapter, signal);
        }
    }
    // Both paths end here: result is the child's status with --launch, and 0 when a signal ended
    // the plain run.
    adapter.Stop();
    return result;
}
