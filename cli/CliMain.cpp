/*
 * Implements the tessarlink-cli command line. RunCli parses the arguments into a TCommandLine,
 * finds the command in a table of what each one accepts, and refuses misplaced options, repeated
 * ports and wrong operand counts before any port is opened. It then runs show, backup, restore,
 * set or scan on one adapter, or hands show, restore and set to RunFleet, which runs one thread
 * and one TCliSession per port. Every command that writes opens a session, reads the current
 * configuration, writes, and then reads back through Verify. Per-adapter exit codes are merged
 * with WorseExit.
 */
#include "cli/CliMain.h"

#include "cli/CliFleet.h"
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
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: tessarlink-cli [--port PORT]... COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  show [--json] [--show-pin]     the adapter's identity and whole configuration\n"
    "  backup FILE|- [--allow-incomplete]\n"
    "                                 write the configuration into FILE (readable by you only),\n"
    "                                 - writes it to standard output\n"
    "  restore FILE [--dry-run] [--allow-incomplete] [--name-template TEMPLATE] [--json]\n"
    "                                 write FILE back onto the adapter and verify it\n"
    "  set KEY=VALUE... [--name-template TEMPLATE] [--json]\n"
    "                                 change single settings and verify them\n"
    "  scan [--services] [--json]     the Bluetooth devices in range, with --services their services\n"
    "\n"
    "Without --port the adapter is searched on COM1, then COM2, as the program does. --port opens\n"
    "the port directly (COM3, /dev/ttyUSB0), for an adapter already in configuration mode. show,\n"
    "restore and set take --port several times and work on all those adapters at once; each ends\n"
    "with a line \"tessarlink-cli: PORT: RESULT (exit N)\" on standard error, and every other line\n"
    "about it starts with \"tessarlink-cli: PORT: \" too.\n"
    "`tessarlink-cli COMMAND --help` tells more; --version prints the version. Exit codes: 0 done,\n"
    "1 adapter not found or link lost, 2 usage or refused input (nothing written), 3 verification\n"
    "failed, 4 settings the adapter did not report (they are named). Over several adapters the\n"
    "worst of theirs: 1, then 3, then 2, then 4, then 0; 128 + the signal after an interrupt.\n";

// CommandUsage prints only the first line of a help text, up to its line break, as the command's
// usage line, so each help text must begin with its synopsis.
constexpr const char* kShowHelp =
    "usage: tessarlink-cli [--port PORT] show [--json] [--show-pin]\n"
    "       tessarlink-cli --port PORT --port PORT... show [--json] [--show-pin]\n"
    "Prints the adapter's type, identity, versions, own address and every setting. The keys are\n"
    "those of the backup file. The PIN is shown only with --show-pin (--json: null without it).\n"
    "A setting the adapter did not report is shown as unknown (null) and named on standard error;\n"
    "the exit code is 4 then. With several --port, all adapters are read at once and printed in\n"
    "the order of their ports, each block headed by [PORT]; --json prints an array of one object\n"
    "per port: \"port\", \"exit\" (that adapter's exit code), \"error\" (null or the message) and,\n"
    "when it was read, \"adapter\" and \"settings\" as for one adapter. The exit code is the worst.\n";
constexpr const char* kBackupHelp =
    "usage: tessarlink-cli [--port PORT] backup FILE|- [--allow-incomplete]\n"
    "One adapter at a time: a second --port is refused.\n"
    "Writes the adapter's type, identity and every setting into FILE, an INI-style text (type 1\n"
    "adapters: both configuration blocks byte by byte too); - writes it to standard output. FILE\n"
    "holds the PIN: it is created readable and writable by its owner only. When the adapter did\n"
    "not report every setting, nothing is written (exit code 4) unless --allow-incomplete is given:\n"
    "the file then holds \"unknown\" for them.\n";
constexpr const char* kRestoreHelp =
    "usage: tessarlink-cli [--port PORT] restore FILE [--dry-run] [--allow-incomplete]\n"
    "       tessarlink-cli [--port PORT]... restore FILE [--dry-run] [--allow-incomplete]\n"
    "                      [--name-template TEMPLATE] [--json]\n"
    "Writes the configuration of FILE onto the adapter, reads it back and prints every difference\n"
    "(exit code 3 for any). A file of the other adapter type, a damaged file, or one with values\n"
    "the adapter cannot hold is refused before anything is written; so is a file with \"unknown\"\n"
    "for a setting it would write, unless --allow-incomplete leaves those as the adapter holds\n"
    "them. Onto another adapter of the same type (a clone), the source adapter's own address is\n"
    "never written. --dry-run only prints what would change, on standard output.\n"
    "With several --port, FILE is written onto all adapters at once; each keeps its own address.\n"
    "--name-template gives each its own local_name: {n} is its port's place among the --port\n"
    "options (1, 2, ...), {address} its own address (like AB-CD-EF-12-34-56); a name that does\n"
    "not fit 247 bytes of UTF-8 is refused before any port is opened. --json prints an array of\n"
    "one object per port: \"port\", \"exit\", \"address\" (null if not read), \"local_name\" (the\n"
    "template's name, else null) and \"error\" (null or the message). The exit code is the worst.\n";
constexpr const char* kSetHelp =
    "usage: tessarlink-cli [--port PORT] set KEY=VALUE...\n"
    "       tessarlink-cli [--port PORT]... set KEY=VALUE... [--name-template TEMPLATE] [--json]\n"
    "Changes single settings (the keys of `show`, each once), checked as the program's windows\n"
    "check them, reads them back and verifies them (exit code 3 when the adapter holds something\n"
    "else). Values: true/false, numbers, texts; parity none/odd/even, flow_control hardware/none,\n"
    "connected_to auto/modem/pc, master_address like 00-1A-7D-DA-71-13, master_channel 1-30.\n"
    "local_name: UTF-8, at most 247 bytes; pin: UTF-8, 1 to 16 bytes (a letter beyond ASCII takes\n"
    "2 to 4 bytes). A value that does not fit is refused, never shortened.\n"
    "With several --port, the settings are written onto all adapters at once; --name-template\n"
    "(instead of local_name=) and --json as for restore (`tessarlink-cli restore --help`).\n";
constexpr const char* kScanHelp =
    "usage: tessarlink-cli [--port PORT] scan [--services] [--json]\n"
    "One adapter at a time: a second --port is refused.\n"
    "Lets the adapter search once for Bluetooth devices in range and asks their names; with\n"
    "--services it asks each device for its services too.\n";

// Collects what the parser found. Only the first --port is kept in port; ports and portList count
// and keep all of them, and an empty port means the search on COM1 and COM2.
struct TCommandLine {
    std::string port;
    std::size_t ports = 0;             // how often --port was given
    std::vector<std::string> portList; // every --port, in order
    std::string nameTemplate;
    bool haveNameTemplate = false;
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
    // find returns the position of the first break, and +1 keeps the break itself in the printed
    // usage line.
    const std::string_view text(help);
    err << "tessarlink-cli: " << message << '\n'
        << text.substr(0, text.find('\n') + 1) << "`tessarlink-cli " << command << " --help` tells more\n";
    return kExitUsage;
}

// Options may stand before or after the command; "--" ends them. The whole line is read even
// after a mistake, so that the message can come with the command's own usage.
bool ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line, std::string& error) {
    // Only the first mistake is kept, because later ones may only follow from it.
    auto fail = [&](const std::string& message) {
        if (error.empty())
            error = message;
    };
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument, even one starting with '-', is taken as the command or as an
        // operand.
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--port" || arg.rfind("--port=", 0) == 0)) {
            std::string port;
            // 7 is the length of "--port="; "--port=" with nothing after it, or "--port" as the
            // last argument, leaves port empty and is refused.
            if (arg != "--port")
                port = arg.substr(7);
            else if (i + 1 < args.size())
                port = args[++i];
            if (port.empty()) {
                fail("--port needs a port name");
            } else {
                if (++line.ports == 1)
                    line.port = port;
                line.portList.push_back(port);
            }
        } else if (options && (arg == "--name-template" || arg.rfind("--name-template=", 0) == 0)) {
            // 16 is the length of "--name-template=". haveNameTemplate is set even when the value
            // is missing, so OnlyOptions still treats the option as given.
            if (arg != "--name-template")
                line.nameTemplate = arg.substr(16);
            else if (i + 1 < args.size())
                line.nameTemplate = args[++i];
            else
                fail("--name-template needs a TEMPLATE");
            line.haveNameTemplate = true;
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
    bool json, showPin, dryRun, services, allowIncomplete, nameTemplate;
};

// Options that belong to another command are a mistake worth telling.
bool OnlyOptions(const TCommandLine& line, const TCommand& command, std::string& error) {
    // The checks run in this order and only the first wrong option is reported.
    const std::pair<bool, const char*> checks[] = {
        {line.json && !command.json, "--json"},
        {line.showPin && !command.showPin, "--show-pin"},
        {line.dryRun && !command.dryRun, "--dry-run"},
        {line.services && !command.services, "--services"},
        {line.allowIncomplete && !command.allowIncomplete, "--allow-incomplete"},
        {line.haveNameTemplate && !command.nameTemplate, "--name-template"}};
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

// A text value is printed JSON-quoted, so an empty or space-padded text stays visible.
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

// Adds the "adapter" and "settings" members to an object the caller has already opened. Both the
// single show --json and each fleet object use it.
void ShowJsonMembers(TJsonWriter& json, const TAdapterConfig& config, const std::string& port, bool showPin) {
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
}

void PrintShowJson(const TAdapterConfig& config, const std::string& port, bool showPin, std::ostream& out) {
    TJsonWriter json(out);
    json.BeginObject();
    ShowJsonMembers(json, config, port, showPin);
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
    // Success depends on the read-back alone. An interrupt gives the session's interrupt code, a
    // failed read gives kExitNoAdapter, and any difference found by CompareConfigs gives
    // kExitVerify.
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
    // The file is read whole and in binary mode, so ParseBackup sees its bytes unchanged.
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
    // Failures while creating or writing name the temporary file beside the target; a failure in
    // the final step names the target.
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

// Shared by every command after a failed read or a lost link. An interrupt outranks the link
// message and returns the session's own exit code.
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

// One adapter's share of a command: its port, its place among the ports, where its output and
// messages go, and what the fleet's report needs of it.
struct TPortRun {
    std::string port;
    std::size_t number = 1; // 1-based, as the ports stand on the command line
    std::ostream& out;
    std::ostream& err;
    bool progress = false;
    // Set: show leaves the configuration here instead of printing it (the fleet's JSON).
    std::optional<TAdapterConfig>* shown = nullptr;
    std::optional<std::string> address; // the adapter's own, once read
    std::optional<std::string> name;    // what --name-template gave it
};

// Reads, then either stores the configuration for the fleet's JSON or prints it. Missing settings
// are named after the output and turn the result into kExitIncomplete.
int Show(const TCommandLine& line, TPortRun& run) {
    std::ostream& out = run.out;
    std::ostream& err = run.err;
    TCliSession session(err, run.progress);
    TAdapterConfig config;
    if (!session.Open(run.port))
        return kExitNoAdapter;
    if (!session.ReadConfig(config))
        return LinkFailure(session, err);
    if (run.shown)
        *run.shown = config;
    else if (line.json)
        PrintShowJson(config, session.PortName(), line.showPin, out);
    else
        PrintShow(config, session.PortName(), line.showPin, out);
    const std::vector<std::string> unknown = UnknownSettings(config);
    return unknown.empty() ? kExitDone : Incomplete(unknown, err);
}

// Works on line.port only: the first --port, or the search when there is none.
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
    // With --allow-incomplete the settings are still named on err, but the command carries on and
    // ends with kExitDone.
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
        // If standard output cannot take the backup, this counts as kExitNoAdapter. A file that
        // cannot be written counts as kExitUsage.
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

// The file of a restore, read and checked before any adapter is looked for.
struct TRestoreFile {
    TAdapterConfig backup;
    std::vector<std::string> unknown; // settings it holds no value for, left as the adapter holds them
};

// A damaged file is refused before the adapter is even looked for.
int ReadRestoreFile(const TCommandLine& line, TRestoreFile& restore, std::ostream& err) {
    const std::string& file = line.operands[0];
    std::string text;
    std::string error;
    if (!ReadFile(file, text, error) || !ParseBackup(text, restore.backup, error)) {
        err << "tessarlink-cli: " << file << " is refused, nothing was written: " << error << '\n';
        return kExitUsage;
    }
    // "unknown" is no value: written as it stands, it would leave the adapter's own in place and
    // call the result restored.
    for (const std::string& key : UnknownSettings(restore.backup))
        if (!IsReadOnlySetting(restore.backup.type, key))
            restore.unknown.push_back(key);
    if (!restore.unknown.empty() && !line.allowIncomplete) {
        err << "tessarlink-cli: " << file << " is refused, nothing was written: it holds \"unknown\" for "
            << KeyList(restore.unknown) << " (--allow-incomplete leaves them as the adapter holds them)\n";
        return kExitUsage;
    }
    return kExitDone;
}

// The name --name-template gives this adapter, into wanted; false with a message on err.
bool ApplyNameTemplate(const TCommandLine& line, TAdapterConfig& wanted, TPortRun& run) {
    if (!line.haveNameTemplate)
        return true;
    std::string name;
    std::string error;
    if (!ExpandNameTemplate(line.nameTemplate, run.number, run.address.value_or("unknown"), name, error) ||
        !ChangeSetting(wanted, "local_name", name, error)) {
        run.err << "tessarlink-cli: " << error << "; nothing was written\n";
        return false;
    }
    run.name = name;
    return true;
}

// The order matters. The type is checked before the read, the clone rule needs the current
// address, and the name template needs run.address, which is set just before.
int Restore(const TCommandLine& line, const TRestoreFile& restore, TPortRun& run) {
    std::ostream& out = run.out;
    std::ostream& err = run.err;
    const std::string& file = line.operands[0];
    // Each adapter gets its own copy: the clone rule and the name are its own.
    TAdapterConfig backup = restore.backup;
    std::string error;
    TCliSession session(err, run.progress);
    session.SetCommand("restore");
    if (!session.Open(run.port))
        return kExitNoAdapter;
    // The adapter type comes from the session's identity after Open, so a file of the other type
    // is refused before any read or write.
    if (!BackupFitsAdapter(backup, session.Identity().type, error)) {
        err << "tessarlink-cli: " << file << " is refused: " << error << '\n';
        return kExitUsage;
    }
    TAdapterConfig current;
    if (!session.ReadConfig(current))
        return LinkFailure(session, err);
    if (current.address) {
        run.address = AddressText(*current.address);
        for (const std::string& note : ApplyCloneRule(backup, *current.address))
            err << "Clone: " << note << '\n';
    }
    if (!ApplyNameTemplate(line, backup, run))
        return kExitUsage;
    if (!restore.unknown.empty())
        err << "Left as the adapter holds them: " << KeyList(restore.unknown) << '\n';

    // CompareConfigs(wanted, found) gives each setting the file would change. The dry run prints
    // them as "to" the file's value, "now" the adapter's value.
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

using TChanges = std::vector<std::pair<std::string, std::string>>;

// KEY=VALUE operands, each key once; a usage error otherwise.
int ReadChanges(const TCommandLine& line, TChanges& changes, std::ostream& err) {
    // Example: "foo" and "=x" are both refused, as "foo" and "" are not KEY=VALUE; "pin=" is
    // accepted with an empty value for ChangeSetting to judge.
    for (const std::string& operand : line.operands) {
        const auto equals = operand.find('=');
        if (equals == std::string::npos || equals == 0)
            return CommandUsage(err, "\"" + operand.substr(0, operand.find('=')) + "\" is not KEY=VALUE",
                                kSetHelp, "set");
        const std::string key = operand.substr(0, equals);
        // Which of two values would win is no question to leave to the order of writing.
        if (std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == key; }))
            return CommandUsage(err, "\"" + key + "\" a second time; nothing was written", kSetHelp, "set");
        if (key == "local_name" && line.haveNameTemplate)
            return CommandUsage(err,
                                "local_name= and --name-template both name the adapter; nothing was written",
                                kSetHelp, "set");
        changes.emplace_back(key, operand.substr(equals + 1));
    }
    return kExitDone;
}

// Starts from the adapter's current configuration so that only the named keys change. For a type 2
// adapter, WriteConfig also gets the parameter ids of the changed settings; for any other type it
// gets nullptr.
int Set(const TCommandLine& line, const TChanges& changes, TPortRun& run) {
    std::ostream& err = run.err;
    TCliSession session(err, run.progress);
    session.SetCommand("set");
    if (!session.Open(run.port))
        return kExitNoAdapter;
    TAdapterConfig current;
    if (!session.ReadConfig(current))
        return LinkFailure(session, err);
    if (current.address)
        run.address = AddressText(*current.address);
    TAdapterConfig wanted = current;
    std::vector<std::uint16_t> parameters;
    for (const auto& [key, value] : changes) {
        std::string error;
        // The first value ChangeSetting refuses stops the command before anything is written, even
        // when earlier keys were fine.
        if (!ChangeSetting(wanted, key, value, error)) {
            err << "tessarlink-cli: " << error << "; nothing was written\n";
            return kExitUsage;
        }
        if (const std::optional<std::uint16_t> id = SettingParameter(key))
            parameters.push_back(*id);
    }
    if (!ApplyNameTemplate(line, wanted, run))
        return kExitUsage;
    // The template's name is not among the KEY=VALUE operands, so its parameter id is added here.
    if (line.haveNameTemplate)
        if (const std::optional<std::uint16_t> id = SettingParameter("local_name"))
            parameters.push_back(*id);
    session.WriteConfig(wanted, wanted.type == 2 ? &parameters : nullptr);
    if (session.LinkLost())
        return LinkFailure(session, err);
    return Verify(session, wanted, err);
}

// What one adapter of the fleet ended with.
struct TPortResult {
    int code = kExitDone;
    std::string out;      // its block of standard output
    std::string messages; // what it said on the error stream
    std::optional<TAdapterConfig> shown;
    std::optional<std::string> address;
    std::optional<std::string> name;
};

// How a port is named in the fleet's lines: the search has none until it finds the adapter.
std::string PortLabel(const std::string& port) {
    return port.empty() ? std::string("COM1/COM2") : port;
}

// Runs the command on every port at once, a thread and a session each. Each port's messages go
// to err as one piece when it ends, every line headed by its port, and end with its result line;
// its output is printed in the order of the ports once all have ended. The exit code is the
// worst of theirs.
int RunFleet(const TCommandLine& line, std::ostream& out, std::ostream& err,
             const std::function<int(TPortRun&)>& command) {
    // Only show --json keeps each configuration, so that the fleet can print one array with every
    // adapter in it.
    const bool collectShown = line.command == "show" && line.json;
    std::vector<TPortResult> results(line.portList.size());
    std::mutex errMutex;
    {
        std::vector<std::thread> threads;
        threads.reserve(line.portList.size());
        for (std::size_t i = 0; i < line.portList.size(); ++i) {
            // Each thread writes only its own results[i] and its own streams. The shared err is
            // written only under errMutex.
            threads.emplace_back([&, i] {
                std::ostringstream portOut;
                std::ostringstream portErr;
                TPortResult& result = results[i];
                // The fields are in TPortRun's order. Progress is off, and a port's place i + 1 is
                // its {n}.
                TPortRun run{line.portList[i], i + 1,       portOut,
                             portErr,          false,       collectShown ? &result.shown : nullptr,
                             std::nullopt,     std::nullopt};
                int code = command(run);
                // A port that ended after a signal counts as interrupted, as a single one does.
                if (const int signal = CliInterruptSignal(); signal != 0)
                    code = 128 + signal;
                result.code = code;
                result.out = portOut.str();
                result.messages = portErr.str();
                result.address = run.address;
                result.name = run.name;
                const std::string label = PortLabel(run.port);
                // One lock per port keeps its lines and its result line together on err, in the
                // order the ports finish.
                std::lock_guard lock(errMutex);
                err << PortLines(label, result.messages) << "tessarlink-cli: " << label << ": "
                    << ExitResultText(code) << " (exit " << code << ")\n";
                err.flush();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }

    int worst = kExitDone;
    for (const TPortResult& result : results)
        worst = WorseExit(worst, result.code);
    if (line.json) {
        TJsonWriter json(out);
        json.BeginArray();
        for (std::size_t i = 0; i < results.size(); ++i) {
            const TPortResult& result = results[i];
            json.BeginObject();
            json.Member("port", PortLabel(line.portList[i]));
            json.Member("exit", static_cast<std::int64_t>(result.code));
            json.Key("error");
            // Any code other than kExitDone gets a message, including kExitIncomplete, whose
            // message names the missing settings.
            if (result.code == kExitDone)
                json.Null();
            else
                json.String(PortMessage(result.messages));
            // show objects carry "adapter" and "settings" instead, so they have no "address" or
            // "local_name".
            if (line.command != "show") {
                json.MemberOrNull("address", result.address);
                json.MemberOrNull("local_name", result.name);
            }
            if (result.shown)
                ShowJsonMembers(json, *result.shown, PortLabel(line.portList[i]), line.showPin);
            json.EndObject();
        }
        json.EndArray();
        out << '\n';
        return worst;
    }
    bool first = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TPortResult& result = results[i];
        // For restore and set a port with no standard output gets no block. For show, a port that
        // could not be read still gets its [PORT] block with an Error line.
        if (result.out.empty() && line.command != "show")
            continue;
        out << (first ? "" : "\n") << '[' << PortLabel(line.portList[i]) << "]\n";
        first = false;
        if (!result.out.empty())
            out << result.out;
        else
            out << "Error:          " << PortMessage(result.messages) << '\n';
    }
    return worst;
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress) {
    // The flags are in TCommand's order: json, showPin, dryRun, services, allowIncomplete,
    // nameTemplate. set takes any number of KEY=VALUE operands.
    static const TCommand commands[] = {
        {"show", kShowHelp, 0, 0, true, true, false, false, false, false},
        {"backup", kBackupHelp, 1, 1, false, false, false, false, true, false},
        {"restore", kRestoreHelp, 1, 1, true, false, true, false, true, true},
        {"set", kSetHelp, 1, SIZE_MAX, true, false, false, false, false, true},
        {"scan", kScanHelp, 0, 0, true, false, false, true, false, false},
    };
    TCommandLine line;
    std::string error;
    const bool parsed = ParseCommandLine(args, line, error);
    // --version is answered before the command is looked up, so it wins over --help and over any
    // command, but only when parsing succeeded.
    if (line.version && parsed) {
        out << "tessarlink-cli " << TESSARLINK_VERSION_MAJOR << '.' << TESSARLINK_VERSION_MINOR << '.'
            << TESSARLINK_VERSION_PATCH << '\n';
        return kExitDone;
    }
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const TCommand& c) { return line.command == c.name; });
    // Without a known command, a parse error comes first, then --help alone, then the missing or
    // unknown command.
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
    // From here on, mistakes are printed with the command's own usage line.
    if (!parsed)
        return usage(error);
    if (line.help) {
        out << command->help;
        return kExitDone;
    }
    if (!OnlyOptions(line, *command, error))
        return usage(error);
    const bool fleetCommand = line.command == "show" || line.command == "restore" || line.command == "set";
    if (line.ports > 1 && !fleetCommand)
        return usage("--port given " + std::to_string(line.ports) + " times; " + line.command +
                     " works on one adapter at a time");
    // Each port is compared with those before it as exact strings, so the second occurrence is the
    // one named.
    for (auto it = line.portList.begin(); it != line.portList.end(); ++it)
        if (std::find(line.portList.begin(), it, *it) != it)
            return usage("--port " + *it + " given twice; each adapter once");
    if (line.json && line.dryRun)
        return usage("--json does not go with --dry-run");
    if (line.operands.size() < command->minOperands || line.operands.size() > command->maxOperands) {
        const std::string name = command->name;
        return usage(name == "set"       ? "set needs at least one KEY=VALUE"
                     : name == "backup"  ? "backup needs exactly one FILE (- for standard output)"
                     : name == "restore" ? "restore needs exactly one FILE"
                                         : name + " takes no operands");
    }
    // With no --port, the search counts as one adapter, so {n} is checked at 1.
    if (line.haveNameTemplate &&
        !CheckNameTemplate(line.nameTemplate, std::max<std::size_t>(line.ports, 1), error))
        return usage(error + "; nothing was written");
    // Several ports, or a result per port in JSON: the fleet. Otherwise the one adapter, as ever.
    const bool fleet = line.ports > 1 || (line.json && line.command != "show" && fleetCommand);
    if (fleet && line.portList.empty())
        line.portList.push_back(""); // the search on COM1 and COM2
    TPortRun single{line.port, 1, out, err, progress, nullptr, std::nullopt, std::nullopt};
    if (line.command == "show") {
        if (fleet)
            return RunFleet(line, out, err, [&](TPortRun& run) { return Show(line, run); });
        return Show(line, single);
    }
    if (line.command == "backup")
        return Backup(line, out, err, progress);
    if (line.command == "restore") {
        TRestoreFile restore;
        // The file is read and checked once, before any port is opened, and every port's thread
        // shares it read-only.
        if (const int code = ReadRestoreFile(line, restore, err); code != kExitDone)
            return code;
        if (fleet)
            return RunFleet(line, out, err, [&](TPortRun& run) { return Restore(line, restore, run); });
        return Restore(line, restore, single);
    }
    if (line.command == "set") {
        TChanges changes;
        if (const int code = ReadChanges(line, changes, err); code != kExitDone)
            return code;
        if (fleet)
            return RunFleet(line, out, err, [&](TPortRun& run) { return Set(line, changes, run); });
        return Set(line, changes, single);
    }
    if (!line.operands.empty())
        return Usage(err, "scan takes no operands");
    TCliSession session(err, progress);
    if (!session.Open(line.port))
        return session.Interrupted() ? session.InterruptExitCode() : kExitNoAdapter;
    return Scan(session, line.services, line.json, out, err);
}
