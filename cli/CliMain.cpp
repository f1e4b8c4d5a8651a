#include "cli/CliMain.h"

#include "cli/CliScan.h"
#include "cli/Json.h"
#include "cli/TCliSession.h"
#include "core/common/PrivateFile.h"
#include "core/common/Version.h"
#include "core/config/ConfigBackup.h"
#include "core/config/TAdapterConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: tessarlink-cli [--port PORT] COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  show [--json] [--show-pin]     the adapter's identity and whole configuration\n"
    "  backup FILE|- [--allow-incomplete]\n"
    "                                 write the configuration into FILE (readable by you only),\n"
    "                                 - writes it to standard output\n"
    "  restore FILE [--dry-run] [--allow-incomplete]\n"
    "                                 write FILE back onto the adapter and verify it\n"
    "  set KEY=VALUE...               change single settings and verify them\n"
    "  scan [--services] [--json]     the Bluetooth devices in range, with --services their services\n"
    "\n"
    "Without --port the adapter is searched on COM1, then COM2, as the program does. --port opens\n"
    "the port directly (COM3, /dev/ttyUSB0), for an adapter already in configuration mode.\n"
    "`tessarlink-cli COMMAND --help` tells more; --version prints the version. Exit codes: 0 done,\n"
    "1 adapter not found or link lost, 2 usage or refused input (nothing written), 3 verification\n"
    "failed, 4 settings the adapter did not report (they are named).\n";

constexpr const char* kShowHelp =
    "usage: tessarlink-cli [--port PORT] show [--json] [--show-pin]\n"
    "Prints the adapter's type, identity, versions, own address and every setting. The keys are\n"
    "those of the backup file. The PIN is shown only with --show-pin (--json: null without it).\n"
    "A setting the adapter did not report is shown as unknown (null) and named on standard error;\n"
    "the exit code is 4 then.\n";
constexpr const char* kBackupHelp =
    "usage: tessarlink-cli [--port PORT] backup FILE|- [--allow-incomplete]\n"
    "Writes the adapter's type, identity and every setting into FILE, an INI-style text (type 1\n"
    "adapters: both configuration blocks byte by byte too); - writes it to standard output. FILE\n"
    "holds the PIN: it is created readable and writable by its owner only. When the adapter did\n"
    "not report every setting, nothing is written (exit code 4) unless --allow-incomplete is given:\n"
    "the file then holds \"unknown\" for them.\n";
constexpr const char* kRestoreHelp =
    "usage: tessarlink-cli [--port PORT] restore FILE [--dry-run] [--allow-incomplete]\n"
    "Writes the configuration of FILE onto the adapter, reads it back and prints every difference\n"
    "(exit code 3 for any). A file of the other adapter type, a damaged file, or one with values\n"
    "the adapter cannot hold is refused before anything is written; so is a file with \"unknown\"\n"
    "for a setting it would write, unless --allow-incomplete leaves those as the adapter holds\n"
    "them. Onto another adapter of the same type (a clone), the source adapter's own address is\n"
    "never written. --dry-run only prints what would change, on standard output.\n";
constexpr const char* kSetHelp =
    "usage: tessarlink-cli [--port PORT] set KEY=VALUE...\n"
    "Changes single settings (the keys of `show`, each once), checked as the program's windows\n"
    "check them, reads them back and verifies them (exit code 3 when the adapter holds something\n"
    "else). Values: true/false, numbers, texts; parity none/odd/even, flow_control hardware/none,\n"
    "connected_to auto/modem/pc, master_address like 00-1A-7D-DA-71-13, master_channel 1-30.\n"
    "local_name: UTF-8, at most 247 bytes; pin: UTF-8, 1 to 16 bytes (a letter beyond ASCII takes\n"
    "2 to 4 bytes). A value that does not fit is refused, never shortened.\n";
constexpr const char* kScanHelp =
    "usage: tessarlink-cli [--port PORT] scan [--services] [--json]\n"
    "Lets the adapter search once for Bluetooth devices in range and asks their names; with\n"
    "--services it asks each device for its services too.\n";

struct TCommandLine {
    std::string port;
    std::size_t ports = 0; // how often --port was given
    std::string command;
    std::vector<std::string> operands;
    bool json = false;
    bool showPin = false;
    bool dryRun = false;
    bool services = false;
    bool allowIncomplete = false;
    bool help = false;
    bool version = false;
};

// A mistake before any command is known: the synopsis, not the whole help.
int Usage(std::ostream& err, const std::string& message) {
    err << "tessarlink-cli: " << message << "\n"
        << "usage: tessarlink-cli [--port PORT] COMMAND [OPTIONS]; `tessarlink-cli --help` lists the "
           "commands\n";
    return kExitUsage;
}

// A mistake in one command's line: that command's usage line.
int CommandUsage(std::ostream& err, const std::string& message, const char* help,
                 const std::string& command) {
    const std::string_view text(help);
    err << "tessarlink-cli: " << message << '\n'
        << text.substr(0, text.find('\n') + 1) << "`tessarlink-cli " << command << " --help` tells more\n";
    return kExitUsage;
}

// Options may stand before or after the command; "--" ends them. The whole line is read even
// after a mistake, so that the message can come with the command's own usage.
bool ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line, std::string& error) {
    auto fail = [&](const std::string& message) {
        if (error.empty())
            error = message;
    };
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--port" || arg.rfind("--port=", 0) == 0)) {
            std::string port;
            if (arg != "--port")
                port = arg.substr(7);
            else if (i + 1 < args.size())
                port = args[++i];
            if (port.empty())
                fail("--port needs a port name");
            else if (++line.ports == 1)
                line.port = port;
        } else if (options && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (options && arg == "--version") {
            line.version = true;
        } else if (options && arg == "--json") {
            line.json = true;
        } else if (options && arg == "--show-pin") {
            line.showPin = true;
        } else if (options && arg == "--dry-run") {
            line.dryRun = true;
        } else if (options && arg == "--services") {
            line.services = true;
        } else if (options && arg == "--allow-incomplete") {
            line.allowIncomplete = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg);
        } else if (line.command.empty()) {
            line.command = arg;
        } else {
            line.operands.push_back(arg);
        }
    }
    return error.empty();
}

// What a command takes besides the port.
struct TCommand {
    const char* name;
    const char* help;
    std::size_t minOperands, maxOperands;
    bool json, showPin, dryRun, services, allowIncomplete;
};

// Options that belong to another command are a mistake worth telling.
bool OnlyOptions(const TCommandLine& line, const TCommand& command, std::string& error) {
    const std::pair<bool, const char*> checks[] = {
        {line.json && !command.json, "--json"},
        {line.showPin && !command.showPin, "--show-pin"},
        {line.dryRun && !command.dryRun, "--dry-run"},
        {line.services && !command.services, "--services"},
        {line.allowIncomplete && !command.allowIncomplete, "--allow-incomplete"}};
    for (const auto& [wrong, name] : checks) {
        if (wrong) {
            error = std::string(name) + " does not belong to " + line.command;
            return false;
        }
    }
    return true;
}

std::string KeyList(const std::vector<std::string>& keys) {
    std::string list;
    for (const std::string& key : keys)
        list += (list.empty() ? "" : ", ") + key;
    return list;
}

std::string ShownValue(const TSetting& setting, bool showPin) {
    if (IsSecretSetting(setting.key) && !showPin)
        return "(hidden, --show-pin shows it)";
    if (setting.value.kind == TSettingValue::Text)
        return JsonString(setting.value.text);
    return setting.value.ToText();
}

void PrintShow(const TAdapterConfig& config, const std::string& port, bool showPin, std::ostream& out) {
    out << "Adapter type:   " << static_cast<int>(config.type) << '\n'
        << "Identity:       " << config.identity << '\n'
        << "Version:        " << VersionText(config.version) << '\n'
        << "Module version: " << config.moduleVersion << '\n'
        << "Address:        " << (config.address ? AddressText(*config.address) : "unknown") << '\n'
        << "Port:           " << port << '\n'
        << "Settings:\n";
    for (const TSetting& setting : ReadSettings(config))
        out << "  " << setting.key << " = " << ShownValue(setting, showPin) << '\n';
}

void PrintShowJson(const TAdapterConfig& config, const std::string& port, bool showPin, std::ostream& out) {
    TJsonWriter json(out);
    json.BeginObject();
    json.Key("adapter");
    json.BeginObject();
    json.Member("type", static_cast<std::int64_t>(config.type));
    json.Member("identity", config.identity);
    json.Member("version", VersionText(config.version));
    json.Member("module", config.moduleVersion);
    json.Key("address");
    if (config.address)
        json.String(AddressText(*config.address));
    else
        json.Null();
    json.Member("port", port);
    json.EndObject();
    json.Key("settings");
    json.BeginObject();
    for (const TSetting& setting : ReadSettings(config)) {
        json.Key(setting.key);
        // Every key is always there: a hidden secret as null.
        if (IsSecretSetting(setting.key) && !showPin) {
            json.Null();
            continue;
        }
        switch (setting.value.kind) {
        case TSettingValue::Bool:
            json.Bool(setting.value.flag);
            break;
        case TSettingValue::Number:
            json.Number(setting.value.number);
            break;
        case TSettingValue::Text:
            json.String(setting.value.text);
            break;
        case TSettingValue::None:
            json.Null();
            break;
        }
    }
    json.EndObject();
    json.EndObject();
    out << '\n';
}

// Prints each difference; a secret's values never.
void PrintDifferences(const std::vector<TDifference>& differences, const char* expectedWord,
                      const char* foundWord, bool showPin, std::ostream& err) {
    for (const TDifference& d : differences) {
        err << "  " << d.what;
        if (d.secret && !showPin)
            err << ": differs\n";
        else
            err << ": " << expectedWord << ' ' << d.expected << ", " << foundWord << ' ' << d.found << '\n';
    }
}

// Reads back what was written and says whether the adapter holds it.
int Verify(TCliSession& session, const TAdapterConfig& expected, std::ostream& err) {
    TAdapterConfig found;
    if (!session.ReadConfig(found)) {
        if (session.Interrupted())
            return session.InterruptExitCode();
        err << "tessarlink-cli: "
            << (session.LinkLost() ? "the link to the adapter was lost" : "the read-back failed") << '\n';
        return kExitNoAdapter;
    }
    const std::vector<TDifference> differences = CompareConfigs(expected, found);
    if (differences.empty())
        return kExitDone;
    err << "tessarlink-cli: verification failed, the adapter holds something else:\n";
    PrintDifferences(differences, "written", "read back", false, err);
    return kExitVerify;
}

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// The file is created readable by its owner only from the start (a temporary beside it, then
// renamed over the target), so the PIN is never readable by others, not even for a moment.
bool WriteBackupFile(const std::string& path, const std::string& text, std::string& error) {
    const TPrivateFileWrite result = WritePrivateFile(path, text);
    switch (result.failed) {
    case TPrivateFileWrite::Step::None:
        return true;
    case TPrivateFileWrite::Step::Create:
        error = "cannot create " + PrivateTemporaryName(path) + ": " + std::strerror(result.error);
        break;
    case TPrivateFileWrite::Step::Write:
        error = "cannot write " + PrivateTemporaryName(path) + ": " + std::strerror(result.error);
        break;
    case TPrivateFileWrite::Step::Finish:
        error = "cannot write " + path + ": " + std::strerror(result.error);
        break;
    }
    return false;
}

int LinkFailure(TCliSession& session, std::ostream& err) {
    // The session says how far it got when it closes.
    if (session.Interrupted())
        return session.InterruptExitCode();
    err << "tessarlink-cli: "
        << (session.LinkLost() ? "the link to the adapter was lost"
                               : "the adapter's configuration could not be read")
        << '\n';
    return kExitNoAdapter;
}

// Names the settings the adapter did not report; the exit code a command ends with then.
int Incomplete(const std::vector<std::string>& unknown, std::ostream& err) {
    err << "tessarlink-cli: the adapter did not report "
        << (unknown.size() == 1 ? "this setting" : "these settings")
        << " (refused or no answer): " << KeyList(unknown) << '\n';
    return kExitIncomplete;
}

int Show(const TCommandLine& line, std::ostream& out, std::ostream& err, bool progress) {
    TCliSession session(err, progress);
    TAdapterConfig config;
    if (!session.Open(line.port))
        return kExitNoAdapter;
    if (!session.ReadConfig(config))
        return LinkFailure(session, err);
    if (line.json)
        PrintShowJson(config, session.PortName(), line.showPin, out);
    else
        PrintShow(config, session.PortName(), line.showPin, out);
    const std::vector<std::string> unknown = UnknownSettings(config);
    return unknown.empty() ? kExitDone : Incomplete(unknown, err);
}

int Backup(const TCommandLine& line, std::ostream& out, std::ostream& err, bool progress) {
    const std::string& file = line.operands[0];
    const bool toStdout = file == "-";
    TCliSession session(err, progress);
    TAdapterConfig config;
    if (!session.Open(line.port))
        return kExitNoAdapter;
    if (!session.ReadConfig(config))
        return LinkFailure(session, err);
    // A file with holes would restore as if the adapter held nothing there.
    const std::vector<std::string> unknown = UnknownSettings(config);
    if (!unknown.empty()) {
        const int code = Incomplete(unknown, err);
        if (!line.allowIncomplete) {
            err << "tessarlink-cli: nothing was written; --allow-incomplete writes the backup with "
                   "\"unknown\" for them\n";
            return code;
        }
    }
    std::string error;
    if (toStdout) {
        out << FormatBackup(config);
        if (!out.flush()) {
            err << "tessarlink-cli: cannot write the backup to standard output\n";
            return kExitNoAdapter;
        }
    } else if (!WriteBackupFile(file, FormatBackup(config), error)) {
        err << "tessarlink-cli: " << error << '\n';
        return kExitUsage;
    }
    err << "Wrote the configuration of the type " << static_cast<int>(config.type) << " adapter to "
        << (toStdout ? "standard output" : file) << ". "
        << (toStdout ? "It holds the adapter's PIN.\n"
                     : "The file holds the adapter's PIN: it is readable by you only.\n");
    if (!unknown.empty())
        err << "It holds \"unknown\" for " << KeyList(unknown) << ".\n";
    return kExitDone;
}

int Restore(const TCommandLine& line, std::ostream& out, std::ostream& err, bool progress) {
    const std::string& file = line.operands[0];
    std::string text;
    std::string error;
    TAdapterConfig backup;
    // A damaged file is refused before the adapter is even looked for.
    if (!ReadFile(file, text, error) || !ParseBackup(text, backup, error)) {
        err << "tessarlink-cli: " << file << " is refused, nothing was written: " << error << '\n';
        return kExitUsage;
    }
    // "unknown" is no value: written as it stands, it would leave the adapter's own in place and
    // call the result restored.
    std::vector<std::string> unknown;
    for (const std::string& key : UnknownSettings(backup))
        if (!IsReadOnlySetting(backup.type, key))
            unknown.push_back(key);
    if (!unknown.empty() && !line.allowIncomplete) {
        err << "tessarlink-cli: " << file << " is refused, nothing was written: it holds \"unknown\" for "
            << KeyList(unknown) << " (--allow-incomplete leaves them as the adapter holds them)\n";
        return kExitUsage;
    }
    TCliSession session(err, progress);
    session.SetCommand("restore");
    if (!session.Open(line.port))
        return kExitNoAdapter;
    if (!BackupFitsAdapter(backup, session.Identity().type, error)) {
        err << "tessarlink-cli: " << file << " is refused: " << error << '\n';
        return kExitUsage;
    }
    TAdapterConfig current;
    if (!session.ReadConfig(current))
        return LinkFailure(session, err);
    if (current.address)
        for (const std::string& note : ApplyCloneRule(backup, *current.address))
            err << "Clone: " << note << '\n';
    if (!unknown.empty())
        err << "Left as the adapter holds them: " << KeyList(unknown) << '\n';

    const std::vector<TDifference> changes = CompareConfigs(backup, current);
    if (line.dryRun) {
        // The plan is the command's result: standard output.
        if (changes.empty()) {
            out << "Dry run: the adapter already holds this configuration; nothing would change.\n";
        } else {
            out << "Dry run: restoring would change:\n";
            PrintDifferences(changes, "to", "now", false, out);
        }
        return kExitDone;
    }
    // Written whole, as the program's Apply writes, whatever holds already.
    session.WriteConfig(backup);
    if (session.LinkLost())
        return LinkFailure(session, err);
    const int result = Verify(session, backup, err);
    if (result == kExitDone)
        err << "Restored " << file << " and verified it.\n";
    return result;
}

int Set(const TCommandLine& line, std::ostream& err, bool progress) {
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& operand : line.operands) {
        const auto equals = operand.find('=');
        if (equals == std::string::npos || equals == 0)
            return CommandUsage(err, "\"" + operand.substr(0, operand.find('=')) + "\" is not KEY=VALUE",
                                kSetHelp, "set");
        const std::string key = operand.substr(0, equals);
        // Which of two values would win is no question to leave to the order of writing.
        if (std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; }))
            return CommandUsage(err, "\"" + key + "\" a second time; nothing was written", kSetHelp, "set");
        changes.emplace_back(key, operand.substr(equals + 1));
    }
    TCliSession session(err, progress);
    session.SetCommand("set");
    if (!session.Open(line.port))
        return kExitNoAdapter;
    TAdapterConfig current;
    if (!session.ReadConfig(current))
        return LinkFailure(session, err);
    TAdapterConfig wanted = current;
    std::vector<std::uint16_t> parameters;
    for (const auto& [key, value] : changes) {
        std::string error;
        if (!ChangeSetting(wanted, key, value, error)) {
            err << "tessarlink-cli: " << error << "; nothing was written\n";
            return kExitUsage;
        }
        if (const std::optional<std::uint16_t> id = SettingParameter(key))
            parameters.push_back(*id);
    }
    session.WriteConfig(wanted, wanted.type == 2 ? &parameters : nullptr);
    if (session.LinkLost())
        return LinkFailure(session, err);
    return Verify(session, wanted, err);
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    static const TCommand commands[] = {
        {"show", kShowHelp, 0, 0, true, true, false, false, false},
        {"backup", kBackupHelp, 1, 1, false, false, false, false, true},
        {"restore", kRestoreHelp, 1, 1, false, false, true, false, true},
        {"set", kSetHelp, 1, SIZE_MAX, false, false, false, false, false},
        {"scan", kScanHelp, 0, 0, true, false, false, true, false},
    };
    TCommandLine line;
    std::string error;
    const bool parsed = ParseCommandLine(args, line, error);
    if (line.version && parsed) {
        out << "tessarlink-cli " << TESSARLINK_VERSION_MAJOR << '.' << TESSARLINK_VERSION_MINOR << '.'
            << TESSARLINK_VERSION_PATCH << '\n';
        return kExitDone;
    }
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const TCommand& c) { return line.command == c.name; });
    if (command == std::end(commands)) {
        if (!parsed)
            return Usage(err, error);
        if (line.command.empty()) {
            if (line.help) {
                out << kUsage;
                return kExitDone;
            }
            return Usage(err, "no command");
        }
        return Usage(err, "unknown command \"" + line.command + "\"");
    }
    auto usage = [&](const std::string& message) {
        return CommandUsage(err, message, command->help, command->name);
    };
    if (!parsed)
        return usage(error);
    if (line.help) {
        out << command->help;
        return kExitDone;
    }
    if (!OnlyOptions(line, *command, error))
        return usage(error);
    if (line.ports > 1)
        return usage("--port given " + std::to_string(line.ports) + " times; " + line.command +
                     " works on one adapter");
    if (line.operands.size() < command->minOperands || line.operands.size() > command->maxOperands) {
        const std::string name = command->name;
        return usage(name == "set"       ? "set needs at least one KEY=VALUE"
                     : name == "backup"  ? "backup needs exactly one FILE (- for standard output)"
                     : name == "restore" ? "restore needs exactly one FILE"
                                         : name + " takes no operands");
    }
    if (line.command == "show")
        return Show(line, out, err, progress);
    if (line.command == "backup")
        return Backup(line, out, err, progress);
    if (line.command == "restore")
        return Restore(line, out, err, progress);
    if (line.command == "set")
        return Set(line, err, progress);
    if (!line.operands.empty())
        return Usage(err, "scan takes no operands");
    TCliSession session(err, progress);
    if (!session.Open(line.port))
        return session.Interrupted() ? session.InterruptExitCode() : kExitNoAdapter;
    return Scan(session, line.services, line.json, out, err);
}
