#include "cli/CliMain.h"
#include "cli/TCliSession.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

int main(int argc, char* argv[]) {
    // Before any thread starts: the signals are taken by a thread of their own.
    InstallCliInterrupts();
#ifndef _WIN32
    // A reader that went away is a failed write to be reported, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = RunCli(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);

    // Data that never reached its reader (a full disk, a closed pipe) is no success.
    errno = 0;
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (failed) {
        const int error = errno;
        std::cerr << "tessarlink-cli: cannot write the output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
        if (code == kExitDone)
            code = kExitNoAdapter;
    }
    if (const int signal = CliInterruptSignal(); signal != 0)
        code = 128 + signal;
    return code;
}
