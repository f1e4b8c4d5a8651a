// The companion's commands against the simulated adapter of both kinds, in-process: exit codes,
// output, and what the adapter holds afterwards.

#include "cli/CliMain.h"
#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "link/SerialPort.h"
#include "sim/TSimAdapter.h"
#include "tests/support/CliTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using clitest::Cli;
using clitest::TempPath;
using clitest::TRun;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Writes text byte for byte, zero bytes included. The temporary stream closes at the end of the
// statement, so the file is complete before the next line uses it.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Frames that change the adapter's configuration.
bool IsWrite(const TSimLogEntry& frame) {
    // Only these three frame types, and HCI commands whose first two payload bytes form the local
    // name opcode, count as writes.
    if (frame.type == TL_PARAMETER_SET || frame.type == TL_WRITE_CONFIG || frame.type == TL_WRITE_CONFIG_EXT)
        return true;
    // The opcode is read high byte first, e.g. payload bytes 0x0C 0x13 give 0x0C13.
    return frame.type == TL_HCI_COMMAND && frame.payload.size() >= 2 &&
           (frame.payload[0] << 8 | frame.payload[1]) == HCI_CHANGE_LOCAL_NAME;
}

// Counts write frames received since the adapter started. Tests compare the count before and after
// a command, so a command that writes nothing leaves it unchanged even after earlier writes.
std::size_t Writes(const TSimAdapter& sim) {
    std::size_t count = 0;
    for (const TSimLogEntry& frame : sim.FramesToAdapter())
        count += IsWrite(frame) ? 1 : 0;
    return count;
}

// What the adapter holds, as the test compares it.
struct THeld {
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> blockExt;
    // The defaulted comparison compares all three members, so one differing parameter or block
    // byte makes two states unequal.
    bool operator==(const THeld&) const = default;
};

THeld Held(const TSimAdapter& sim) {
    return {sim.Parameters(), sim.ConfigBlock(), sim.ConfigBlockExt()};
}

// The PIN every change table sets. Tests search outputs and the trace file for this text to show
// the PIN is never printed.
constexpr const char* kPin = "8421";
// The id the refusal scenarios name; the companion reports it as at_data_timeout.
constexpr std::uint16_t ATCMD_DATA_TIMEOUT_ID = 0x0212;

// A new value for every setting the adapter kind lets a user change, and how show --json
// prints it.
struct TChange {
    const char* key;
    const char* value;
    const char* json;
};

// SetArgs passes every entry in one set command and the tests expect it to succeed, so each key
// must be one this adapter kind accepts. Type 2 has scannable, stop_bits and the at_ keys; type 1
// has master_psm and data_bits.
const std::vector<TChange> kType2Changes = {
    {"local_name", "Werkbank 7", "\"Werkbank 7\""},
    {"pin", kPin, "\"8421\""},
    {"master_mode", "true", "true"},
    {"master_address", "00-80-37-14-2F-A1", "\"00-80-37-14-2F-A1\""},
    {"master_channel", "5", "5"},
    {"enforce_authentication", "false", "false"},
    {"enforce_encryption", "true", "true"},
    {"scannable", "false", "false"},
    {"pageable", "false", "false"},
    {"pairable", "false", "false"},
    {"connect_on_dtr", "true", "true"},
    {"reconnect", "false", "false"},
    {"disconnect_on_dtr_drop", "false", "false"},
    {"config_disable", "true", "true"},
    {"connected_to", "pc", "\"pc\""},
    {"baud_rate", "9600", "9600"},
    {"parity", "even", "\"even\""},
    {"stop_bits", "2", "2"},
    {"flow_control", "none", "\"none\""},
    {"ignore_rpn", "true", "true"},
    {"send_rpn", "false", "false"},
    {"ack_nak", "true", "true"},
    {"low_latency", "true", "true"},
    {"at_local", "false", "false"},
    {"at_remote", "true", "true"},
    {"at_data_timeout", "2500", "2500"},
};

const std::vector<TChange> kType1Changes = {
    {"local_name", "Werkbank 7", "\"Werkbank 7\""},
    {"pin", kPin, "\"8421\""},
    {"master_mode", "true", "true"},
    {"master_address", "00-80-37-14-2F-A1", "\"00-80-37-14-2F-A1\""},
    {"master_psm", "7", "7"},
    {"master_channel", "5", "5"},
    {"enforce_authentication", "false", "false"},
    {"enforce_encryption", "true", "true"},
    {"connected_to", "modem", "\"modem\""},
    {"baud_rate", "9600", "9600"},
    {"parity", "odd", "\"odd\""},
    {"data_bits", "7", "7"},
    {"flow_control", "none", "\"none\""},
    {"ignore_rpn", "true", "true"},
    {"send_rpn", "false", "false"},
};

// The parameter is the adapter type, 1 or 2. Each test gets its own simulated adapter started in
// SetUp; TearDown destroys it before removing the files the test made through File.
class CliCommandsTest : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = GetParam();
        sim_ = std::make_unique<TSimAdapter>(scenario);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    void TearDown() override {
        sim_.reset();
        for (const std::string& path : files_)
            std::remove(path.c_str());
    }

    TRun Run(std::vector<std::string> args) {
        // Prepends --port so every command goes to this test's simulator instead of probing ports.
        args.insert(args.begin(), {"--port", sim_->PortName()});
        return Cli(args);
    }
    // Registers the path for removal in TearDown. Paths taken from TempPath directly, such as the
    // trace file, must be removed by the test itself.
    std::string File(const std::string& name) {
        files_.push_back(TempPath(name));
        return files_.back();
    }
    const std::vector<TChange>& Changes() const { return GetParam() == 1 ? kType1Changes : kType2Changes; }
    // Each change becomes one argument, e.g. "local_name=Werkbank 7" with its space kept inside.
    std::vector<std::string> SetArgs() const {
        std::vector<std::string> args{"set"};
        for (const TChange& change : Changes())
            args.push_back(std::string(change.key) + "=" + change.value);
        return args;
    }

    std::unique_ptr<TSimAdapter> sim_;
    std::vector<std::string> files_;
};

TEST_P(CliCommandsTest, BackupChangeEverythingRestoreGivesBackTheVeryConfiguration) {
    const THeld before = Held(*sim_);
    const std::string backup = File("backup.ini");

    const TRun saved = Run({"backup", backup});
    ASSERT_EQ(saved.code, kExitDone) << saved.err;
    EXPECT_NE(saved.err.find("readable by you only"), std::string::npos) << saved.err;
    const TRun toStdout = Run({"backup", "-"});
    ASSERT_EQ(toStdout.code, kExitDone) << toStdout.err;
    EXPECT_EQ(toStdout.out, ReadAll(backup));
    EXPECT_NE(toStdout.err.find("standard output"), std::string::npos) << toStdout.err;
    struct stat info {};
    ASSERT_EQ(::stat(backup.c_str(), &info), 0);
    // Only owner read and write, as the "readable by you only" message promises.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const TRun changed = Run(SetArgs());
    ASSERT_EQ(changed.code, kExitDone) << changed.err;
    const THeld after = Held(*sim_);
    ASSERT_NE(after, before);

    // The count is taken before the dry run, so an equal count afterwards shows the dry run sent
    // no write frame.
    const std::size_t writes = Writes(*sim_);
    const TRun dry = Run({"restore", backup, "--dry-run"});
    EXPECT_EQ(dry.code, kExitDone) << dry.err;
    // The plan is the result: on standard output, where `> plan.txt` finds it.
    EXPECT_NE(dry.out.find("local_name: to Tessarlink, now Werkbank 7"), std::string::npos) << dry.out;
    EXPECT_EQ(dry.err.find("local_name:"), std::string::npos) << dry.err;
    EXPECT_EQ(Writes(*sim_), writes);
    EXPECT_EQ(Held(*sim_), after);

    const TRun restored = Run({"restore", backup});
    ASSERT_EQ(restored.code, kExitDone) << restored.err;
    // Type 1: both blocks byte for byte; type 2: every parameter.
    EXPECT_EQ(Held(*sim_), before);
}

TEST_P(CliCommandsTest, ShowJsonAndSetRoundTripEverySettingWithoutShowingThePin) {
    const std::string trace = TempPath("trace.log");
    ::setenv("TESSARLINK_TRACE", trace.c_str(), 1);
    TraceReopen();

    const TRun set = Run(SetArgs());
    const TRun json = Run({"show", "--json"});
    const TRun text = Run({"show"});
    // The restore of a file that cannot exist still produces error output, which is also searched
    // for the PIN.
    const TRun dry = Run({"restore", "/nonexistent/backup.ini"});
    const TRun withPin = Run({"show", "--json", "--show-pin"});

    ::unsetenv("TESSARLINK_TRACE");
    TraceReopen();
    const std::string traced = ReadAll(trace);
    std::remove(trace.c_str());

    ASSERT_EQ(set.code, kExitDone) << set.err;
    ASSERT_EQ(json.code, kExitDone) << json.err;
    EXPECT_NE(json.out.find("\"type\": " + std::to_string(GetParam())), std::string::npos) << json.out;
    // The keys stay the same whatever is shown: the backup file's names, the PIN as null.
    EXPECT_NE(json.out.find("\"module\": \""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"pin\": null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"address\": \"AB-CD-EF-12-34-56\""), std::string::npos) << json.out;
    // The PIN entry is looked for only in the --show-pin output, because plain --json prints it as
    // null.
    for (const TChange& change : Changes()) {
        const std::string member = "\"" + std::string(change.key) + "\": " + change.json;
        if (std::string(change.key) == "pin")
            EXPECT_NE(withPin.out.find(member), std::string::npos) << withPin.out;
        else
            EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << json.out;
    }
    EXPECT_FALSE(traced.empty());
    // withPin is left out on purpose: it is asked to show the PIN.
    for (const TRun* run : {&set, &json, &text, &dry}) {
        EXPECT_EQ(run->out.find(kPin), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find(kPin), std::string::npos) << run->err;
    }
    EXPECT_EQ(traced.find(kPin), std::string::npos);
    EXPECT_NE(text.out.find("pin = (hidden"), std::string::npos) << text.out;
}

TEST_P(CliCommandsTest, DamagedFilesAndFilesOfTheOtherTypeChangeNothing) {
    const std::string good = File("good.ini");
    ASSERT_EQ(Run({"backup", good}).code, kExitDone);
    const std::string text = ReadAll(good);

    // The other adapter type's backup, from an adapter of that type.
    TSimScenario otherScenario = TSimScenario::Default();
    // The other type: 1 becomes 2 and 2 becomes 1.
    otherScenario.adapterType = GetParam() == 1 ? 2 : 1;
    TSimAdapter other(otherScenario);
    ASSERT_TRUE(other.Start());
    const std::string otherFile = File("other.ini");
    ASSERT_EQ(Cli({"--port", other.PortName(), "backup", otherFile}).code, kExitDone);

    const std::string cut = File("cut.ini");
    // Keeps the first two thirds, e.g. 600 bytes of a 900-byte backup, so the file ends partway
    // through.
    WriteAll(cut, text.substr(0, text.size() * 2 / 3));
    const std::string bad = File("bad.ini");
    std::string badText = text;
    // 18 characters are "baud_rate = " (12) plus six more, which covers a six-digit value such as
    // 115200.
    badText.replace(badText.find("baud_rate = "), 18, "baud_rate = 123456");
    WriteAll(bad, badText);
    const std::string garbage = File("garbage.ini");
    // The length 12 is given explicitly so the leading zero byte is kept; built from a plain C
    // string, the text would end at it.
    WriteAll(garbage, std::string("\x00\xFF\x7F[adapter\n", 12));

    const THeld before = Held(*sim_);
    const std::size_t writes = Writes(*sim_);
    for (const std::string& file : {otherFile, cut, bad, garbage}) {
        SCOPED_TRACE(file);
        const TRun run = Run({"restore", file});
        EXPECT_EQ(run.code, kExitUsage) << run.err;
        EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
    }
    // The other type's file is restored again so that the refusal message can be checked for
    // naming that type.
    const TRun other2 = Run({"restore", otherFile});
    EXPECT_NE(other2.err.find("type " + std::to_string(otherScenario.adapterType) + " adapter"),
              std::string::npos)
        << other2.err;
    EXPECT_EQ(Writes(*sim_), writes);
    EXPECT_EQ(Held(*sim_), before);
}

TEST_P(CliCommandsTest, ValuesTheWindowsRefuseAreRefusedBeforeAnythingIsWritten) {
    const std::size_t writes = Writes(*sim_);
    const std::string umlauts =
        "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"; // 7 letters, 14 bytes
    struct {
        std::string change;
        const char* message;
    } const cases[] = {
        {"master_channel=31", ""},
        {"master_channel=0", ""},
        {"pin=12345678901234567", "16 bytes"},
        {"pin=" + umlauts + umlauts + "\xC3\x84\xC3\x96", "16 bytes"}, // 16 letters, 32 bytes
        {"pin=", "1 to 16 bytes"},
        {"local_name=" + std::string(248, 'A'), "247 bytes"},
        {"local_name=" + Repeat("\xC3\xA4", 124), "247 bytes"}, // 124 letters, 248 bytes
        {"local_name=B\xFCro", "UTF-8"},
        {"master_address=00-80-37-14-2F", ""},
        {"baud_rate=1234", ""},
        {"parity=mark", ""},
        {"no_such=1", ""},
        {"enforce_encryption=false", "a second time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Each case pairs a valid setting with one bad one, showing a single bad value keeps the
        // valid one from being written. An empty message always matches, because find("") returns
        // 0.
        const TRun run = Run({"set", "enforce_encryption=true", c.change});
        EXPECT_EQ(run.code, kExitUsage);
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No case's error may echo the umlaut text, even when it was given as a PIN.
        EXPECT_EQ(run.err.find(umlauts), std::string::npos) << "a PIN is never repeated";
    }
    EXPECT_EQ(Writes(*sim_), writes);
}

// 123 two-byte letters plus "n" is 247 bytes, the longest accepted name. Below it, a 15-byte PIN
// and then a 16-digit PIN test the byte limit from just under it and at it.
TEST_P(CliCommandsTest, NamesAndPinsThatFitInBytesAreHeldWhole) {
    const std::string name = Repeat("\xC3\xA4", 123) + "n"; // 247 bytes
    // 7 letters of 2 bytes and a digit: 15 bytes.
    const std::string pin = std::string("\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F") + '1';
    const TRun set = Run({"set", "local_name=" + name, "pin=" + pin});
    ASSERT_EQ(set.code, kExitDone) << set.err;
    const TRun json = Run({"show", "--json", "--show-pin"});
    EXPECT_NE(json.out.find("\"local_name\": \"" + name + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"pin\": \"" + pin + "\""), std::string::npos) << json.out;
    const TRun sixteen = Run({"set", "pin=1234567890123456"});
    ASSERT_EQ(sixteen.code, kExitDone) << sixteen.err;
    EXPECT_NE(Run({"show", "--json", "--show-pin"}).out.find("\"pin\": \"1234567890123456\""),
              std::string::npos);
}

// Names the instances Type1 and Type2, from the adapter type.
INSTANTIATE_TEST_SUITE_P(BothAdapterTypes, CliCommandsTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Type" + std::to_string(info.param);
                         });

TEST(CliCommands, ASettingTheAdapterRefusesToReportCannotBeSet) {
    TSimScenario scenario = TSimScenario::Default();
    // Refusing the data timeout makes show print null for it. A set that includes it along with a
    // valid local_name must then fail before any frame is written.
    scenario.refusedParameters = {ATCMD_DATA_TIMEOUT_ID};
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    const TRun show = Cli({"--port", sim.PortName(), "show", "--json"});
    EXPECT_NE(show.out.find("\"at_data_timeout\": null"), std::string::npos) << show.out;
    const TRun run = Cli({"--port", sim.PortName(), "set", "at_data_timeout=300", "local_name=Neu"});
    EXPECT_EQ(run.code, kExitUsage);
    EXPECT_NE(run.err.find("does not hold"), std::string::npos) << run.err;
    EXPECT_EQ(Writes(sim), 0u);
}

// One setting never answered, one refused: nothing may pass for a whole configuration.
TEST(CliCommands, SettingsTheAdapterDidNotReportAreNamedAndNeverBackedUpOrRestoredUnasked) {
    // One setting gets no answer and one is refused. Show exits incomplete, backup writes no file
    // unless asked, and a file holding "unknown" restores only with --allow-incomplete, which
    // leaves both settings as the adapter holds them.
    TSimScenario scenario = TSimScenario::Default();
    scenario.silentParameters = {0x0208};                 // LOW_LATENCY
    scenario.refusedParameters = {ATCMD_DATA_TIMEOUT_ID}; // its reply says "not held"
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    const std::string port = sim.PortName();
    const std::string file = TempPath("incomplete.ini");

    const TRun show = Cli({"--port", port, "show"});
    EXPECT_EQ(show.code, kExitIncomplete);
    EXPECT_NE(show.out.find("low_latency = unknown"), std::string::npos) << show.out;
    EXPECT_NE(show.err.find("low_latency, at_data_timeout"), std::string::npos) << show.err;

    const TRun refused = Cli({"--port", port, "backup", file});
    EXPECT_EQ(refused.code, kExitIncomplete);
    EXPECT_NE(refused.err.find("--allow-incomplete"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::ifstream(file).good()) << "no incomplete file";

    const TRun allowed = Cli({"--port", port, "backup", file, "--allow-incomplete"});
    ASSERT_EQ(allowed.code, kExitDone) << allowed.err;
    EXPECT_NE(ReadAll(file).find("low_latency = unknown"), std::string::npos);

    // Onto another adapter: "unknown" is no value to restore.
    TSimAdapter other(TSimScenario::Default());
    ASSERT_TRUE(other.Start());
    const TRun restore = Cli({"--port", other.PortName(), "restore", file});
    EXPECT_EQ(restore.code, kExitUsage);
    EXPECT_NE(restore.err.find("low_latency, at_data_timeout"), std::string::npos) << restore.err;
    EXPECT_EQ(Writes(other), 0u);
    const TRun partly = Cli({"--port", other.PortName(), "restore", file, "--allow-incomplete"});
    EXPECT_EQ(partly.code, kExitDone) << partly.err;
    EXPECT_NE(partly.err.find("Left as the adapter holds them: low_latency, at_data_timeout"),
              std::string::npos)
        << partly.err;
    std::remove(file.c_str());
}

TEST(CliCommands, FindsTheAdapterInTheProgramsProbeOrderAndSaysWhenItIsNowhere) {
    TSimAdapter sim(TSimScenario::Default());
    ASSERT_TRUE(sim.Start());
    std::map<std::string, std::string> ports{{"COM2", sim.PortName()}};
    // The lambda holds ports by reference. While ports holds COM2, the probe finds the simulator
    // there; once it is cleared, COM1 and COM2 both map to a path that does not exist.
    SetPortPathMapper([&](const std::string& name) {
        const auto it = ports.find(name);
        return it != ports.end() ? it->second : std::string("/dev/tessarlink-test-no-such-port");
    });
    const TRun found = Cli({"show", "--json"});
    ports.clear();
    const TRun missing = Cli({"show"});
    // The mapper is reset before the checks, so no later test probes through it.
    SetPortPathMapper({});

    EXPECT_EQ(found.code, kExitDone) << found.err;
    EXPECT_NE(found.out.find("\"port\": \"COM2\""), std::string::npos) << found.out;
    EXPECT_EQ(missing.code, kExitNoAdapter);
    EXPECT_NE(missing.err.find("no adapter found on COM1 or COM2"), std::string::npos) << missing.err;
    const TRun wrongPort = Cli({"--port", "/dev/tessarlink-test-no-such-port", "show"});
    EXPECT_EQ(wrongPort.code, kExitNoAdapter);
}

// Each case's text is searched in standard output and standard error together. Usage errors must
// also show that command's usage line on standard error without the full command list.
TEST(CliCommands, UsageErrorsAndHelp) {
    // A usage error names the mistake and shows that command's usage line, not the whole help.
    struct {
        std::vector<std::string> args;
        int code;
        const char* text;
        const char* usage;
    } const cases[] = {
        {{}, kExitUsage, "no command", "COMMAND [OPTIONS]"},
        {{"frobnicate"}, kExitUsage, "unknown command", "COMMAND [OPTIONS]"},
        {{"show", "--dry-run"}, kExitUsage, "does not belong", "] show [--json]"},
        {{"show", "--allow-incomplete"}, kExitUsage, "does not belong", "] show [--json]"},
        {{"backup"}, kExitUsage, "exactly one FILE", "] backup FILE|-"},
        {{"backup", "a.ini", "--frob"}, kExitUsage, "unknown option --frob", "] backup FILE|-"},
        {{"set", "novalue"}, kExitUsage, "KEY=VALUE", "] set KEY=VALUE"},
        {{"set", "pin=1234", "pin=4321"}, kExitUsage, "\"pin\" a second time", "] set KEY=VALUE"},
        {{"--port", "COM3", "backup", "a.ini", "--port", "COM4"},
         kExitUsage,
         "--port given 2 times",
         "] backup FILE|-"},
        {{"--port"}, kExitUsage, "needs a port", "COMMAND [OPTIONS]"},
        {{"--help"}, kExitDone, "Exit codes", ""},
        {{"--version"}, kExitDone, "tessarlink-cli ", ""},
        {{"restore", "--help"}, kExitDone, "--dry-run", ""},
        {{"scan", "--help"}, kExitDone, "--services", ""},
    };
    for (const auto& c : cases) {
        const TRun run = Cli(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE((run.out + run.err).find(c.text), std::string::npos) << run.out << run.err;
        if (c.code == kExitUsage) {
            EXPECT_NE(run.err.find(c.usage), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("Commands:"), std::string::npos) << run.err;
        }
    }
}

} // namespace
