#ifndef TESSARLINK_TESTS_SUPPORT_HEXBYTES_H
#define TESSARLINK_TESTS_SUPPORT_HEXBYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Test input written as hexadecimal text: "35 03 19 1101"; blanks are ignored and text in
// single quotes stands for its ASCII bytes: "25 0B 'Serial Port'".
inline std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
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

// The bytes as upper-case hexadecimal text, "01 0A FF".
inline std::string HexText(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", data[i]);
        text += hex;
    }
    return text;
}

// A heap copy of exactly the given size, so that AddressSanitizer sees any read at or past
// its end.
class ExactBuffer {
public:
    explicit ExactBuffer(const std::vector<std::uint8_t>& bytes, std::size_t size = SIZE_MAX)
        : size_(size < bytes.size() ? size : bytes.size()), data_(new std::uint8_t[size_]) {
        for (std::size_t i = 0; i < size_; ++i)
            data_[i] = bytes[i];
    }
    const std::uint8_t* data() const { return data_.get(); }
    const std::uint8_t* begin() const { return data_.get(); }
    const std::uint8_t* end() const { return data_.get() + size_; }
    std::size_t size() const { return size_; }
    // Offset of a position returned by a reader, -1 for nullptr.
    long Offset(const std::uint8_t* p) const { return p ? static_cast<long>(p - begin()) : -1; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

#endif
