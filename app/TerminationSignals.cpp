#include "app/TerminationSignals.h"

#ifdef _WIN32

#include <QGuiApplication>
#include <QSessionManager>

// Windows asks every program before a log-off or shutdown (WM_QUERYENDSESSION), which Qt passes
// on as a request to commit data; once it has asked, it may end the process at any moment. So
// the program ends right then, the orderly way, as it would on closing its window.
void InstallTerminationSignals(std::function<void(int)> handler) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QObject::connect(
        app, &QGuiApplication::commitDataRequest, app,
        [handler = std::move(handler), ending = false](QSessionManager&) mutable {
            if (ending)
                return;
            ending = true;
            handler(0);
        },
        Qt::DirectConnection);
}

#else

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int signal) {
    // Only what is safe in a signal handler: one write, errno kept.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[0], &number, 1);
    errno = saved;
}

} // namespace

void InstallTerminationSignals(std::function<void(int)> handler) {
    if (signalPipe[0] >= 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        std::perror("socketpair");
        return;
    }
    // Owned by the application, so it goes with it at the end.
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, handler = std::move(handler)] {
                         unsigned char number = 0;
                         if (read(signalPipe[1], &number, 1) != 1)
                             return;
                         // The program is on its way out; further signals change nothing.
                         notifier->setEnabled(false);
                         handler(number);
                     });
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

#endif
