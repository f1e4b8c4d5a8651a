#ifndef TESSARLINK_TESTS_UNIT_DECODE_DECODETESTSUPPORT_H
#define TESSARLINK_TESTS_UNIT_DECODE_DECODETESTSUPPORT_H

#include "common/Trace.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

// Test bytes written as hexadecimal text: "35 03 19 1101"; blanks are ignored and text in
// single quotes stands for its bytes: "25 0B 'Serial Port'".
inline Bytes Hex(std::string_view text) {
    Bytes bytes;
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i)
                bytes.push_back(static_cast<std::uint8_t>(text[i]));
            continue;
        }
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

inline std::string HexText(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", data[i]);
        text += hex;
    }
    return text;
}

// A heap block of exactly the bytes' size, so that AddressSanitizer sees a read past its end.
class ExactBuffer {
public:
    explicit ExactBuffer(const Bytes& bytes)
        : size_(bytes.size()), data_(new std::uint8_t[size_ ? size_ : 1]) {
        for (std::size_t i = 0; i < size_; ++i)
            data_[i] = bytes[i];
    }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// Sends the trace lines to a temporary file while it lives.
class TraceCapture {
public:
    TraceCapture() {
        std::string name =
            (std::filesystem::temp_directory_path() / "tessarlink-decode-trace-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        path_ = name;
        setenv("TESSARLINK_TRACE", path_.c_str(), 1);
        TraceReopen();
    }
    ~TraceCapture() {
        unsetenv("TESSARLINK_TRACE");
        TraceReopen();
        std::remove(path_.c_str());
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string path_;
};

// Switches the C library's locale to the first of the names it has; puts the previous one
// back when it goes.
class LocaleSwitch {
public:
    LocaleSwitch() : previous_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleSwitch() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Use(std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name))
                return true;
        return false;
    }

private:
    std::string previous_;
};

#endif
