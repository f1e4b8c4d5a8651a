#ifndef TESSARLINK_APP_TERMINATIONSIGNALS_H
#define TESSARLINK_APP_TERMINATIONSIGNALS_H

#include <functional>

// SIGTERM, SIGINT and SIGHUP (log-out, shutdown, Ctrl+C in a terminal) reach the program as a
// call of handler in the GUI thread, so that it can end the orderly way: the signal handler only
// writes the signal's number into a socket pair that the GUI thread watches. A second signal
// while the first is handled is ignored. Call once, after the application exists. On Windows,
// where there are no such signals, the end of the session (log-off, shutdown) calls handler
// with 0 instead, once.
void InstallTerminationSignals(std::function<void(int signal)> handler);

#endif
