#include "cli/CliMain.h"

#include "cli/CliScan.h"
#include "cli/Json.h"
#include "cli/TCliSession.h"
#include "config/ConfigBackup.h"
#include "config/TAdapterConfig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#endif

namespace {

#ifdef _WIN32
// The file's owner alone may read it: the C runtime's read-only flag is all Windows offers here;
// the user's profile folder keeps others out.
constexpr int kPrivateMode = _S_IREAD | _S_IWRITE;
int SyncFile(int fd) {
    return _commit(fd);
}
#else
constexpr int kPrivateMode = S_IRUSR | S_IWUSR;
int SyncFile(int fd) {
    return ::fsync(fd);
}
#endif

constexpr const char* kUsage =
    "usage: tessarlink-cli [--port PORT] COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  show [--json] [--show-pin]     the adapter's identity and whole configuration\n"
    "  backup FILE                    write the configuration into FILE (readable by you only)\n"
    "  restore FILE [--dry-run]       write FILE back onto the adapter and verify it\n"
    "  set KEY=VALUE...               change single settings and verify them\n"
    "  scan [--services] [--json]     the Bluetooth devices in range, with --services their services\n"
    "\n"
    "Without --port the adapter is searched on COM1, then COM2, as the program does. --port opens\n"
    "the port directly (COM3, /dev/ttyUSB0), for an adapter already in configuration mode.\n"
    "`tessarlink-cli COMMAND --help` tells more. Exit codes: 0 done, 1 adapter not found or link\n"
    "lost, 2 usage (nothing written), 3 verification failed.\n";

constexpr const char* kShowHelp =
    "usage: tessarlink-cli [--port PORT] show [--json] [--show-pin]\n"
    "Prints the adapter's type, identity, versions, own address and every setting. The keys are\n"
    "those of the backup file. The PIN is shown only with --show-pin.\n";
constexpr const char* kBackupHelp =
    "usage: tessarlink-cli [--port PORT] backup FILE\n"
    "Writes the adapter's type, identity and every setting into FILE, an INI-style text (type 1\n"
    "adapters: both configuration blocks byte by byte too). FILE holds the PIN: it is created\n"
    "readable and writable by its owner only.\n";
constexpr const char* kRestoreHelp =
    "usage: tessarlink-cli [--port PORT] restore FILE [--dry-run]\n"
    "Writes the configuration of FILE onto the adapter, reads it back and prints every difference\n"
    "(exit code 3 for any). A file of the other adapter type or a damaged file is refused before\n"
    "anything is written. Onto another adapter of the same type (a clone), the source adapter's own\n"
    "address is never written. --dry-run only prints what would change.\n";
constexpr const char* kSetHelp =
    "usage: tessarlink-cli [--port PORT] set KEY=VALUE...\n"
    "Changes single settings (the keys of `show`), checked as the program's windows check them,\n"
    "reads them back and verifies them (exit code 3 when the adapter holds something else).\n"
    "Values: true/false, numbers, texts; parity none/odd/even, flow_control hardware/none,\n"
    "connected_to auto/modem/pc, master_address like 00-1A-7D-DA-71-13, master_channel 1-30.\n";
constexpr const char* kScanHelp =
    "usage: tessarlink-cli [--port PORT] scan [--services] [--json]\n"
    "Lets the adapter search once for Bluetooth devices in range and asks their names; with\n"
    "--services it asks each device for its services too.\n";

struct TCommandLine {
    std::string port;
    std::string command;
    std::vector<std::string> operands;
    bool json = false;
    bool showPin = false;
    bool dryRun = false;
    bool services = false;
    bool help = false;
};

int Usage(std::ostream& err, const std::string& message) {
    err << "tessarlink-cli: " << message << "\n" << kUsage;
    return kExitUsage;
}

// Options may stand before or after the command; "--" ends them.
bool ParseCommandLine(const std::vector<std::string>& args, TCommandLine& line, std::string& error) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--port" || arg.rfind("--port=", 0) == 0)) {
            if (arg == "--port") {
                if (++i >= args.size()) {
                    error = "--port needs a port name";
                    return false;
                }
                line.port = args[i];
            } else {
                line.port = arg.substr(7);
            }
            if (line.port.empty()) {
                error = "--port needs a port name";
                return false;
            }
        } else if (options && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (options && arg == "--json") {
            line.json = true;
        } else if (options && arg == "--show-pin") {
            line.showPin = true;
        } else if (options && arg == "--dry-run") {
            line.dryRun = true;
        } else if (options && arg == "--services") {
            line.services = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (line.command.empty()) {
            line.command = arg;
        } else {
            line.operands.push_back(arg);
        }
    }
    return true;
}

// Options that belong to another command are a mistake worth telling.
bool OnlyOptions(const TCommandLine& line, bool json, bool showPin, bool dryRun, bool services,
                 std::string& error) {
    const std::pair<bool, const char*> checks[] = {{line.json && !json, "--json"},
                                                   {line.showPin && !showPin, "--show-pin"},
                                                   {line.dryRun && !dryRun, "--dry-run"},
                                                   {line.services && !services, "--services"}};
    for (const auto& [wrong, name] : checks) {
        if (wrong) {
            error = std::string(name) + " does not belong to " + line.command;
            return false;
        }
    }
    return true;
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
    json.Member("module_version", config.moduleVersion);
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
        if (IsSecretSetting(setting.key) && !showPin)
            continue;
        json.Key(setting.key);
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
bool WritePrivateFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp-" + std::to_string(getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC, kPrivateMode);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    if (SyncFile(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

int LinkFailure(TCliSession& session, std::ostream& err) {
    err << "tessarlink-cli: "
        << (session.LinkLost() ? "the link to the adapter was lost"
                               : "the adapter's configuration could not be read")
        << '\n';
    return kExitNoAdapter;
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
    return kExitDone;
}

int Backup(const TCommandLine& line, std::ostream& err, bool progress) {
    if (line.operands.size() != 1)
        return Usage(err, "backup needs exactly one FILE");
    TCliSession session(err, progress);
    TAdapterConfig config;
    if (!session.Open(line.port))
        return kExitNoAdapter;
    if (!session.ReadConfig(config))
        return LinkFailure(session, err);
    std::string error;
    if (!WritePrivateFile(line.operands[0], FormatBackup(config), error)) {
        err << "tessarlink-cli: " << error << '\n';
        return kExitUsage;
    }
    err << "Wrote the configuration of the type " << static_cast<int>(config.type) << " adapter to "
        << line.operands[0] << ". The file holds the adapter's PIN: it is readable by you only.\n";
    return kExitDone;
}

int Restore(const TCommandLine& line, std::ostream& err, bool progress) {
    if (line.operands.size() != 1)
        return Usage(err, "restore needs exactly one FILE");
    std::string text;
    std::string error;
    TAdapterConfig backup;
    // A damaged file is refused before the adapter is even looked for.
    if (!ReadFile(line.operands[0], text, error) || !ParseBackup(text, backup, error)) {
        err << "tessarlink-cli: " << line.operands[0] << " is refused, nothing was written: " << error
            << '\n';
        return kExitUsage;
    }
    TCliSession session(err, progress);
    if (!session.Open(line.port))
        return kExitNoAdapter;
    if (!BackupFitsAdapter(backup, session.Identity().type, error)) {
        err << "tessarlink-cli: " << line.operands[0] << " is refused: " << error << '\n';
        return kExitUsage;
    }
    TAdapterConfig current;
    if (!session.ReadConfig(current))
        return LinkFailure(session, err);
    if (current.address)
        for (const std::string& note : ApplyCloneRule(backup, *current.address))
            err << "Clone: " << note << '\n';

    const std::vector<TDifference> changes = CompareConfigs(backup, current);
    if (line.dryRun) {
        if (changes.empty()) {
            err << "Dry run: the adapter already holds this configuration; nothing would change.\n";
        } else {
            err << "Dry run: restoring would change:\n";
            PrintDifferences(changes, "to", "now", false, err);
        }
        return kExitDone;
    }
    // Written whole, as the program's Apply writes, whatever holds already.
    session.WriteConfig(backup);
    if (session.LinkLost())
        return LinkFailure(session, err);
    const int result = Verify(session, backup, err);
    if (result == kExitDone)
        err << "Restored " << line.operands[0] << " and verified it.\n";
    return result;
}

int Set(const TCommandLine& line, std::ostream& err, bool progress) {
    if (line.operands.empty())
        return Usage(err, "set needs at least one KEY=VALUE");
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& operand : line.operands) {
        const auto equals = operand.find('=');
        if (equals == std::string::npos || equals == 0)
            return Usage(err, "\"" + operand.substr(0, operand.find('=')) + "\" is not KEY=VALUE");
        changes.emplace_back(operand.substr(0, equals), operand.substr(equals + 1));
    }
    TCliSession session(err, progress);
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
    TCommandLine line;
    std::string error;
    if (!ParseCommandLine(args, line, error))
        return Usage(err, error);
    if (line.command.empty()) {
        if (line.help) {
            out << kUsage;
            return kExitDone;
        }
        return Usage(err, "no command");
    }
    struct TCommand {
        const char* name;
        const char* help;
        bool json, showPin, dryRun, services;
    };
    static const TCommand commands[] = {
        {"show", kShowHelp, true, true, false, false},
        {"backup", kBackupHelp, false, false, false, false},
        {"restore", kRestoreHelp, false, false, true, false},
        {"set", kSetHelp, false, false, false, false},
        {"scan", kScanHelp, true, false, false, true},
    };
    const auto command = std::find_if(std::begin(commands), std::end(commands),
                                      [&](const TCommand& c) { return line.command == c.name; });
    if (command == std::end(commands))
        return Usage(err, "unknown command \"" + line.command + "\"");
    if (line.help) {
        out << command->help;
        return kExitDone;
    }
    if (!OnlyOptions(line, command->json, command->showPin, command->dryRun, command->services, error))
        return Usage(err, error);
    if (line.command == "show") {
        if (!line.operands.empty())
            return Usage(err, "show takes no operands");
        return Show(line, out, err, progress);
    }
    if (line.command == "backup")
        return Backup(line, err, progress);
    if (line.command == "restore")
        return Restore(line, err, progress);
    if (line.command == "set")
        return Set(line, err, progress);
    if (!line.operands.empty())
        return Usage(err, "scan takes no operands");
    TCliSession session(err, progress);
    if (!session.Open(line.port))
        return kExitNoAdapter;
    return Scan(session, line.services, line.json, out, err);
}
