// Where the companion's ending signals come in. Kept apart from the session: the Windows
// headers declare names that clash with the protocol's.
#include "cli/CliInterrupts.h"

#include <csignal>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <thread>
#endif

namespace {

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestCliInterrupt(SIGINT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        RequestCliInterrupt(event == CTRL_CLOSE_EVENT ? kCliHangUp : SIGTERM);
        // Returning would end the process at once; the main thread's exit ends it instead,
        // after the session is closed (Windows allows a few seconds).
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}
#endif

} // namespace

void InstallCliInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    // No handler at all: the signals stay blocked in every thread (the reader inherits the mask)
    // and one thread takes them with sigwait, where anything may be done.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return;
    std::thread([signals] {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) == 0)
                RequestCliInterrupt(signal);
        }
    }).detach();
#endif
}
