#include "core/common/TextConversion.h"

#include "core/common/LocalCharset.h"
#include "core/common/Trace.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kUtf8BufferSize = 512;

// The last resort: ASCII survives, every other byte becomes "?". Stops at the source's zero
// (copying a fixed count would read past a shorter source).
std::size_t PlainCopy(const char* source, char* destination, std::size_t capacity) {
    std::size_t i = 0;
    for (; i + 1 < capacity && source[i] != '\0'; ++i)
        destination[i] = static_cast<unsigned char>(source[i]) >= 0x80 ? '?' : source[i];
    destination[i] = '\0';
    return i;
}

// The Windows 95 family has no UTF-8 conversion: each multi-byte character becomes one "?".
std::size_t Windows95Copy(const char* source, char* destination, std::size_t capacity) {
    std::size_t in = 0;
    std::size_t out = 0;
    for (; out + 1 < capacity && source[in] != '\0'; ++in) {
        const auto byte = static_cast<unsigned char>(source[in]);
        if (byte < 0x80)
            destination[out++] = source[in];
        else if (byte >= 0xC0)
            destination[out++] = '?';
    }
    destination[out] = '\0';
    return in;
}

} // namespace

std::size_t Utf8CharLength(const char* p) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char c = s[0];
    if (c < 0x80)
        return c == 0 ? 0 : 1;
    // Overlong forms, surrogates and values above U+10FFFF are malformed.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c == 0xE0)
        length = 3, low = 0xA0;
    else if (c == 0xED)
        length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        length = 3;
    else if (c == 0xF0)
        length = 4, low = 0x90;
    else if (c == 0xF4)
        length = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3)
        length = 4;
    else
        return 0;
    if (s[1] < low || s[1] > high)
        return 0;
    // Each byte is looked at only after the one before it proved not to be the zero.
    for (std::size_t i = 2; i < length; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return length;
}

std::size_t CopyUtf8(const char* source, char* destination, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    std::size_t in = 0;
    std::size_t room = capacity - 1;
    char* out = destination;
    while (source[in] != '\0') {
        const std::size_t length = Utf8CharLength(source + in);
        if (length == 0) {
            if (room == 0)
                break;
            *out++ = '?';
            --room;
            ++in;
            continue;
        }
        if (length > room)
            break;
        std::memcpy(out, source + in, length);
        out += length;
        room -= length;
        in += length;
    }
    *out = '\0';
    return in;
}

std::size_t UTF8ToLocal(const char* source, char* destination, std::size_t capacity) {
    if (!destination || capacity == 0)
        return 0;
    if (!source) {
        destination[0] = '\0';
        return 0;
    }
    if (IsWindows95Family())
        return Windows95Copy(source, destination, capacity);
    std::size_t consumed = 0;
    if (LocalFromUtf8(source, destination, capacity, consumed) == TCharsetResult::Converted)
        return consumed;
    return PlainCopy(source, destination, capacity);
}

std::string Str_to_UTF8(const char* text, std::size_t capacity) {
    char buffer[kUtf8BufferSize] = {};
    capacity = std::min(capacity, kUtf8BufferSize - 1);
    if (!text)
        text = "";
    // Only lengths: the PIN passes through here and must never reach a trace.
    Trace("Str_to_UTF8: %zu bytes\n", std::strlen(text));
    if (capacity == 0)
        return {};

    if (IsWindows95Family()) {
        PlainCopy(text, buffer, std::min(capacity, std::strlen(text) + 1));
        return buffer;
    }
    switch (LocalToUtf8(text, buffer, capacity)) {
    case TCharsetResult::Converted:
        Trace("Str_to_UTF8: %zu bytes UTF-8\n", std::strlen(buffer));
        return buffer;
    case TCharsetResult::LocalSetUnavailable:
        Trace("MultiByteToWideChar FAILED");
        break;
    case TCharsetResult::ConversionFailed:
        Trace("WideCharToMultiByte FAILED");
        break;
    }
    std::memset(buffer, 0, sizeof buffer);
    PlainCopy(text, buffer, capacity);
    return buffer;
}

std::string LocalToDisplayUtf8(const std::string& text) {
    // Every local character takes at most 4 bytes of UTF-8.
    std::string utf8(text.size() * 4 + 1, '\0');
    if (LocalToUtf8(text.c_str(), utf8.data(), utf8.size()) != TCharsetResult::Converted)
        CopyUtf8(text.c_str(), utf8.data(), utf8.size());
    utf8.resize(std::char_traits<char>::length(utf8.c_str()));
    return utf8;
}

std::string LocalFromDisplayUtf8(const std::string& utf8) {
    // Room for any local encoding of these characters (at most 4 bytes each).
    std::string local(utf8.size() * 4 + 1, '\0');
    std::size_t consumed = 0;
    if (LocalFromUtf8(utf8.c_str(), local.data(), local.size(), consumed) != TCharsetResult::Converted)
        CopyUtf8(utf8.c_str(), local.data(), local.size());
    local.resize(std::char_traits<char>::length(local.c_str()));
    return local;
}
