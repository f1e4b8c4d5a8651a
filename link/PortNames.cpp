// What port names mean on every platform: the tests' mapper in front of the platform's own
// device paths, and the natural order of names in a list.

#include "link/PortNamesPlatform.h"
#include "link/SerialPort.h"

#include <cctype>
#include <cstring>
#include <mutex>

namespace {

std::mutex mapperMutex;
std::function<std::string(const std::string&)> pathMapper;

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string PortDevicePath(const std::string& name) {
    {
        std::lock_guard lock(mapperMutex);
        if (pathMapper) {
            std::string mapped = pathMapper(name);
            if (!mapped.empty())
                return mapped;
        }
    }
    return PlatformDevicePath(name);
}

void SetPortPathMapper(std::function<std::string(const std::string&)> mapper) {
    std::lock_guard lock(mapperMutex);
    pathMapper = std::move(mapper);
}

bool PortNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // A run of digits compares by value without converting: leading zeros skipped, the
            // shorter run is less, then digit by digit; equal values, the fewer zeros first.
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            if (const int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0)
                return c < 0;
            if (ei - i != ej - j)
                return ei - i < ej - j;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}
