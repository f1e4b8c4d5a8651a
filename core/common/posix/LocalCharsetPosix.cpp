#include "core/common/LocalCharset.h"
#include "core/common/TextConversion.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

// The local character set is the C library's, as the program's setlocale chose it.

namespace {

// Without a chosen locale (the C or POSIX locale) the C library says plain ASCII, which
// would turn every umlaut of a device name into "?". The toolkit takes 8-bit text as UTF-8
// on this platform anyway, so that is the local set then.
const char* LocalCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !*codeset || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 ||
        strcasecmp(codeset, "ASCII") == 0)
        return "UTF-8";
    return codeset;
}

bool IsUtf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// Runs iconv over the zero-terminated source. iconv writes whole characters only, so running
// out of room ends the text between two characters. A malformed sequence or a character the
// target lacks becomes "?"; fromUtf8 says how far to step over it (a whole UTF-8 character
// where the source is UTF-8, else one byte).
TCharsetResult Convert(const char* to, const char* from, bool fromUtf8, const char* source, char* destination,
                       std::size_t capacity, std::size_t& consumed) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return TCharsetResult::LocalSetUnavailable;

    char* in = const_cast<char*>(source); // iconv's interface; the source is only read
    std::size_t inLeft = std::strlen(source);
    char* out = destination;
    std::size_t outLeft = capacity - 1;
    TCharsetResult result = TCharsetResult::Converted;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            break;
        if (errno != EILSEQ && errno != EINVAL) {
            result = TCharsetResult::ConversionFailed;
            break;
        }
        // "?" is written in the target's initial shift state.
        if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1) || outLeft == 0)
            break;
        std::size_t skip = fromUtf8 ? Utf8CharLength(in) : 0;
        if (skip == 0 || skip > inLeft)
            skip = 1;
        in += skip;
        inLeft -= skip;
        *out++ = '?';
        --outLeft;
    }
    if (result == TCharsetResult::Converted) {
        // A stateful target may need its closing shift sequence; without room for it the conversion fails.
        if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
            result = TCharsetResult::ConversionFailed;
    }
    iconv_close(cd);
    if (result != TCharsetResult::Converted) {
        destination[0] = '\0';
        return result;
    }
    *out = '\0';
    consumed = static_cast<std::size_t>(in - source);
    return result;
}

} // namespace

TCharsetResult LocalFromUtf8(const char* source, char* destination, std::size_t capacity,
                             std::size_t& consumed) {
    if (capacity == 0)
        return TCharsetResult::ConversionFailed;
    const char* codeset = LocalCodeset();
    if (IsUtf8(codeset)) {
        consumed = CopyUtf8(source, destination, capacity);
        return TCharsetResult::Converted;
    }
    return Convert(codeset, "UTF-8", true, source, destination, capacity, consumed);
}

TCharsetResult LocalToUtf8(const char* source, char* destination, std::size_t capacity) {
    if (capacity == 0)
        return TCharsetResult::ConversionFailed;
    const char* codeset = LocalCodeset();
    if (IsUtf8(codeset)) {
        CopyUtf8(source, destination, capacity);
        return TCharsetResult::Converted;
    }
    std::size_t consumed = 0;
    return Convert("UTF-8", codeset, false, source, destination, capacity, consumed);
}

bool IsWindows95Family() {
    return false;
}
