/*
 * Turns an adapter configuration into the INI-style backup text and back, and adjusts a restored
 * configuration for a different adapter. FormatBackup writes [adapter], [settings] and, for type
 * 1, both blocks as hex lines through Quote and FormatBlock. ParseBackup first sorts the lines
 * into per-section collections. It then checks the type, the adapter fields, the blocks and the
 * setting keys, and only after that applies the settings through ChangeSetting onto a fresh
 * configuration. The caller's configuration is replaced only when every check has passed.
 * ApplyCloneRule rewrites each place the source address stands when the destination address
 * differs.
 */
#include "core/config/ConfigBackup.h"

#include "core/config/ConfigBlockLayout.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

// Bytes per hex line of a block section. ParseBlockLine does not depend on it: it takes any count
// per line as long as each offset matches the bytes read so far.
constexpr std::size_t kBytesPerLine = 16;
// Marks an absent address or setting value, both when writing and when reading back. A quoted
// "unknown" unquotes to the same text, so it also reads as absent.
constexpr const char* kUnknown = "unknown";

// Wraps text in double quotes and backslash-escapes quotes and backslashes. Control bytes and DEL
// become \xNN, so a value stays on one line and Unquote restores it byte for byte; for example, a
// tab becomes \x09. Bytes from 0x80 up pass through unchanged.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            // Room for backslash, x, two hex digits and the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The text of a quoted value; a bare value stands as it is.
bool Unquote(std::string_view value, std::string& text) {
    text.clear();
    if (value.empty() || value.front() != '"') {
        text = value;
        return true;
    }
    // A lone quote, or an opening quote without a closing one, is damaged.
    if (value.size() < 2 || value.back() != '"')
        return false;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // An unescaped quote inside the quotes is rejected instead of ending the value early.
        if (c == '"')
            return false;
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i >= value.size())
            return false;
        if (value[i] == '"' || value[i] == '\\') {
            text += value[i];
        } else if (value[i] == 'x' && i + 2 < value.size()) {
            unsigned byte = 0;
            // The index check leaves room for two digits, and from_chars must consume exactly
            // both. So "\x4" at the end fails, and "\x4G" fails because parsing stops after the 4.
            const auto [end, ec] = std::from_chars(value.data() + i + 1, value.data() + i + 3, byte, 16);
            if (ec != std::errc() || end != value.data() + i + 3)
                return false;
            text += static_cast<char>(byte);
            // Skips the two digits; the loop's own increment then moves past the second.
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Strips only spaces and tabs at both ends; an all-blank line yields an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Writes the section header, then one line per 16 bytes keyed by the line's offset in at least
// three hex digits. For example, the second line starts "010 =". The last line holds whatever
// remains.
void FormatBlock(std::ostringstream& out, const char* name, const std::vector<std::uint8_t>& bytes) {
    out << "\n[" << name << "]\n";
    for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
        char line[24];
        std::snprintf(line, sizeof line, "%03zX =", at);
        out << line;
        for (std::size_t i = at; i < std::min(at + kBytesPerLine, bytes.size()); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
            out << hex;
        }
        out << '\n';
    }
}

// Appends one line of a block; its offset must follow the bytes before it.
bool ParseBlockLine(const std::string& key, const std::string& value, std::vector<std::uint8_t>& bytes,
                    std::size_t limit) {
    std::size_t offset = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), offset, 16);
    // The hex key must equal the number of bytes gathered so far, so lines that are out of order,
    // repeated or skip bytes all fail. For example, after one full line the next key must be "010"
    // or "10".
    if (ec != std::errc() || end != key.data() + key.size() || offset != bytes.size())
        return false;
    std::istringstream in(value);
    std::string hex;
    while (in >> hex) {
        unsigned byte = 0;
        const auto [e, c] = std::from_chars(hex.data(), hex.data() + hex.size(), byte, 16);
        // Each token must be exactly two hex digits. The limit is checked before push_back, so the
        // first surplus byte fails the line. An empty value adds nothing and passes.
        if (hex.size() != 2 || c != std::errc() || e != hex.data() + 2 || bytes.size() >= limit)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

std::string AtLine(std::size_t line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to, bool& replaced) {
    // The search resumes just after the inserted text, so a replacement that contains from is not
    // matched again. The flag is only ever set, so several calls can share it.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        replaced = true;
    }
}

// Replaces each run of the six bytes (either order) within [first, end) of bytes.
bool ReplaceAddressBytes(std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t end,
                         const BD_ADDR& from, const BD_ADDR& to) {
    bool replaced = false;
    // Clamps the range to the vector so a short block is never read past its end.
    end = std::min(end, bytes.size());
    // The first pass matches the address in BD_ADDR order, the second in reversed byte order; each
    // writes the destination in that same order.
    for (int reversed = 0; reversed < 2; ++reversed) {
        BD_ADDR a = from;
        BD_ADDR b = to;
        if (reversed) {
            std::reverse(a.begin(), a.end());
            std::reverse(b.begin(), b.end());
        }
        for (std::size_t at = first; at + a.size() <= end; ++at) {
            if (std::equal(a.begin(), a.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
                std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
                replaced = true;
                // After a match the scan resumes past the six replaced bytes.
                at += a.size() - 1;
            }
        }
    }
    return replaced;
}

} // namespace

// Writes the sections in a fixed order. Text settings are quoted; every other kind is written bare
// in its own text form.
std::string FormatBackup(const TAdapterConfig& config) {
    std::ostringstream out;
    out << "# Tessarlink adapter configuration.\n"
           "# It holds the adapter's PIN: keep it where only you can read it.\n"
           "\n[adapter]\n"
        << "type = " << static_cast<int>(config.type) << '\n'
        << "identity = " << Quote(config.identity) << '\n'
        << "version = " << VersionText(config.version) << '\n'
        << "address = " << (config.address ? AddressText(*config.address) : kUnknown) << '\n'
        << "module = " << Quote(config.moduleVersion) << '\n'
        << "\n[settings]\n";
    for (const TSetting& setting : ReadSettings(config)) {
        out << setting.key << " = ";
        if (setting.value.kind == TSettingValue::Text)
            out << Quote(setting.value.text);
        else
            out << setting.value.ToText();
        out << '\n';
    }
    // Only type 1 has blocks; ParseBackup rejects block sections in a type 2 backup.
    if (config.type == 1) {
        FormatBlock(out, "block", config.block);
        FormatBlock(out, "block_ext", config.blockExt);
    }
    return out.str();
}

bool ParseBackup(const std::string& text, TAdapterConfig& config, std::string& error) {
    // Everything is built here, so the caller's configuration stays untouched on any failure.
    TAdapterConfig parsed;
    std::map<std::string, std::string> adapter;
    // Settings are kept in file order and checked only after the whole file is read. The valid
    // keys depend on the type, and [adapter] may come after [settings].
    std::vector<std::pair<std::string, std::string>> settings;
    std::set<std::string> sections;
    std::string section;
    // Records only whether a [settings] header appeared, so the missing-key message can say so.
    std::size_t settingsLine = 0;
    std::istringstream in(text);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Lines ending in CR LF lose the CR so that values do not carry it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string trimmed = Trim(line);
        // Blank lines and lines starting with # or ; are skipped as comments.
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
            continue;
        if (trimmed.front() == '[') {
            if (trimmed.back() != ']') {
                error = AtLine(number, "a section name without \"]\"");
                return false;
            }
            // "[]" gives an empty name, which the check below reports as an unknown section.
            section = trimmed.substr(1, trimmed.size() - 2);
            if (section != "adapter" && section != "settings" && section != "block" &&
                section != "block_ext") {
                error = AtLine(number, "unknown section [" + section + "]");
                return false;
            }
            // Each section may appear only once.
            if (!sections.insert(section).second) {
                error = AtLine(number, "section [" + section + "] a second time");
                return false;
            }
            if (section == "settings")
                settingsLine = number;
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string::npos || section.empty()) {
            error = AtLine(number, section.empty() ? "a value outside any section" : "a line without \"=\"");
            return false;
        }
        // Only the first "=" splits the line, so a value may itself contain "=".
        const std::string key = Trim(std::string_view(trimmed).substr(0, equals));
        const std::string value = Trim(std::string_view(trimmed).substr(equals + 1));
        if (section == "adapter") {
            std::string unquoted;
            // A repeated key in [adapter] fails here. Keys other than type, identity, version,
            // address and module are accepted but never read.
            if (!Unquote(value, unquoted) || !adapter.emplace(key, unquoted).second) {
                error = AtLine(number, "a damaged or repeated value of \"" + key + "\"");
                return false;
            }
        } else if (section == "settings") {
            std::string unquoted;
            if (!Unquote(value, unquoted)) {
                error = AtLine(number, "a damaged value of \"" + key + "\"");
                return false;
            }
            // Duplicates are kept here and rejected later, once the valid keys are known.
            settings.emplace_back(key, unquoted);
        } else {
            const bool ext = section == "block_ext";
            if (!ParseBlockLine(key, value, ext ? parsed.blockExt : parsed.block,
                                ext ? kConfigBlockExtSize : kConfigBlockSize)) {
                error = AtLine(number, "a damaged line of [" + section + "]");
                return false;
            }
        }
    }

    const auto type = adapter.find("type");
    // The type must be exactly "1" or "2", so the digit converts by subtracting '0'.
    if (type == adapter.end() || (type->second != "1" && type->second != "2")) {
        error = "no adapter type 1 or 2 in [adapter]";
        return false;
    }
    parsed.type = static_cast<std::uint8_t>(type->second[0] - '0');
    // operator[] yields an empty string for a missing identity or module, so both are optional.
    parsed.identity = adapter["identity"];
    parsed.moduleVersion = adapter["module"];
    // A missing address or "unknown" leaves the address empty; anything else must parse.
    if (const auto address = adapter.find("address");
        address != adapter.end() && address->second != kUnknown) {
        parsed.address = ParseAddressText(address->second);
        if (!parsed.address) {
            error = "a damaged adapter address in [adapter]";
            return false;
        }
    }
    if (const auto version = adapter.find("version"); version != adapter.end()) {
        unsigned major = 0, minor = 0, patch = 0;
        char tail = 0;
        // The trailing %c makes sscanf return 4 when anything follows the third number. So "1.2.3"
        // passes, while "1.2.3x" and "1.2" fail.
        if (std::sscanf(version->second.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &tail) != 3 ||
            major > 255 || minor > 255 || patch > 255) {
            error = "a damaged version in [adapter]";
            return false;
        }
        // Packs the numbers into the top three bytes and leaves the low byte zero: 1.2.3 becomes
        // 0x01020300.
        parsed.version = major << 24 | minor << 16 | patch << 8;
    }

    if (parsed.type == 1) {
        // Type 1 needs both blocks at exactly their full sizes; ParseBlockLine already stopped
        // them from growing past those sizes.
        if (parsed.block.size() != kConfigBlockSize || parsed.blockExt.size() != kConfigBlockExtSize) {
            error = "the configuration blocks are missing or cut short";
            return false;
        }
    } else if (sections.count("block") || sections.count("block_ext")) {
        error = "configuration blocks in a backup of a type 2 adapter";
        return false;
    }

    // Every key of the type must appear exactly once, and no other key may appear.
    const std::vector<std::string> keys = SettingKeys(parsed.type);
    std::set<std::string> seen;
    for (const auto& [key, value] : settings) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            error = "[settings]: unknown setting \"" + key + "\" for a type " + std::to_string(parsed.type) +
                    " adapter";
            return false;
        }
        if (!seen.insert(key).second) {
            error = "[settings]: \"" + key + "\" a second time";
            return false;
        }
    }
    for (const std::string& key : keys) {
        if (!seen.count(key)) {
            error =
                "[settings]: \"" + key + "\" is missing" + (settingsLine ? "" : " (no [settings] section)");
            return false;
        }
    }

    // Type 2: the settings are the configuration. Type 1: the blocks are, and a setting that
    // says otherwise changes them.
    if (parsed.type == 2)
        for (const auto& [key, value] : settings)
            if (value != kUnknown)
                parsed.parameters.try_emplace(*SettingParameter(key));
    // Applies values in file order. An "unknown" value is skipped for type 1 and removes the
    // parameter for type 2.
    for (const auto& [key, value] : settings) {
        if (value == kUnknown) {
            if (parsed.type == 2)
                parsed.parameters.erase(*SettingParameter(key));
            continue;
        }
        // For type 1, a value equal to what the blocks already hold is skipped, so unedited
        // settings leave the block bytes exactly as read.
        if (parsed.type == 1 && ReadSetting(parsed, key).ToText() == value)
            continue;
        std::string why;
        // ChangeSetting validates the value, and its message becomes the parse error.
        if (!ChangeSetting(parsed, key, value, why, TSettingOrigin::Backup)) {
            error = "[settings]: " + why;
            return false;
        }
    }
    config = std::move(parsed);
    return true;
}

bool BackupFitsAdapter(const TAdapterConfig& backup, std::uint8_t adapterType, std::string& error) {
    // Compares only the type byte; nothing else of the backup is checked.
    if (backup.type == adapterType)
        return true;
    error = "the backup is of a type " + std::to_string(backup.type) + " adapter, this adapter is of type " +
            std::to_string(adapterType) + ": its configuration is laid out differently, nothing was written";
    return false;
}

std::vector<std::string> ApplyCloneRule(TAdapterConfig& config, const BD_ADDR& destination) {
    std::vector<std::string> notes;
    // Nothing changes when the backup names no address or is of the destination itself.
    if (!config.address || *config.address == destination)
        return notes;
    const BD_ADDR source = *config.address;
    const std::string sourceText = AddressText(source);
    const std::string destinationText = AddressText(destination);
    std::string error;

    // A master-mode target equal to the source's own address becomes the address of six 0xFF
    // bytes. A note is added only when that change succeeds.
    if (ReadSetting(config, "master_address").text == sourceText &&
        ChangeSetting(config, "master_address", AddressText(BD_ADDR{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                      error, TSettingOrigin::Backup))
        notes.push_back("master_address was the source adapter's own address: no master-mode target written");

    const TSettingValue name = ReadSetting(config, "local_name");
    if (name.kind == TSettingValue::Text) {
        std::string changed = name.text;
        bool replaced = false;
        ReplaceAll(changed, sourceText, destinationText, replaced);
        // The name is searched for the address text as it is, and again with every '-' removed
        // from both the source and the destination text.
        std::string plainSource = sourceText;
        std::string plainDestination = destinationText;
        std::erase(plainSource, '-');
        std::erase(plainDestination, '-');
        ReplaceAll(changed, plainSource, plainDestination, replaced);
        // A failed ChangeSetting leaves the name as it was and adds no note.
        if (replaced && ChangeSetting(config, "local_name", changed, error, TSettingOrigin::Backup))
            notes.push_back("local_name named the source adapter's address: it names this adapter's instead");
    }

    if (config.type == 1) {
        namespace B = ConfigBlockField;
        namespace X = ConfigBlockExtField;
        // Only the kept fields are searched: kKept10 in the main block and five kept fields of the
        // extended block.
        const bool inBlock =
            ReplaceAddressBytes(config.block, B::kKept10.offset, B::kKept10.end(), source, destination);
        bool inExt = false;
        for (const TBlockField field : {X::kKept4, X::kKept72, X::kKept79, X::kKept84, X::kKept94})
            inExt =
                ReplaceAddressBytes(config.blockExt, field.offset, field.end(), source, destination) || inExt;
        if (inBlock || inExt)
            notes.push_back(
                "the blocks' kept fields held the source adapter's address: they hold this adapter's");
    }
    // The configuration now describes the destination, so a second call with the same destination
    // changes nothing.
    config.address = destination;
    return notes;
}
