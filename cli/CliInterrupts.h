#ifndef TESSARLINK_CLI_CLIINTERRUPTS_H
#define TESSARLINK_CLI_CLIINTERRUPTS_H

#include <csignal>

#ifdef _WIN32
constexpr int kCliHangUp = 1; // what POSIX numbers it: the exit code stays 129
#else
constexpr int kCliHangUp = SIGHUP;
#endif

// Signals that end the companion's work: SIGINT, SIGTERM and SIGHUP; on Windows Ctrl+C and
// Ctrl+Break (as SIGINT), closing the console (as SIGHUP), log-off and shut-down (as SIGTERM).
// The first one wakes the session's waits at once; the request on the line is finished, no new
// one goes out, the configuration session is closed and the session says on the error stream
// how far it got. Later signals change nothing. Install once, first thing in main, before any
// thread starts.
void InstallCliInterrupts();
// What such a signal does (any thread); tests call it to interrupt at a chosen moment.
void RequestCliInterrupt(int signal);
// The first signal that arrived, 0 for none. The companion then exits with 128 + signal.
int CliInterruptSignal();
// Forgets the interrupt, for tests that run one command after another in one process.
void ResetCliInterrupt();

#endif
