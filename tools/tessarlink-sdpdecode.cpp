// Decodes one SDP attribute list given as hexadecimal text and prints the resulting service
// record as one line of JSON. A diagnostic aid for records captured from devices.

#include "core/bt/ServiceRecord.h"
#include "core/common/HexDigit.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// The key list and exit codes given here must stay in step with ToJson and main.
const char kUsage[] =
    "Usage: tessarlink-sdpdecode [--record] < hex-text\n"
    "\n"
    "Reads one SDP attribute list as hexadecimal text from standard input (white space is\n"
    "ignored) and prints the decoded service record as one line of JSON with the keys\n"
    "handle, class_uuid, short_uuid, kind, psm, channel, control_psm, formats, name,\n"
    "description, provider, device_name, friendly_name and id1284.\n"
    "\n"
    "  --record   the input is one whole data element sequence of attribute id/value pairs\n"
    "             (as in an SDP attribute response); without it, bare id/value pairs\n"
    "  --help     this text\n"
    "\n"
    "Texts are printed as JSON strings, absent texts as null. Texts are taken byte for byte:\n"
    "valid UTF-8 passes through, and every byte that is not part of valid UTF-8 is written as\n"
    "\\u00XX with XX the byte's value (so 0xE4 alone reads as U+00E4), as are control\n"
    "characters. The handle is 0 unless set by a search, which this tool does not run.\n"
    "\n"
    "Exit status: 0 decoded (however far the record could be read), 2 bad input or usage.\n";

// The six characters isspace accepts in the C locale, tested directly so that no locale setting
// applies.
bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Digits pair up across white space, so "0 a1b" yields 0x0A 0x1B; high holds a first digit
// awaiting its partner, or -1. An error's offset counts raw characters, blanks included, and bytes
// keeps what was decoded before it.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& error) {
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        if (IsBlank(c))
            continue;
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            char message[96];
            // Printable ASCII is quoted as itself; a control or non-ASCII byte is shown by its
            // value.
            if (c >= 0x21 && c < 0x7F)
                std::snprintf(message, sizeof message, "not a hexadecimal digit: '%c' at offset %zu", c, i);
            else
                std::snprintf(message, sizeof message, "not a hexadecimal digit: byte 0x%02X at offset %zu",
                              c, i);
            error = message;
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A lone trailing digit, as in "abc", is refused, not padded.
    if (high >= 0) {
        error = "odd number of hexadecimal digits";
        return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at s (at most n bytes), or 0.
std::size_t Utf8Length(const unsigned char* s, std::size_t n) {
    const unsigned c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    // Only the second byte gets a narrowed range: E0 80 80 is refused as overlong, ED A0 80 as a
    // surrogate. C0, C1, F5 to FF and bare continuation bytes 80 to BF start no sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid too, so each of its bytes is escaped
    // separately.
    if (length > n)
        return 0;
    if (s[1] < low || s[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    }
    return length;
}

void AppendJsonText(std::string& out, const std::optional<std::string>& text) {
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text->data());
    const std::size_t n = text->size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        const std::size_t length = Utf8Length(s + i, n - i);
        // Tested first because quote and backslash are valid one-byte sequences and would
        // otherwise be copied raw.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (length == 0 || c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(s + i), length);
            i += length;
        }
    }
    out += '"';
}

// Always ends in a comma, so a number must never be the object's last field.
void AppendNumber(std::string& out, const char* key, unsigned long value) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
    out += ',';
}

// Only ToJson's final field, id1284, passes last to leave the comma off.
void AppendText(std::string& out, const char* key, const std::optional<std::string>& text,
                bool last = false) {
    out += '"';
    out += key;
    out += "\":";
    AppendJsonText(out, text);
    if (!last)
        out += ',';
}

// Fields come in the order the usage text lists; class_uuid is the stored bytes as lowercase hex
// pairs, without dashes.
std::string ToJson(const ServiceRecord& record) {
    std::string out = "{";
    AppendNumber(out, "handle", record.handle);
    out += "\"class_uuid\":\"";
    for (const std::uint8_t byte : record.classUuid) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(byte));
        out += hex;
    }
    out += "\",";
    AppendNumber(out, "short_uuid", UuidToShort(record.classUuid));
    AppendNumber(out, "kind", record.kind);
    AppendNumber(out, "psm", record.psm);
    AppendNumber(out, "channel", record.channel);
    AppendNumber(out, "control_psm", record.controlPsm);
    AppendNumber(out, "formats", record.formats);
    AppendText(out, "name", record.name);
    AppendText(out, "description", record.description);
    AppendText(out, "provider", record.provider);
    AppendText(out, "device_name", record.deviceName);
    AppendText(out, "friendly_name", record.friendlyName);
    AppendText(out, "id1284", record.id1284, true);
    out += '}';
    return out;
}

} // namespace

// Options are read left to right and the first decisive one wins: "--help --bogus" exits 0 with
// the usage, "--bogus --help" exits 2. Repeating --record is harmless.
int main(int argc, char** argv) {
    bool wholeRecord = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--record") == 0) {
            wholeRecord = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tessarlink-sdpdecode: unknown option '%s' (try --help)\n", argv[i]);
            return 2;
        }
    }

    // Reads standard input to its end before any decoding, so the tool waits until the input is
    // closed.
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ParseHex(input, bytes, error)) {
        std::fprintf(stderr, "tessarlink-sdpdecode: %s\n", error.c_str());
        return 2;
    }

    // The parse results are not checked: fields filled before the parser stopped are printed and
    // the status is 0, as the usage text states.
    auto record = NewServiceRecord();
    const std::uint8_t* begin = bytes.data();
    const std::uint8_t* end = begin + bytes.size();
    // With --record, the bytes are taken as one data element sequence around the id/value pairs;
    // otherwise as the pairs themselves.
    if (wholeRecord)
        ParseServiceRecord(*record, begin, end);
    else
        ParseAttributeList(*record, begin, end);
    std::printf("%s\n", ToJson(*record).c_str());
    return 0;
}
