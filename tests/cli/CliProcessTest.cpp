// The companion as its own process, as a user or a script runs it: its signals end the work the
// clean way (the request on the line finished, the configuration session closed, the state said,
// exit code 128 + signal), and output that cannot be written is no success. The simulated
// adapter runs in the test; its log shows what reached the adapter.

#include "cli/CliMain.h"
#include "cli/TCliSession.h"
#include "core/wire/TlFrames.h"
#include "link/SerialPort.h"
#include "sim/TSimAdapter.h"
#include "tests/support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::TempPath;

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The companion started with args; its standard output goes to outFd, its errors to a file.
class TCliProcess {
public:
    TCliProcess(const std::vector<std::string>& args, int outFd) : errPath_(TempPath("stderr")) {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(TESSARLINK_CLI_PROGRAM)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TESSARLINK_CLI_PROGRAM, argv.data());
        ::_exit(127);
    }
    ~TCliProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(errPath_.c_str());
    }
    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    void Signal(int signal) const { ::kill(pid_, signal); }
    // The exit code, or -1 when the process did not end by itself within the deadline.
    int Wait(std::chrono::milliseconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(5ms);
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::string Err() const { return ReadAll(errPath_); }

private:
    std::string errPath_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

std::vector<std::uint16_t> Types(const std::vector<TSimLogEntry>& frames) {
    std::vector<std::uint16_t> types;
    for (const TSimLogEntry& frame : frames)
        types.push_back(frame.type);
    return types;
}

std::size_t CountType(const std::vector<std::uint16_t>& types, std::uint16_t type) {
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
}

struct TSignalCase {
    int signal;
    const char* name;
    int code;
};

void PrintTo(const TSignalCase& c, std::ostream* os) {
    *os << c.name;
}

class CliSignals : public testing::TestWithParam<TSignalCase> {};

// Today's adapter half restored: the companion says how far it got, and the adapter's
// configuration session is closed right behind the last answered set.
TEST_P(CliSignals, ARestoreStopsAfterTheSetOnTheLineAndClosesTheSession) {
    const TSignalCase& c = GetParam();
    TSimScenario scenario = TSimScenario::Default();
    scenario.parameterDelay = 100ms; // time enough to be interrupted in the middle
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    const std::string backup = TempPath("backup.ini");
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"--port", sim.PortName(), "backup", backup}, out, err, false), kExitDone) << err.str();
    const std::size_t setsBefore = CountType(Types(sim.FramesToAdapter()), TL_PARAMETER_SET);
    const std::size_t closesBefore = CountType(Types(sim.FramesToAdapter()), TL_CLOSE_CONFIG_SESSION);

    TCliProcess cli({"--port", sim.PortName(), "restore", backup}, STDOUT_FILENO);
    ASSERT_TRUE(sim.WaitForFrame(TL_PARAMETER_SET, 20s, setsBefore + 5));
    cli.Signal(c.signal);
    EXPECT_EQ(cli.Wait(), c.code) << cli.Err();
    std::remove(backup.c_str());
    // The adapter reads on its own thread: the close may still be on its way.
    EXPECT_TRUE(sim.WaitForFrame(TL_CLOSE_CONFIG_SESSION, 5s, closesBefore + 1));

    const std::vector<std::uint16_t> types = Types(sim.FramesToAdapter());
    const std::size_t sets = CountType(types, TL_PARAMETER_SET) - setsBefore;
    ASSERT_EQ(CountType(types, TL_CLOSE_CONFIG_SESSION), closesBefore + 1);
    EXPECT_EQ(types.back(), TL_CLOSE_CONFIG_SESSION);
    EXPECT_TRUE(sim.SessionClosed());
    // The last set was answered before the close: nothing was left on the line.
    EXPECT_EQ(sim.FramesFromAdapter().back().type, TL_EV_PARAMETER_SET_CONFIRM);

    std::smatch match;
    const std::string text = cli.Err();
    ASSERT_TRUE(std::regex_search(text, match,
                                  std::regex(std::string("tessarlink-cli: interrupted by ") + c.name +
                                             " after writing ([0-9]+) of ([0-9]+) settings; .*run restore "
                                             "again\\. The adapter's configuration session is closed\\.\n$")))
        << text;
    EXPECT_EQ(std::stoul(match[1]), sets) << text;
    EXPECT_GT(std::stoul(match[2]), sets) << text;
    EXPECT_EQ(text.find("Inquiry"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignals,
                         testing::Values(TSignalCase{SIGINT, "SIGINT", 130},
                                         TSignalCase{SIGTERM, "SIGTERM", 143},
                                         TSignalCase{SIGHUP, "SIGHUP", 129}),
                         [](const testing::TestParamInfo<TSignalCase>& info) {
                             return std::string(info.param.name);
                         });

// The name and both blocks of a type 1 adapter are one write: a signal in its middle lets it end
// whole before the session is closed, and nothing is verified any more.
TEST(CliSignalsInProcess, ABlockWriteIsFinishedWhole) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = 1;
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    const std::string backup = TempPath("backup1.ini");
    std::ostringstream out, err;
    ASSERT_EQ(RunCli({"--port", sim.PortName(), "backup", backup}, out, err, false), kExitDone) << err.str();
    err.str("");

    std::thread signal([&] {
        if (sim.WaitForFrame(TL_WRITE_CONFIG_EXT, 20s))
            RequestCliInterrupt(SIGTERM);
    });
    const int code = RunCli({"--port", sim.PortName(), "restore", backup}, out, err, false);
    signal.join();
    ResetCliInterrupt();
    std::remove(backup.c_str());

    EXPECT_EQ(code, 143);
    EXPECT_TRUE(sim.WaitForFrame(TL_CLOSE_CONFIG_SESSION, 5s, 2)); // the backup's and the restore's
    const std::vector<std::uint16_t> types = Types(sim.FramesToAdapter());
    const auto ext = std::find(types.begin(), types.end(), TL_WRITE_CONFIG_EXT);
    EXPECT_EQ(std::vector<std::uint16_t>(ext, types.end()),
              (std::vector<std::uint16_t>{TL_WRITE_CONFIG_EXT, TL_WRITE_CONFIG, TL_CLOSE_CONFIG_SESSION}));
    EXPECT_EQ(err.str(),
              "tessarlink-cli: interrupted by SIGTERM after writing the configuration, before verifying "
              "it. The adapter's configuration session is closed.\n");
}

// Interrupted while a device's SDP server keeps it waiting: the channel is closed, then the
// session, and what was found is printed.
TEST(CliSignalsScan, AScanAbandonsTheServiceQueryAndListsWhatItFound) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(TSimScenario::FromArguments({"--sdp-fault", "all,no-answer"}, scenario, error)) << error;
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    const std::string outPath = TempPath("scan.json");
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(outFd, 0);

    TCliProcess cli({"--port", sim.PortName(), "scan", "--services", "--json"}, outFd);
    ::close(outFd);
    ASSERT_TRUE(sim.WaitForFrame(TL_L2CAP_DATA, 20s));
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(), 130) << cli.Err();
    const std::string json = ReadAll(outPath);
    std::remove(outPath.c_str());
    EXPECT_TRUE(sim.WaitForFrame(TL_CLOSE_CONFIG_SESSION, 5s));

    // After the unanswered request: the channel's disconnect and the session's close, no more.
    const std::vector<std::uint16_t> types = Types(sim.FramesToAdapter());
    const auto request = std::find(types.begin(), types.end(), TL_L2CAP_DATA);
    EXPECT_EQ(std::vector<std::uint16_t>(request + 1, types.end()),
              (std::vector<std::uint16_t>{TL_L2CAP_DISCONNECT, TL_CLOSE_CONFIG_SESSION}));
    EXPECT_TRUE(sim.SessionClosed());

    EXPECT_EQ(cli.Err(),
              "tessarlink-cli: interrupted by SIGINT while asking 00-1A-7D-DA-71-13 for its services; "
              "the 3 devices found so far are listed. The adapter's configuration session is closed.\n");
    EXPECT_NE(json.find("\"name\": \"Telefon Anna\",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"services\": null,\n      \"error\": \"interrupted during the query\"\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"address\": \"00-1B-DC-0F-4C-22\",\n      \"name\": null,"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"error\": \"not asked: the scan was interrupted\"\n    }\n  ]\n}\n"),
              std::string::npos)
        << json;
}

// Output that does not reach its reader is an error, said on the error stream.
TEST(CliStreams, AFailedWriteToStandardOutputFails) {
    struct TCase {
        const char* name;
        int fd;
        const char* reason;
    };
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]); // nobody reads
    for (const TCase& c : {TCase{"full disk", full, "No space left on device"},
                           TCase{"closed pipe", pipe[1], "Broken pipe"}}) {
        SCOPED_TRACE(c.name);
        TCliProcess cli({"--help"}, c.fd);
        EXPECT_EQ(cli.Wait(), kExitNoAdapter) << cli.Err();
        EXPECT_EQ(cli.Err(), std::string("tessarlink-cli: cannot write the output: ") + c.reason + "\n");
    }
    ::close(full);
    ::close(pipe[1]);
}

// A backup to standard output that cannot be written fails as any output does (not as refused
// input: the command line was right), and says what was lost.
TEST(CliStreams, ABackupToAnUnwritableStandardOutputFails) {
    TSimAdapter sim;
    ASSERT_TRUE(sim.Start());
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    TCliProcess cli({"--port", sim.PortName(), "backup", "-"}, full);
    EXPECT_EQ(cli.Wait(), kExitNoAdapter) << cli.Err();
    EXPECT_NE(cli.Err().find("tessarlink-cli: cannot write the backup to standard output\n"),
              std::string::npos)
        << cli.Err();
    ::close(full);
}

// A port that cannot be opened: named, with the reason, in English.
TEST(CliMessages, APortThatCannotBeOpenedIsNamedWithTheReason) {
    TSimAdapter sim;
    ASSERT_TRUE(sim.Start());
    const PortHandle taken = PortOpen(sim.PortName()); // exclusively, as another program would
    ASSERT_NE(taken, kInvalidPort);
    struct TCase {
        std::string port;
        std::string message;
    };
    for (const TCase& c :
         {TCase{"/dev/tessarlink-nope", "cannot open /dev/tessarlink-nope: no such device"},
          TCase{sim.PortName(), "cannot open " + sim.PortName() + ": another program is using it."}}) {
        std::ostringstream out, err;
        EXPECT_EQ(RunCli({"--port", c.port, "show"}, out, err, false), kExitNoAdapter);
        EXPECT_EQ(err.str(), "tessarlink-cli: " + c.message + "\n");
    }
    PortClose(taken);
}

} // namespace
