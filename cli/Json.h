#ifndef TESSARLINK_CLI_JSON_H
#define TESSARLINK_CLI_JSON_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A quoted JSON string: control characters escaped, bytes that are no UTF-8 as U+FFFD, so that
// whatever a device calls itself, the output stays valid JSON.
std::string JsonString(std::string_view text);

// Writes JSON with two-space indentation, commas where they belong.
class TJsonWriter {
public:
    explicit TJsonWriter(std::ostream& out) : out_(out) {}
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    void Key(std::string_view key);
    void String(std::string_view text);
    void Number(std::int64_t value);
    void Bool(bool value);
    void Null();
    void Member(std::string_view key, std::string_view text) {
        Key(key);
        String(text);
    }
    void Member(std::string_view key, std::int64_t value) {
        Key(key);
        Number(value);
    }
    // The text, or null where there is none.
    void MemberOrNull(std::string_view key, const std::optional<std::string>& text) {
        Key(key);
        if (text)
            String(*text);
        else
            Null();
    }

private:
    void Open(char bracket);
    void Close(char bracket);
    void BeforeValue();
    void Indent();

    std::ostream& out_;
    std::vector<bool> first_; // per open container: nothing written into it yet
    bool afterKey_ = false;
};

#endif
