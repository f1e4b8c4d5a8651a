/*
 * Quotes text as JSON string literals and lays out JSON through a stack of per-container flags.
 * Each value first passes BeforeValue, which writes the comma and a newline with indentation,
 * except right after a key. Open pushes a flag saying nothing is written yet, and Close pops it.
 * Close breaks the line only when the container held something, so an empty object prints as {}.
 */
#include "cli/Json.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 character at text[i], 0 for a byte that starts none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 would pass
    // U+10FFFF, so all of these start no character here.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid, so each of its bytes later
    // becomes U+FFFD.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (const std::size_t length = Utf8Length(text, i); length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // One replacement per bad byte: the loop retries at the next byte, so a stray byte
            // does not swallow the valid text after it.
            out += "\\ufffd";
            ++i;
        }
    }
    return out + "\"";
}

void TJsonWriter::Indent() {
    out_ << '\n' << std::string(first_.size() * 2, ' ');
}

void TJsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            out_ << ',';
        first_.back() = false;
        Indent();
    }
}

void TJsonWriter::Open(char bracket) {
    BeforeValue();
    out_ << bracket;
    first_.push_back(true);
}

void TJsonWriter::Close(char bracket) {
    // True means nothing was written into this container, so no newline goes before its closing
    // bracket.
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty)
        Indent();
    out_ << bracket;
}

void TJsonWriter::Key(std::string_view key) {
    BeforeValue();
    out_ << JsonString(key) << ": ";
    afterKey_ = true;
}

void TJsonWriter::String(std::string_view text) {
    BeforeValue();
    out_ << JsonString(text);
}

void TJsonWriter::Number(std::int64_t value) {
    BeforeValue();
    out_ << value;
}

void TJsonWriter::Bool(bool value) {
    BeforeValue();
    out_ << (value ? "true" : "false");
}

void TJsonWriter::Null() {
    BeforeValue();
    out_ << "null";
}
