/*
 * Reads, writes, compares and formats six-byte device addresses stored least significant byte
 * first, and parses and prints them as dash-separated hex text with the most significant byte
 * first. The setters and the comparison accept null pointers. The all-FF constant marks "no
 * address", but a failed TextToBdAddr gives all zero, which IsBdAddrValid reports as valid.
 */
#include "core/bt/BdAddr.h"

#include "core/common/HexDigit.h"

#include <cstdio>

namespace {

constexpr BD_ADDR kNullAddress = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%x" conversion: white space, an optional sign, an optional 0x prefix, at least one
// hexadecimal digit. Only the low 8 bits of the value are kept, so no digit count can
// overflow (sscanf itself leaves an out-of-range value undefined).
bool ScanHexGroup(const char*& p, std::uint8_t& low8) {
    const char* q = p;
    while (IsSpace(*q))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    // The prefix is skipped only when a hex digit follows it, so "0xG" reads as the digit 0 and
    // leaves p at 'x'.
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexDigitValue(q[2]) >= 0)
        q += 2;
    if (HexDigitValue(*q) < 0)
        return false;
    unsigned value = 0;
    for (int d; (d = HexDigitValue(*q)) >= 0; ++q)
        value = (value << 4 | static_cast<unsigned>(d)) & 0xFFu;
    if (negative)
        value = (0x100u - value) & 0xFFu;
    low8 = static_cast<std::uint8_t>(value);
    p = q;
    return true;
}

} // namespace

void SetBdAddrNone(BD_ADDR* address) {
    if (address)
        *address = kNullAddress;
}

void CopyBdAddr(BD_ADDR* target, const BD_ADDR* source) {
    if (!target)
        return;
    *target = source ? *source : kNullAddress;
}

BD_ADDR BdAddrFromBytes(const std::uint8_t* bytes) {
    return {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]};
}

int CompareBdAddr(const BD_ADDR* a, const BD_ADDR* b) {
    if (!a || !b)
        return 1;
    // Any difference gives 1, so the result has no order and cannot be used for sorting.
    return *a == *b ? 0 : 1;
}

bool IsBdAddrValid(const BD_ADDR& address) {
    return address != kNullAddress;
}

std::string BdAddrToText(const BD_ADDR& address) {
    // 17 characters plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", address[5], address[4], address[3],
                  address[2], address[1], address[0]);
    return text;
}

BD_ADDR TextToBdAddr(const char* text) {
    BD_ADDR parsed{};
    const char* p = text;
    int groups = 0;
    if (p) {
        while (groups < 6) {
            if (groups > 0) {
                if (*p != '-')
                    break;
                ++p;
            }
            // Text group i fills byte 5 - i: "01-02-03-04-05-06" sets parsed[5] = 0x01 through
            // parsed[0] = 0x06.
            if (!ScanHexGroup(p, parsed[5 - groups]))
                break;
            ++groups;
        }
    }
    // Text after the sixth group is ignored.
    return groups == 6 ? parsed : BD_ADDR{};
}
