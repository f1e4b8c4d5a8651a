#include "core/wire/Identity.h"

#include "core/common/Trace.h"

#include <string_view>

namespace {

constexpr std::string_view kType1Marker = "Tavrix VEXO PLUG";
constexpr std::string_view kType2Marker = "Orvel_Elektron Tessarlink";
constexpr std::string_view kRevision = "Revision ";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One "%d" conversion: blanks, an optional sign, at least one digit. Only the low byte of the
// number is kept, so the digits are summed modulo 2^32 on purpose: wrapping keeps the low byte
// exact for any digit run (a negative number gives its two's complement byte), where sscanf
// would leave an out-of-range value undefined.
bool ScanNumber(const char*& p, std::uint8_t& low8) {
    const char* q = p;
    while (IsBlank(*q))
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!IsDigit(*q))
        return false;
    std::uint32_t value = 0;
    for (; IsDigit(*q); ++q)
        value = value * 10u + static_cast<std::uint32_t>(*q - '0');
    if (negative)
        value = 0u - value;
    low8 = static_cast<std::uint8_t>(value);
    p = q;
    return true;
}

// A patch letter counts from "a" = 0; anything below "a" after lower-casing, and any byte of
// 0x80 or above, is 0.
std::uint8_t PatchFromLetter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
        return 0;
    const unsigned lower = (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
    return lower < 'a' ? 0 : static_cast<std::uint8_t>(lower - 'a');
}

// Tries "%d.%d.%d", then "%d.%d.%c", then "%d.%d"; anything else is 0.0.0.
void ScanVersion(const char* p, std::uint8_t& major, std::uint8_t& minor, std::uint8_t& patch) {
    major = minor = patch = 0;
    std::uint8_t a = 0, b = 0;
    if (!ScanNumber(p, a) || *p != '.')
        return;
    ++p;
    if (!ScanNumber(p, b))
        return;
    major = a;
    minor = b;
    if (*p != '.')
        return;
    ++p;
    if (!ScanNumber(p, patch) && *p != '\0')
        patch = PatchFromLetter(*p);
}

} // namespace

bool TAdapterIdentity::Parse(const std::string& identity) {
    const std::string text = identity.substr(0, identity.find('\0'));

    std::uint8_t type = 0;
    std::size_t versionPart = 0;
    if (text.find(kType1Marker) != std::string::npos) {
        type = 1;
        versionPart = kType1Marker.size();
    }
    if (text.find(kType2Marker) != std::string::npos) {
        type = 2;
        versionPart = kType2Marker.size();
    }
    if (type == 0) {
        Trace("TlParseIdentity: no adapter marker in \"%s\"\n", text.c_str());
        return false;
    }
    type_ = type;

    // The version part is counted from the start of the text, not from the marker.
    const std::size_t revision = text.find(kRevision, versionPart);
    if (revision == std::string::npos) {
        Trace("TlParseIdentity: type %u, no \"Revision \" in \"%s\"\n", type, text.c_str());
        return false;
    }

    std::uint8_t major = 0, minor = 0, patch = 0;
    ScanVersion(text.c_str() + revision + kRevision.size(), major, minor, patch);
    Trace("TlParseIdentity: type %u version %u.%u.%u\n", type, major, minor, patch);
    version_ = static_cast<std::uint32_t>(major) << 24 | static_cast<std::uint32_t>(minor) << 16 |
               static_cast<std::uint32_t>(patch) << 8;
    return true;
}

bool TAdapterIdentity::IsCurrentFirmware() const {
    return !(type_ == 1 && version_ < kCurrentFirmwareVersion);
}
