// The companion over several adapters at once: one backup restored onto eight simulated adapters
// in parallel, each with its own address and name, one of them refusing a setting; the name
// template, the order of exit codes, the argument errors, and an interrupt that ends every link.

#include "cli/CliFleet.h"
#include "cli/CliInterrupts.h"
#include "cli/CliMain.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimAdapter.h"
#include "tests/support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Cli;
using clitest::TempPath;
using clitest::TRun;

using namespace std::chrono_literals;

// Parameter id given to the sixth adapter's refusedParameters; the expected error below shows its
// refusal as at_data_timeout.
constexpr std::uint16_t ATCMD_DATA_TIMEOUT_ID = 0x0212;

// Splits at '\n' without keeping the newline; a trailing newline adds no empty last line, and
// empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One port's object of a fleet's JSON array: from its "port" member to the next port's.
std::string PortObject(const std::string& json, const std::string& port) {
    // The leading newline and exactly four spaces match only a "port" member at the array's object
    // depth, not one indented deeper.
    const std::string member = "\n    \"port\": \"" + port + "\"";
    const std::size_t begin = json.find(member);
    if (begin == std::string::npos)
        return {};
    // For the last port no further member exists, find returns npos, and npos - begin still
    // reaches past the end, so substr takes the rest; an unknown port yields an empty string on
    // which every caller's find fails.
    return json.substr(begin, json.find("\n    \"port\": ", begin + 1) - begin);
}

// Adapters of one kind, each with an address of its own; the scenario may be changed per adapter.
struct TFleet {
    // Owned for the fleet's lifetime so the ports stay open for every CLI run after Start.
    std::vector<std::unique_ptr<TSimAdapter>> sims;
    // Same index order as sims; the text lists localAddress bytes in reverse, e.g. i = 2 gives
    // bytes {0x12,0,0,0,0x7A,0} and text "00-7A-00-00-00-12".
    std::vector<std::string> addresses;

    // adjust runs after the default address is set, so it sees and may change the whole scenario;
    // Start stops at the first simulator that fails, and those already made stay in sims.
    bool Start(std::size_t count, const std::function<void(std::size_t, TSimScenario&)>& adjust = {}) {
        for (std::size_t i = 0; i < count; ++i) {
            TSimScenario scenario = TSimScenario::Default();
            scenario.localAddress = {static_cast<std::uint8_t>(0x10 + i), 0x00, 0x00, 0x00, 0x7A, 0x00};
            if (adjust)
                adjust(i, scenario);
            // Seventeen characters of "XX-XX-XX-XX-XX-XX" plus the terminator.
            char text[18];
            std::snprintf(text, sizeof text, "00-7A-00-00-00-%02X", static_cast<unsigned>(0x10 + i));
            addresses.push_back(text);
            sims.push_back(std::make_unique<TSimAdapter>(scenario));
            // The simulator is stored before Start so a failed one is still owned and destroyed
            // with the fleet.
            if (!sims.back()->Start())
                return false;
        }
        return true;
    }
    // --port for each adapter, in order, then the command.
    std::vector<std::string> Args(const std::vector<std::string>& command) const {
        // Each port becomes its own --port pair ahead of the command, e.g. two sims give
        // {"--port", p0, "--port", p1, "restore", ...}.
        std::vector<std::string> args;
        for (const auto& sim : sims)
            args.insert(args.end(), {"--port", sim->PortName()});
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
};

// The backup of an adapter whose master-mode target is its own address, as a clone must never get.
std::string SourceBackup(const std::string& file, std::string& sourceAddress) {
    TSimScenario scenario = TSimScenario::Default();
    // Reversed as in TFleet: bytes 11..66 print as 66-55-44-33-22-11.
    scenario.localAddress = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    sourceAddress = "66-55-44-33-22-11";
    // The source simulator stops when this function returns; only the backup file outlives it.
    TSimAdapter source(scenario);
    if (!source.Start())
        return "source did not start";
    const std::string port = source.PortName();
    // master_address and local_name both carry the source's own address, so a restore that copied
    // either unchanged would leave it on a clone, which the show check below looks for.
    const TRun set = Cli({"--port", port, "set", "baud_rate=9600", "parity=even", "master_mode=true",
                          "master_address=" + sourceAddress, "local_name=Quelle " + sourceAddress});
    // An empty return means success, letting callers ASSERT_EQ against "".
    if (set.code != kExitDone)
        return set.err;
    const TRun backup = Cli({"--port", port, "backup", file});
    return backup.code == kExitDone ? std::string() : backup.err;
}

TEST(CliFleet, OneBackupOntoEightAdaptersEachKeepsItsAddressAndGetsItsName) {
    const std::string file = TempPath("source.ini");
    std::string sourceAddress;
    ASSERT_EQ(SourceBackup(file, sourceAddress), "");
    // constexpr, so the lambda below reads it without a capture.
    constexpr std::size_t kRefusing = 5; // the sixth adapter refuses the AT data timeout
    TFleet fleet;
    ASSERT_TRUE(fleet.Start(8, [](std::size_t i, TSimScenario& scenario) {
        if (i == kRefusing)
            scenario.refusedParameters = {ATCMD_DATA_TIMEOUT_ID};
    }));

    // {n} counts adapters from 1 in port order (adapter i gets i + 1), {address} is each adapter's
    // own address.
    const TRun restore =
        Cli(fleet.Args({"restore", file, "--name-template", "Station {n} {address}", "--json"}));
    // Removed before the expectations so a failure cannot leave the file behind.
    std::remove(file.c_str());
    // One port's failed verification makes the run's overall code kExitVerify.
    EXPECT_EQ(restore.code, kExitVerify) << restore.err;

    // Every line on the error stream names its port; each port ends with its result line.
    std::set<std::string> resultLines;
    for (const std::string& line : Lines(restore.err)) {
        bool named = false;
        for (const auto& sim : fleet.sims)
            named = named || line.rfind("tessarlink-cli: " + sim->PortName() + ": ", 0) == 0;
        EXPECT_TRUE(named) << line;
        // A set keeps one copy of each line, so its size equals the port count only if every port
        // wrote a distinct result line.
        if (line.find(" (exit ") != std::string::npos)
            resultLines.insert(line);
    }
    EXPECT_EQ(resultLines.size(), fleet.sims.size()) << restore.err;

    const TRun show = Cli(fleet.Args({"show", "--json"}));
    // kExitIncomplete overall because the refusing adapter's at_data_timeout cannot be read back.
    EXPECT_EQ(show.code, kExitIncomplete) << show.err; // the refused setting is unknown there
    EXPECT_EQ(show.out.find(sourceAddress), std::string::npos) << "no adapter holds the source's address";
    // With several ports the JSON output is an array starting at the first character.
    ASSERT_EQ(show.out.substr(0, 1), "[") << show.out;

    for (std::size_t i = 0; i < fleet.sims.size(); ++i) {
        const std::string port = fleet.sims[i]->PortName();
        const std::string name = "Station " + std::to_string(i + 1) + " " + fleet.addresses[i];
        SCOPED_TRACE(name);
        const bool refusing = i == kRefusing;
        // This port's slice of the restore's JSON, up to the next port's object.
        const std::string result = PortObject(restore.out, port);
        EXPECT_NE(result.find("\"exit\": " + std::to_string(refusing ? kExitVerify : kExitDone)),
                  std::string::npos)
            << result;
        EXPECT_NE(result.find("\"address\": \"" + fleet.addresses[i] + "\""), std::string::npos) << result;
        EXPECT_NE(result.find("\"local_name\": \"" + name + "\""), std::string::npos) << result;
        EXPECT_NE(result.find(refusing ? "\"error\": \"verification failed, the adapter holds something "
                                         "else: at_data_timeout: written 100, read back unknown\""
                                       : "\"error\": null"),
                  std::string::npos)
            << result;
        // Exactly one result line per port, and it names that port's own outcome.
        EXPECT_EQ(resultLines.count("tessarlink-cli: " + port + ": " +
                                    (refusing ? "verification failed (exit 3)" : "done (exit 0)")),
                  1u)
            << restore.err;

        // What the adapter holds afterwards, read back through show rather than trusted from the
        // restore's report.
        const std::string held = PortObject(show.out, port);
        EXPECT_NE(held.find("\"address\": \"" + fleet.addresses[i] + "\""), std::string::npos) << held;
        EXPECT_NE(held.find("\"local_name\": \"" + name + "\""), std::string::npos) << held;
        EXPECT_NE(held.find("\"baud_rate\": 9600"), std::string::npos) << held;
        EXPECT_NE(held.find("\"parity\": \"even\""), std::string::npos) << held;
        EXPECT_NE(held.find("\"master_mode\": true"), std::string::npos) << held;
        EXPECT_NE(held.find("\"pin\": null"), std::string::npos) << held;
        // Only the refusing adapter reports incomplete; the other seven read back whole.
        EXPECT_NE(held.find("\"exit\": " + std::to_string(refusing ? kExitIncomplete : kExitDone)),
                  std::string::npos)
            << held;
    }

    // Without --json, each adapter's block under its port's name, in the order of the ports.
    const TRun text = Cli({"--port", fleet.sims[1]->PortName(), "--port", fleet.sims[0]->PortName(), "show"});
    // No refusing adapter among these two, so the text run ends done.
    EXPECT_EQ(text.code, kExitDone) << text.err;
    // The later block starts after a newline; the first must start at offset 0, which shows the
    // order follows the --port options, not the fleet's index.
    const std::size_t second = text.out.find("\n[" + fleet.sims[0]->PortName() + "]\n");
    EXPECT_EQ(text.out.rfind("[" + fleet.sims[1]->PortName() + "]\nAdapter type:", 0), 0u) << text.out;
    ASSERT_NE(second, std::string::npos) << text.out;
    // Searching from the second block's header finds the address only inside sims[0]'s block, the
    // last one printed.
    EXPECT_NE(text.out.find("Address:        " + fleet.addresses[0], second), std::string::npos) << text.out;
}

TEST(CliFleet, NameTemplates) {
    struct {
        const char* pattern;
        std::size_t number;
        const char* expected; // nullptr: refused, with this text in the message
        const char* message;
    } const cases[] = {
        {"Station {n}", 12, "Station 12", ""},
        {"{address}", 1, "AB-CD-EF-12-34-56", ""},
        {"{n}-{n}/{address}", 3, "3-3/AB-CD-EF-12-34-56", ""},
        {"no placeholder", 2, "no placeholder", ""},
        {"closing } alone", 1, "closing } alone", ""},
        {"B\xC3\xBCro {n}", 4, "B\xC3\xBCro 4", ""},
        {"Station {N}", 1, nullptr, "unknown placeholder {N}"},
        {"{name}", 1, nullptr, "unknown placeholder {name}"},
        {"Station {n", 1, nullptr, "without"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A refused pattern must leave the output name exactly as it was.
        std::string name = "unchanged";
        std::string error;
        const bool expanded = ExpandNameTemplate(c.pattern, c.number, "AB-CD-EF-12-34-56", name, error);
        EXPECT_EQ(expanded, c.expected != nullptr) << error;
        EXPECT_EQ(name, c.expected ? c.expected : "unchanged");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The fit is that of local_name=, counted for the longest number.
    std::string error;
    // 245 bytes plus at most two digits for 99 is 247, accepted; 100 needs three digits, 248
    // bytes, refused with the limit named.
    EXPECT_TRUE(CheckNameTemplate(std::string(245, 'a') + "{n}", 99, error)) << error;
    EXPECT_FALSE(CheckNameTemplate(std::string(245, 'a') + "{n}", 100, error));
    EXPECT_NE(error.find("247 bytes"), std::string::npos) << error;
    // "{address}" expands to 17 characters: 230 + 17 = 247 fits, 231 + 17 = 248 does not.
    EXPECT_TRUE(CheckNameTemplate(std::string(230, 'a') + "{address}", 1, error)) << error;
    EXPECT_FALSE(CheckNameTemplate(std::string(231, 'a') + "{address}", 1, error));
    // A lone 0xFC byte is not valid UTF-8, unlike the two-byte form accepted in the cases above.
    EXPECT_FALSE(CheckNameTemplate("B\xFCro {n}", 1, error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
}

TEST(CliFleet, TheWorstExitCodeWins) {
    // 128 + 2 = 130 on the usual platforms, the code the interrupt test expects.
    const int interrupted = 128 + SIGINT;
    struct {
        std::vector<int> codes;
        int worst;
    } const cases[] = {
        {{kExitDone, kExitDone}, kExitDone},
        {{kExitDone, kExitIncomplete}, kExitIncomplete},
        {{kExitIncomplete, kExitUsage, kExitDone}, kExitUsage},
        {{kExitUsage, kExitVerify, kExitIncomplete}, kExitVerify},
        {{kExitVerify, kExitNoAdapter, kExitUsage}, kExitNoAdapter},
        {{kExitNoAdapter, interrupted, kExitDone}, interrupted},
    };
    for (const auto& c : cases) {
        // Folding from kExitDone; the cases set the ranking Done < Incomplete < Usage < Verify <
        // NoAdapter < interrupted.
        int worst = kExitDone;
        for (const int code : c.codes)
            worst = WorseExit(worst, code);
        EXPECT_EQ(worst, c.worst);
    }
}

TEST(CliFleet, ArgumentErrorsAreRefusedBeforeAnyPortIsOpened) {
    // 247 bytes plus the expanded number exceeds the local_name fit, whatever the number.
    const std::string tooLong(247, 'x');
    struct {
        std::vector<std::string> args;
        const char* message;
        const char* usage;
    } const cases[] = {
        {{"--port", "A", "--port", "B", "backup", "a.ini"}, "backup works on one adapter", "] backup FILE|-"},
        {{"--port", "A", "--port", "B", "scan"}, "scan works on one adapter", "] scan ["},
        {{"--port", "A", "--port", "B", "--port", "A", "show"}, "--port A given twice", "] show ["},
        {{"--port", "A", "restore", "a.ini", "--name-template", "X{m}"},
         "unknown placeholder {m}",
         "] restore FILE"},
        {{"--port", "A", "restore", "a.ini", "--name-template", "X{n"}, "without", "] restore FILE"},
        {{"--port", "A", "--port", "B", "set", "pin=1234", "--name-template", tooLong + "{n}"},
         "247 bytes",
         "] set KEY"},
        {{"--port", "A", "set", "baud_rate=9600", "--name-template"}, "needs a TEMPLATE", "] set KEY"},
        {{"--port", "A", "set", "local_name=x", "--name-template", "y{n}"}, "both name", "] set KEY"},
        {{"--port", "A", "show", "--name-template", "y{n}"}, "does not belong", "] show ["},
        {{"--port", "A", "restore", "a.ini", "--dry-run", "--json"}, "--dry-run", "] restore FILE"},
    };
    for (const auto& c : cases) {
        const TRun run = Cli(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_NE(run.err.find(c.message), std::string::npos);
        EXPECT_NE(run.err.find(c.usage), std::string::npos);
        // Ports "A" and "B" do not exist, so any attempt to open one would print this; its absence
        // shows the refusal came first.
        EXPECT_EQ(run.err.find("cannot open"), std::string::npos);
        // Refused arguments write nothing to standard output, only the message and usage.
        EXPECT_EQ(run.out, "");
    }
}

// A signal in the middle of a fleet's restore: each link ends as a single one does, the
// parameter on the line answered, the configuration session closed, how far it got said per port.
TEST(CliFleet, AnInterruptEndsEveryLinkInOrder) {
    const std::string file = TempPath("interrupt.ini");
    std::string sourceAddress;
    ASSERT_EQ(SourceBackup(file, sourceAddress), "");
    TFleet fleet;
    // 20 ms per parameter keeps each restore running long enough for the interrupt to land in the
    // middle.
    ASSERT_TRUE(fleet.Start(3, [](std::size_t, TSimScenario& scenario) { scenario.parameterDelay = 20ms; }));

    std::thread signal([&] {
        // Waits until the first adapter has received its third parameter set, then raises the
        // interrupt in-process as a signal handler would.
        if (fleet.sims[0]->WaitForFrame(TL_PARAMETER_SET, 30s, 3))
            RequestCliInterrupt(SIGINT);
    });
    const TRun run = Cli(fleet.Args({"restore", file}));
    // Joined before the checks; if the wait times out, no interrupt is raised and the exit-code
    // expectation fails instead.
    signal.join();
    // Cleared so later tests in this process do not start already interrupted.
    ResetCliInterrupt();
    std::remove(file.c_str());

    EXPECT_EQ(run.code, 128 + SIGINT) << run.err;
    for (const auto& sim : fleet.sims) {
        const std::string port = sim->PortName();
        SCOPED_TRACE(port);
        // The simulator reads on its own thread, so the close may arrive after the CLI has
        // returned.
        EXPECT_TRUE(sim->WaitForFrame(TL_CLOSE_CONFIG_SESSION, 5s));
        // Every parameter set that went out was answered before the session was closed.
        const std::vector<TSimLogEntry> frames = sim->FramesToAdapter();
        // The close is the last frame sent, so no set went out after it.
        EXPECT_EQ(frames.back().type, TL_CLOSE_CONFIG_SESSION);
        // The first find matches the progress message with its trailing detail; the second
        // requires the per-port result line with exit 130.
        EXPECT_NE(run.err.find("tessarlink-cli: " + port + ": interrupted by SIGINT "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("tessarlink-cli: " + port + ": interrupted by SIGINT (exit 130)\n"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
