// The simulator as a program: what it prints where, and the unplug and return by signal that
// lets anyone try a program's recovery by hand.
#include "tests/support/SimTestSupport.h"
#include "sim/SimOptions.h"

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Runs the simulator program as a child process and checks what it prints, on which stream, with
// which exit status, and how it answers SIGUSR1 and SIGUSR2. SimProcess starts the program with
// standard output and error going into pipes. ReadUntil collects that text into outText and
// errText, which the tests then search, and Port takes the port name from the adapter's
// announcement line. Wait reaps the child and marks it gone, so the destructor sends SIGTERM only
// to a child that has not yet been reaped. Handshake and WaitUntil let a test reopen the port
// after a replug and confirm the adapter answers there.
extern char** environ;

namespace simtest {
namespace {

using namespace std::chrono_literals;

// tessarlink-sim as a child process with its standard output and error in pipes.
class SimProcess {
public:
    // If either pipe cannot be made, the constructor returns with pid_ still -1, so Running
    // reports false and the test stops at its ASSERT.
    explicit SimProcess(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipes are close-on-exec, but the copies dup2 places on descriptors 1 and 2 are not,
        // so these two copies are the only pipe ends the child keeps.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The program path is argv[0] and is also the path posix_spawn runs, since posix_spawn
        // does no PATH search.
        std::vector<std::string> args{TESSARLINK_SIM_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // data() yields the writable char* that argv needs; args must stay alive until posix_spawn
        // has returned.
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write ends so that read returns 0 once the child and anything it
        // launched have closed theirs; without this, Finish could only ever end by timeout.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            // A child still running when the test ends is stopped and reaped here, so no process
            // outlives the test.
            kill(pid_, SIGTERM);
            Wait();
        }
        for (int fd : {out_, err_})
            if (fd >= 0)
                close(fd);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    void Signal(int signal) const { kill(pid_, signal); }
    // The exit status; the process is gone afterwards.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Follows the shell convention: a normal exit gives its code, and a death by signal gives
        // 128 plus the signal number, e.g. 143 for SIGTERM.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Waits for the end and takes what both streams still hold.
    int Finish() {
        const int status = Wait();
        // Output never holds a NUL byte, so each call reads until its stream ends or the 5 s
        // default passes; the false result is expected and ignored.
        ReadUntil(false, std::string(1, '\0'));
        ReadUntil(true, std::string(1, '\0'));
        return status;
    }
    // Reads standard output or error until the text holds `wanted` (or the stream ends).
    bool ReadUntil(bool error, const std::string& wanted, std::chrono::milliseconds timeout = 5s) {
        // Text from earlier calls is kept, so a wanted string that has already arrived returns
        // true at once without reading.
        std::string& text = error ? errText : outText;
        const int fd = error ? err_ : out_;
        const auto deadline = Clock::now() + timeout;
        while (text.find(wanted) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLIN, 0};
            // Polls for at most the time left before the deadline; a timeout or poll error ends
            // the wait with false.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // n == 0 is the end of the stream (every writer closed), n < 0 a read error; both end
            // the wait.
            if (n <= 0)
                return false;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The port of the "Simulated adapter on <port>" line, once it has come.
    std::string Port(bool error) {
        const std::string prefix = "Simulated adapter on ";
        // Waits only for the first newline. For "Simulated adapter on /dev/pts/7\n" the text
        // between the prefix and the newline gives "/dev/pts/7"; without the prefix the result is
        // empty.
        if (!ReadUntil(error, "\n"))
            return {};
        const std::string& text = error ? errText : outText;
        const std::size_t at = text.find(prefix);
        if (at == std::string::npos)
            return {};
        const std::size_t end = text.find('\n', at);
        return text.substr(at + prefix.size(), end - at - prefix.size());
    }

    std::string outText;
    std::string errText;

private:
    // -1 means no child was started or it has already been reaped.
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// stat follows links, so this tells whether the port path currently names something.
bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Checks the condition every 10 ms and returns false only when it is still false after the
// deadline.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The ASSERTs here end only this helper, not the calling test.
void Handshake(Port& port) {
    ASSERT_TRUE(port.IsOpen());
    port.Write(ToBytes(kSimHandshakeRequest));
    ASSERT_TRUE(port.ReadCount(kSimHandshakeLength));
    EXPECT_EQ(ToText(port.Take(kSimHandshakeLength)), kSimHandshakeAnswer);
}

// Reading until "--help" appears before Wait means the help text is already in outText when it is
// searched for the two signal names.
TEST(SimProgramTest, HelpSaysHowToUnplugByHand) {
    SimProcess sim({"--help"});
    ASSERT_TRUE(sim.Running());
    sim.ReadUntil(false, "--help");
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_NE(sim.outText.find("SIGUSR1"), std::string::npos);
    EXPECT_NE(sim.outText.find("SIGUSR2"), std::string::npos);
}

// --help lists the options of the table in its order, each with its value's form and explanation,
// and no other.
TEST(SimProgramTest, HelpListsTheOptionsOfTheTable) {
    SimProcess sim({"--help"});
    ASSERT_TRUE(sim.Running());
    EXPECT_EQ(sim.Finish(), 0);
    std::vector<std::string> listed;
    std::istringstream lines(sim.outText);
    // Lines that start with two spaces and a dash are option lines; the name runs from column 2 to
    // the next space, e.g. "  --type N ..." gives "--type".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  -", 0) == 0)
            listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    std::vector<std::string> names;
    for (const TSimOption& option : SimOptions()) {
        names.push_back(option.name);
        std::string start = std::string("  ") + option.name;
        if (option.argument)
            start += std::string(" ") + option.argument;
        // The leading newline pins the match to a line start, and the trailing space stops "--pin"
        // from matching a longer name such as "--pin-timeout".
        const std::size_t at = sim.outText.find("\n" + start + " ");
        ASSERT_NE(at, std::string::npos) << start;
        const std::string line = sim.outText.substr(at + 1, sim.outText.find('\n', at + 1) - at - 1);
        const std::string help = option.help;
        // Only the first line of a multi-line help text has to close the option's line.
        EXPECT_TRUE(line.ends_with(" " + help.substr(0, help.find('\n')))) << line;
    }
    // Compares order and membership together: an option missing from the table or listed twice
    // fails here.
    EXPECT_EQ(listed, names);
}

// Command lines the options refuse: each says why, and leaves the devices, the refused parameters
// and the pairings as they were.
TEST(SimProgramTest, RefusedArgumentsSayWhyAndChangeNothing) {
    const std::vector<std::vector<std::string>> refused{
        // A missing value, an unknown option.
        {"--type"},
        {"--pin"},
        {"--device"},
        {"--pairing"},
        {"--unknown"},
        // The adapter.
        {"--type", "3"},
        {"--address", "00-1A-7D-DA-71"},
        {"--address", "00:1A:7D:DA:71:13"},
        {"--pnp-id", "TVX20"},
        {"--fault", "loud"},
        {"--search-mode", "2"},
        // Parameters and the configuration.
        {"--pin", "12345678901234567"},
        {"--refuse", ""},
        {"--refuse", "0x1G"},
        {"--refuse", "1,,2"},
        {"--refuse", "0x10000"},
        {"--refuse", "1,"},
        {"--silent-param", "-1"},
        {"--param-delay", "-1"},
        {"--param-delay", "60001"},
        {"--param-delay", "1s"},
        {"--inquiry-delay", "1"},
        {"--inquiry-delay", "10001"},
        // Devices in range, inquiries and names.
        {"--device", "00-1A-7D-00-00"},
        {"--device", "00-1A-7D-00-00-01,colour=red"},
        {"--device", "00-1A-7D-00-00-01,class=0x1000000"},
        {"--device", "00-1A-7D-00-00-01,scan=1/2"},
        {"--device", "00-1A-7D-00-00-01,scan=1/2/0/3"},
        {"--device", "00-1A-7D-00-00-01,name-fail=0"},
        {"--device", "00-1A-7D-00-00-01,name-silent=1"},
        {"--device", "00-1A-7D-00-00-01,new-class=0x200404"},
        {"--device", "00-1A-7D-00-00-01,new-class=0x200404@0"},
        {"--device", "00-1A-7D-00-00-01,in="},
        {"--device", "00-1A-7D-00-00-01,in=1++2"},
        {"--device", "00-1A-7D-00-00-01,leaves-after=0"},
        {"--device", "00-1A-7D-00-00-01,name-bytes=4042"},
        {"--device", "00-1A-7D-00-00-01,name=\\x4"},
        {"--device", "00-1A-7D-00-00-01,name=a\\qb"},
        {"--names", "2005"},
        {"--responses-per-event", "0"},
        {"--responses-per-event", "19"},
        {"--flood", "10001"},
        {"--flood", "-1"},
        {"--names", "2004", "--hci-inquiry"},
        // Services and SDP servers.
        {"--services", "00-1A-7D-00-00-09,serial"},
        {"--services", "00-1A-7D-DA-71-13"},
        {"--services", "00-1A-7D-DA-71-13,modem"},
        {"--services", "00-1A-7D-DA-71-13,serial=0"},
        {"--services", "00-1A-7D-DA-71-13,serial=31"},
        {"--services", "00-1A-7D-DA-71-13,serial=3/1"},
        {"--services", "00-1A-7D-DA-71-13,obex-push=4/1+0x100"},
        {"--services", "00-1A-7D-DA-71-13,hcrp=0x1001/0x1003"},
        {"--services", "00-1A-7D-DA-71-13,none,serial"},
        {"--sdp-fault", "00-1A-7D-DA-71-13"},
        {"--sdp-fault", "00-1A-7D-DA-71-13,lost"},
        {"--sdp-fault", "00-1A-7D-DA-71-13,no-answer=1"},
        {"--sdp-fault", "00-1A-7D-DA-71-13,connect-fail=0"},
        {"--sdp-fault", "00-1A-7D-DA-71-13,long-records=3501"},
        {"--sdp-fault", "00-1A-7D-DA-71-13,stale-tid=after"},
        {"--sdp-fault", "some,no-answer"},
        {"--sdp-fault", "all,deep-nesting=5001"},
        {"--sdp-fault", "all,deep-nesting=0"},
        {"--sdp-fault", "all,past-end=1"},
        {"--record-form", "2005"},
        // Pairings and authentication.
        {"--pairing", "00-1A-7D-DA-71-13,"},
        {"--pairing", "00:1A:7D:DA:71:13"},
        {"--pairings", "1001"},
        {"--pairings", "-1"},
        {"--pin-timeout", "0"},
        {"--pin-timeout", "600001"},
        {"--device", "00-1A-7D-00-00-01,pin="},
        {"--device", "00-1A-7D-00-00-01,pin=12345678901234567"},
        {"--device", "00-1A-7D-00-00-01,pin=12\\x0034"},
        {"--device", "00-1A-7D-00-00-01,refuse-connect=0"},
        {"--device", "00-1A-7D-00-00-01,refuse-connect=0x10000"},
    };
    // Each case parses into a fresh default scenario, and these defaults are what it must still
    // match after the refusal.
    const TSimScenario defaults = TSimScenario::Default();
    for (const std::vector<std::string>& args : refused) {
        // The first and last argument identify the failing case in gtest's output.
        SCOPED_TRACE(args.front() + " " + args.back());
        TSimScenario scenario = TSimScenario::Default();
        std::string error;
        EXPECT_FALSE(TSimScenario::FromArguments(args, scenario, error));
        EXPECT_FALSE(error.empty());
        // The program points to --help behind every message, once.
        EXPECT_EQ(error.find("--help"), std::string::npos) << error;
        // Only the device count, refused parameters and pairings are compared against the
        // defaults.
        EXPECT_EQ(scenario.devices.size(), defaults.devices.size());
        EXPECT_EQ(scenario.refusedParameters, defaults.refusedParameters);
        EXPECT_EQ(scenario.pairings, defaults.pairings);
    }
}

// A refused command line: exit status 2, the message on standard error, nothing on standard output.
TEST(SimProgramTest, RefusedCommandLineExitsWithTwo) {
    // Each expected message is the whole of standard error, compared exactly.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--type"}, "tessarlink-sim: option --type needs a value (see --help)\n"},
        {{"--device", "00-1A-7D-00-00-01,colour=red"},
         "tessarlink-sim: --device: unknown item \"colour=red\" (see --help)\n"},
        {{"--type", "1", "--launch"}, "tessarlink-sim: --launch needs a program\n"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        ASSERT_TRUE(sim.Running());
        // The message is streamed so that a wrong exit status shows which case it came from.
        EXPECT_EQ(sim.Finish(), 2) << c.message;
        EXPECT_EQ(sim.errText, c.message);
        EXPECT_EQ(sim.outText, "");
    }
}

// A pipe from the launched program reads that program's output alone.
TEST(SimProgramTest, LaunchLeavesStandardOutputToTheProgram) {
    // "sh" becomes $0 of the -c script, so $1 is the first argument the simulator adds, which the
    // expected output shows to be the port.
    SimProcess sim({"--launch", "/bin/sh", "-c", "echo \"port=$1\"", "sh"});
    ASSERT_TRUE(sim.Running());
    // With --launch, the announcement of the port goes to standard error.
    const std::string port = sim.Port(true);
    ASSERT_FALSE(port.empty()) << sim.errText;
    // Waiting for the launched program's line before Wait ensures it is in outText.
    sim.ReadUntil(false, "\n");
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.outText, "port=" + port + "\n");
}

TEST(SimProgramTest, SignalsUnplugAndReturnUnderTheSamePort) {
    // Without --launch, the port is announced on standard output.
    SimProcess sim({});
    ASSERT_TRUE(sim.Running());
    std::string port = sim.Port(false);
    ASSERT_FALSE(port.empty()) << sim.errText;

    // Two rounds show that a port which has returned can be unplugged and return again.
    for (int round = 0; round < 2; ++round) {
        auto line = std::make_unique<Port>(port, B115200);
        Handshake(*line);
        sim.Signal(SIGUSR1);
        // SIGUSR1 must hang up the open line, report "unplugged" on standard error, and remove the
        // port path.
        EXPECT_TRUE(line->WaitForHangUp(3000ms));
        EXPECT_TRUE(sim.ReadUntil(true, "unplugged"));
        EXPECT_FALSE(Exists(port));
        line.reset(); // as a program lets go of a port that hung up
        // Clearing errText lets the next ReadUntil wait for the new replug line rather than
        // finding a newline left from the unplug message.
        sim.errText.clear();

        sim.Signal(SIGUSR2);
        ASSERT_TRUE(sim.ReadUntil(true, "\n")) << sim.errText;
        // Tests running beside this one open terminals too: one of them may have taken the
        // number in the meantime. Then the adapter must say so and come back under another name.
        const std::string taken = " (" + port + " is taken)\n";
        // When the message ends in " (<old port> is taken)\n", the new name lies between the
        // prefix and that suffix, e.g. "plugged in again on /dev/pts/9 (/dev/pts/7 is taken)\n"
        // gives "/dev/pts/9".
        if (sim.errText.size() > taken.size() &&
            sim.errText.compare(sim.errText.size() - taken.size(), taken.size(), taken) == 0) {
            const std::string prefix = "plugged in again on ";
            const std::size_t at = sim.errText.find(prefix);
            ASSERT_NE(at, std::string::npos) << sim.errText;
            port = sim.errText.substr(at + prefix.size(), sim.errText.size() - taken.size() - at - prefix.size());
        } else {
            EXPECT_NE(sim.errText.find("plugged in again on " + port + "\n"), std::string::npos) << sim.errText;
        }
        // The message may arrive before the path exists, so the test polls for it for up to 5 s.
        ASSERT_TRUE(WaitUntil([&] { return Exists(port); }));
        Port again(port, B115200);
        Handshake(again);
    }
    // Exit status 0 rather than 143 shows that the simulator handles SIGTERM itself and exits
    // normally.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
}

} // namespace
} // namespace simtest
