/*
 * Provides the per-port helpers for commands that run over several adapters. It expands a
 * --name-template and checks it before any port opens, ranks exit codes so the worst of several
 * can be kept, and names a result in words. It also reshapes a port's captured error-stream text,
 * either into lines that carry the port or into a one-line message. Lines splits that text, and
 * WithoutPrefix drops the program's own prefix so the port can be placed after it.
 */
#include "cli/CliFleet.h"

#include "cli/CliInterrupts.h"
#include "cli/CliMain.h"
#include "core/config/ParameterTable.h"

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

constexpr std::string_view kProgramPrefix = "tessarlink-cli: ";

// The lines of a text, each without its line break; no empty last line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Example: "a\n\nb\n" gives "a", "", "b": an inner empty line is kept and the final break
    // leaves nothing behind it. Text without any break comes back whole, because substr with npos
    // takes the rest.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Strips at most one leading prefix; a line without it comes back unchanged.
std::string_view WithoutPrefix(std::string_view line) {
    if (line.substr(0, kProgramPrefix.size()) == kProgramPrefix)
        line.remove_prefix(kProgramPrefix.size());
    return line;
}

} // namespace

bool ExpandNameTemplate(std::string_view nameTemplate, std::size_t number, std::string_view address,
                        std::string& name, std::string& error) {
    std::string result;
    std::size_t i = 0;
    while (i < nameTemplate.size()) {
        // When no "{" is left, open is npos and substr copies the rest of the template; a "}" with
        // no "{" before it is copied as plain text.
        const std::size_t open = nameTemplate.find('{', i);
        result += nameTemplate.substr(i, open - i);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = nameTemplate.find('}', open);
        if (close == std::string_view::npos) {
            error = "--name-template: \"{\" without \"}\" (placeholders: {n}, {address})";
            return false;
        }
        // The placeholder keeps its braces. Example: "dev-{n}" for number 3 copies "dev-", turns
        // "{n}" into "3" and gives "dev-3"; "{x{n}" reads as the single placeholder "{x{n}" and is
        // refused.
        const std::string_view placeholder = nameTemplate.substr(open, close - open + 1);
        if (placeholder == "{n}") {
            result += std::to_string(number);
        } else if (placeholder == "{address}") {
            result += address;
        } else {
            error = "--name-template: unknown placeholder " + std::string(placeholder) +
                    " (placeholders: {n}, {address})";
            return false;
        }
        i = close + 1;
    }
    name = std::move(result);
    return true;
}

bool CheckNameTemplate(std::string_view nameTemplate, std::size_t count, std::string& error) {
    // The longest number is the last; every address is as long as this one.
    std::string name;
    if (!ExpandNameTemplate(nameTemplate, count, "00-00-00-00-00-00", name, error))
        return false;
    // An empty name, from an empty template for instance, passes here just like one that fits.
    switch (LocalNameFit(name)) {
    case TAdapterTextFit::Fits:
    case TAdapterTextFit::Empty:
        return true;
    case TAdapterTextFit::NotUtf8:
        error = "--name-template: not UTF-8 text (or a zero byte in it); the adapter holds UTF-8";
        return false;
    case TAdapterTextFit::TooLong:
        break;
    }
    error = "--name-template: local_name: at most " + std::to_string(kLocalNameMaxTextBytes) +
            " bytes of UTF-8, the name of adapter " + std::to_string(count) + " has " +
            std::to_string(name.size()) + " (a letter beyond ASCII takes 2 to 4 bytes)";
    return false;
}

int ExitSeverity(int code) {
    switch (code) {
    case kExitDone:
        return 0;
    case kExitIncomplete:
        return 1;
    case kExitUsage:
        return 2;
    case kExitVerify:
        return 3;
    case kExitNoAdapter:
        return 4;
    default:
        // Anything not listed, such as 128 + a signal, ranks above every listed code.
        return 5; // 128 + a signal
    }
}

int WorseExit(int a, int b) {
    // On equal severity the first argument is kept. Example: WorseExit(kExitUsage, kExitVerify)
    // gives kExitVerify, and of two interrupt codes the earlier one stays.
    return ExitSeverity(b) > ExitSeverity(a) ? b : a;
}

std::string ExitResultText(int code) {
    switch (code) {
    case kExitDone:
        return "done";
    case kExitNoAdapter:
        return "no adapter or link lost";
    case kExitUsage:
        return "refused, nothing written";
    case kExitVerify:
        return "verification failed";
    case kExitIncomplete:
        return "incomplete";
    case 128 + SIGINT:
        return "interrupted by SIGINT";
    case 128 + SIGTERM:
        return "interrupted by SIGTERM";
    // On Windows kCliHangUp is 1, so a closed console also reads as SIGHUP here.
    case 128 + kCliHangUp:
        return "interrupted by SIGHUP";
    default:
        return "failed";
    }
}

std::string PortLines(const std::string& port, std::string_view text) {
    std::string lines;
    // Example: port "COM3" and the line "tessarlink-cli: the read-back failed" give
    // "tessarlink-cli: COM3: the read-back failed".
    for (const std::string_view line : Lines(text)) {
        lines += kProgramPrefix;
        lines += port;
        lines += ": ";
        lines += WithoutPrefix(line);
        lines += '\n';
    }
    return lines;
}

std::string PortMessage(std::string_view text) {
    // The program's messages and the lines listed under them; notes on the way ("Clone: ...")
    // are no error.
    std::string message;
    bool listing = false;
    for (const std::string_view line : Lines(text)) {
        const bool own = line.substr(0, kProgramPrefix.size()) == kProgramPrefix;
        // An indented line counts only while it directly follows one of the program's lines or
        // another counted indented line; any other line ends the listing.
        const bool listed = listing && line.substr(0, 2) == "  ";
        listing = own || listed;
        if (!own && !listed)
            continue;
        std::string_view bare = WithoutPrefix(line);
        // A line of only spaces makes find_first_not_of return npos; min clamps that to the size,
        // so the line becomes empty and is skipped.
        bare.remove_prefix(std::min(bare.find_first_not_of(' '), bare.size()));
        if (bare.empty())
            continue;
        if (!message.empty())
            message += message.back() == ':' ? " " : "; ";
        message += bare;
    }
    return message;
}
