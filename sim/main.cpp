// tessarlink-sim: the simulated adapter on a pseudo-terminal, alone or with a program started on it.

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

const char kHelp[] =
    "Usage: tessarlink-sim [options] [--launch <program> [args...]]\n"
    "\n"
    "Simulates the Tessarlink adapter on a pseudo-terminal and prints\n"
    "\"Simulated adapter on <port>\" (to standard error with --launch, so that the program's\n"
    "output stays its own). Without --launch it runs until SIGINT or SIGTERM.\n"
    "\n"
    "Unplug by hand: SIGUSR1 pulls the adapter out (the program's port hangs up and is gone),\n"
    "SIGUSR2 plugs it in again under the same port name where it is free, as after power-on\n"
    "with what it stores; e.g. kill -USR1 <pid>, then kill -USR2 <pid>.\n"
    "\n"
    "  --type 1|2              adapter type (default 2)\n"
    "  --version X             version behind \"Revision \" (default 2.1, type 1: 1.61.2)\n"
    "  --identity TEXT         the whole identity text instead\n"
    "  --pnp-id ID             plug-and-play identifier, seven characters (default TVX2001)\n"
    "  --address AA-BB-CC-DD-EE-FF   local address, most significant byte first\n"
    "  --hci-address           answer Read_BD_ADDR with an HCI Command Complete event\n"
    "  --hci-inquiry           report inquiries with HCI events\n"
    "  --module-version TEXT   answer text of the module version command\n"
    "  --name TEXT             local name (configuration block and parameter)\n"
    "  --pin PIN               PIN, at most 16 bytes (default 0000)\n"
    "  --search-mode 0|1       send the service-search mode flag with this value\n"
    "  --fault F               none, wrong-id, no-paren, overlong, noise, wrong-handshake, silence,\n"
    "                          silent-after-handshake (handshake answered, then no frame at all),\n"
    "                          endless-inquiry (an inquiry's results come, its end never does)\n"
    "  --refuse ID[,ID...]     answer these parameters with status false (ids such as 0x020A)\n"
    "  --silent-param ID[,ID...]  never answer these parameters\n"
    "  --silent-params         never answer any parameter\n"
    "  --param-delay MS        answer every parameter request MS milliseconds late\n"
    "  --inquiry-delay MS      an inquiry's first results after MS milliseconds, the next ones\n"
    "                          MS/2 apart (default 100)\n"
    "  --no-devices            no devices in range (but those of later --device options)\n"
    "  --device ADDR[,ITEM...] one more device in range; items, any of:\n"
    "                            class=0xCCCCCC   class of device (default 0)\n"
    "                            scan=R/P/M       page scan repetition, period and mode (1/2/0)\n"
    "                            clock=N          clock offset\n"
    "                            name-fail[=S]    name requests fail with status S (0x04, page time-out)\n"
    "                            name-silent      name requests are never answered\n"
    "                            new-class=0xCCCCCC@N  another class from inquiry N on\n"
    "                            twice=R/P/M      reported again in each inquiry with these modes\n"
    "                            in=N[+N...]      in range for these inquiries only (1 is the first)\n"
    "                            leaves-after=N   out of range after N inquiries\n"
    "                            name-bytes=N     the name repeated to exactly N bytes\n"
    "                                             (the cut may split a character)\n"
    "                            pin=PIN          its services need authentication with PIN\n"
    "                                             (1 to 16 bytes, \\xNN for any byte)\n"
    "                            refuse-connect[=CODE]  test connections (RFCOMM, L2CAP to a\n"
    "                                             PSM other than 1) fail with CODE (0x0D)\n"
    "                            name=TEXT        the name; last, takes the rest with its commas;\n"
    "                                             \\xNN for any byte, \\\\ for a backslash\n"
    "                          e.g. --device '00-1A-7D-00-00-01,class=0x5A020C,name=M\\xC3\\xBCller'\n"
    "  --names 2006|hci|2004   names by 2006 (default), by HCI events, or by 2004 behind each\n"
    "                          inquiry result (then name requests by 2006)\n"
    "  --responses-per-event N inquiry responses in one HCI event, 1 to 18 (default 1)\n"
    "  --flood N               N more devices in range, reported back to back (up to 10000)\n"
    "  --services ADDR|all,SERVICE[,SERVICE...]  the services of a device given before (the\n"
    "                          default devices have a set each, a --device a serial port on\n"
    "                          channel 1), in record order; or ADDR,none. SERVICE, any of:\n"
    "                            serial[=SCN] dun[=SCN] lan[=SCN] fax[=SCN] headset[=SCN]\n"
    "                            gateway[=SCN] obex-ftp[=SCN] vendor[=SCN]\n"
    "                                             RFCOMM services (channels 1 to 30; by default\n"
    "                                             1, 2, 3, 4, 5, 6, 10, 11)\n"
    "                            obex-push[=SCN[/F+F...]]  object push (9) with these format\n"
    "                                             values (default 1+2+3+5; 0xFF: any)\n"
    "                            hcrp[=CTRL/DATA/NOTIFY]  printing over L2CAP with these PSMs\n"
    "                                             (default 0x1001/0x1003/0x1005)\n"
    "                          e.g. --services 00-1A-7D-DA-71-13,serial=3,obex-push=4/1+2+0xFF,hcrp\n"
    "  --sdp-fault ADDR|all,FAULT  how the device's SDP server (host-run service search over\n"
    "                          L2CAP) and the adapter-run search (20) fail for it:\n"
    "                            connect-fail[=CODE]  L2CAP connect fails (1001) with CODE\n"
    "                                             (0x04); the adapter-run search ends with it\n"
    "                            connect-silent   the L2CAP connect and the adapter-run search\n"
    "                                             are never answered\n"
    "                            error-response[=CODE]  every request gets an ErrorResponse with\n"
    "                                             CODE (0x0006); the search ends with 0x1F\n"
    "                            stale-tid[=before]  responses carry the previous transaction\n"
    "                                             id; before: such a copy, then the right one\n"
    "                            no-answer        requests are never answered, nor the search\n"
    "                            drop-after[=N]   the channel drops (1002) in place of answer\n"
    "                                             N+1 (1); the search ends with 0x08 after N\n"
    "                            many-handles[=N] N records (70), all in one search response,\n"
    "                                             past the maximum the request gives\n"
    "                            long-records[=BYTES]  descriptions of BYTES (1500, up to 3500):\n"
    "                                             attribute answers need continuation\n"
    "                            deep-nesting[=N] every ServiceClassIDList wrapped in N sequences\n"
    "                                             (1500, up to 5000)\n"
    "                            past-end         element lengths, byte and handle counts that\n"
    "                                             run past the PDU or frame they come in\n"
    "                            none\n"
    "  --record-form F         records of the adapter-run search (--search-mode 1) as compact\n"
    "                          (1024, default), whole (2005), pieces (2010, 2011..., 2012) or\n"
    "                          mixed (the three in turn)\n"
    "  --pairing ADDR[,ADDR...]  more pairings the adapter holds (by default the printer\n"
    "                          and 00-0A-3A-12-34-56)\n"
    "  --pairings N            N more pairings with generated addresses 02-F2-00-00-hh-ll\n"
    "                          (up to 1000)\n"
    "  --no-pairings           no pairings (but those of later options)\n"
    "  --pin-timeout MS        how long a PIN request waits for the reply (default 30000)\n"
    "  --pin-always            ask the PIN even when paired\n"
    "                          Authentication: a connect with the authentication flag, or a\n"
    "                          test connection to a device with pin=, asks for the PIN unless\n"
    "                          paired (the default computer's serial port: 1234; a device\n"
    "                          without pin= takes 0000); the right PIN pairs\n"
    "  --search-name           an adapter-run search that asks for the name answers it first\n"
    "                          (as --names says) ahead of the records\n"
    "  --pace                  send at the pace of a 115200 baud line\n"
    "  --log FILE              write every exchange to FILE (PINs masked)\n"
    "  --launch PROGRAM [ARGS] start PROGRAM with ARGS and the port as its last argument,\n"
    "                          wait for it and exit with its status\n"
    "  --help                  this text\n";

// The signals this program takes with sigwait; every thread blocks them.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&set, signal);
    return set;
}

// SIGUSR1 and SIGUSR2: the adapter pulled out and plugged in again, said on standard error.
void Replug(TSimAdapter& adapter, int signal) {
    if (signal == SIGUSR1) {
        if (!adapter.Plugged())
            return;
        adapter.Unplug();
        std::fprintf(stderr, "Simulated adapter unplugged from %s\n", adapter.PortName().c_str());
        return;
    }
    if (adapter.Plugged())
        return;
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

int RunProgram(TSimAdapter& adapter, const std::vector<std::string>& command, const sigset_t& oldMask) {
    const std::string port = adapter.PortName();
    std::vector<std::string> args = command;
    args.push_back(port);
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
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "tessarlink-sim: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }

    const sigset_t waitSet = HandledSignals();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
        }
        int signal = 0;
        sigwait(&waitSet, &signal);
        if (signal == SIGINT || signal == SIGTERM)
            kill(child, SIGTERM); // then wait for it to end
        else if (signal == SIGUSR1 || signal == SIGUSR2)
            Replug(adapter, signal);
    }
}

} // namespace

int main(int argc, char** argv) {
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
    if (std::find(options.begin(), options.end(), "--help") != options.end() ||
        std::find(options.begin(), options.end(), "-h") != options.end()) {
        std::fputs(kHelp, stdout);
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
    adapter.Stop();
    return result;
}
