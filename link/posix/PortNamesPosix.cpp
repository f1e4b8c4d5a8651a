// Port names on POSIX: "COMn" is the n-th on-board UART, everything under /dev/ is a path.

#include "link/SerialPort.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex mapperMutex;
std::function<std::string(const std::string&)> pathMapper;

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

bool AllDigits(const std::string& text, std::size_t from) {
    if (from >= text.size())
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string DefaultDevicePath(const std::string& name) {
    if (name.rfind("/dev/", 0) == 0)
        return name;
    std::string plain = name;
    if (plain.rfind("\\\\.\\", 0) == 0)
        plain.erase(0, 4);
    // COM0 and numbers too large for a device name stay as they are and fail to open.
    if (StartsWithNoCase(plain, "COM") && AllDigits(plain, 3) && plain.size() <= 3 + 6) {
        const unsigned long number = std::stoul(plain.substr(3));
        if (number >= 1)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return name;
}

} // namespace

std::string PortDevicePath(const std::string& name) {
    {
        std::lock_guard lock(mapperMutex);
        if (pathMapper) {
            std::string mapped = pathMapper(name);
            if (!mapped.empty())
                return mapped;
        }
    }
    return DefaultDevicePath(name);
}

void SetPortPathMapper(std::function<std::string(const std::string&)> mapper) {
    std::lock_guard lock(mapperMutex);
    pathMapper = std::move(mapper);
}

bool PortNameLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // Compare by value without converting: skip leading zeros, then length, then digits.
            std::size_t si = i;
            std::size_t sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0)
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

std::vector<std::string> ListSerialPorts(const std::string& directory) {
    static const char* const prefixes[] = {"ttyUSB", "ttyACM", "rfcomm", "ttyAMA"};
    std::vector<std::string> ports;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return ports;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        for (const char* prefix : prefixes) {
            const std::size_t n = std::strlen(prefix);
            if (name.compare(0, n, prefix) == 0 && AllDigits(name, n)) {
                ports.push_back(directory + "/" + name);
                break;
            }
        }
    }
    closedir(dir);
    std::sort(ports.begin(), ports.end(), PortNameLess);
    return ports;
}

bool SerialPortPresent(const std::string& name, const std::string& ttyClassDirectory) {
    const std::string path = PortDevicePath(name);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    // The kernel keeps device nodes for UART slots that have no chip behind them; it calls
    // their type 0 ("unknown"). Other ports have no type and count by their node alone.
    std::ifstream type(ttyClassDirectory + "/" + path.substr(path.rfind('/') + 1) + "/type");
    int value = -1;
    return !(type >> value) || value != 0;
}
