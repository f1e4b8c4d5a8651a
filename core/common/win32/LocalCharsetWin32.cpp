#include "core/common/LocalCharset.h"
#include "core/common/TextConversion.h"

#include <windows.h>

#include <cstring>

// The local character set is the ANSI code page. It is converted one character at a time, so
// that a text that does not fit ends between two characters and each character the other side
// lacks becomes exactly one "?".

namespace {

// The longest a character of an ANSI code page (double-byte at most) or of UTF-8 can be.
constexpr int kMaxCharBytes = 4;

bool Append(const char* bytes, std::size_t length, char*& out, std::size_t& room) {
    if (length > room)
        return false;
    std::memcpy(out, bytes, length);
    out += length;
    room -= length;
    return true;
}

// One character of the ANSI code page: "?" where the code page has nothing.
std::size_t AnsiFromWide(UINT codePage, const wchar_t* wide, int units, char* bytes) {
    BOOL lacking = FALSE;
    // No best fit: a character the code page lacks must not turn into a look-alike.
    const int n =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes, kMaxCharBytes, "?", &lacking);
    if (n <= 0 || lacking) {
        bytes[0] = '?';
        return 1;
    }
    return static_cast<std::size_t>(n);
}

} // namespace

TCharsetResult LocalFromUtf8(const char* source, char* destination, std::size_t capacity,
                             std::size_t& consumed) {
    if (capacity == 0)
        return TCharsetResult::ConversionFailed;
    const UINT codePage = GetACP();
    CPINFO info{};
    if (!GetCPInfo(codePage, &info))
        return TCharsetResult::LocalSetUnavailable;
    // A system set to UTF-8 as its ANSI code page needs no conversion.
    if (codePage == CP_UTF8) {
        consumed = CopyUtf8(source, destination, capacity);
        return TCharsetResult::Converted;
    }
    std::size_t in = 0;
    std::size_t room = capacity - 1;
    char* out = destination;
    while (source[in] != '\0') {
        const std::size_t length = Utf8CharLength(source + in);
        char bytes[kMaxCharBytes];
        std::size_t size = 1;
        bytes[0] = '?';
        if (length > 0) {
            wchar_t wide[2];
            const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source + in,
                                                  static_cast<int>(length), wide, 2);
            if (units > 0)
                size = AnsiFromWide(codePage, wide, units, bytes);
        }
        if (!Append(bytes, size, out, room))
            break;
        in += length > 0 ? length : 1;
    }
    *out = '\0';
    consumed = in;
    return TCharsetResult::Converted;
}

TCharsetResult LocalToUtf8(const char* source, char* destination, std::size_t capacity) {
    if (capacity == 0)
        return TCharsetResult::ConversionFailed;
    const UINT codePage = GetACP();
    CPINFO info{};
    if (!GetCPInfo(codePage, &info))
        return TCharsetResult::LocalSetUnavailable;
    if (codePage == CP_UTF8) {
        CopyUtf8(source, destination, capacity);
        return TCharsetResult::Converted;
    }
    std::size_t in = 0;
    std::size_t room = capacity - 1;
    char* out = destination;
    while (source[in] != '\0') {
        // A lead byte of a double-byte code page takes the next byte with it, unless that is the
        // text's end.
        std::size_t length = 1;
        if (info.MaxCharSize > 1 && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(source[in])))
            length = source[in + 1] != '\0' ? 2 : 1;
        char bytes[kMaxCharBytes * 2];
        std::size_t size = 1;
        bytes[0] = '?';
        wchar_t wide[2];
        const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, source + in,
                                              static_cast<int>(length), wide, 2);
        if (units > 0) {
            const int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, bytes, sizeof bytes, nullptr, nullptr);
            if (n > 0)
                size = static_cast<std::size_t>(n);
        }
        if (!Append(bytes, size, out, room))
            break;
        in += length;
    }
    *out = '\0';
    return TCharsetResult::Converted;
}

bool IsWindows95Family() {
    // The high bit of the version marks the Windows 95 family, which predates these conversions.
    return (GetVersion() & 0x80000000u) != 0;
}
