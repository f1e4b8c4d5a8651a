// Port names on POSIX: "COMn" is the n-th on-board UART, everything under /dev/ is a path.

#include "link/PortNamesPlatform.h"
#include "link/SerialPort.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace {

bool AllDigits(const std::string& text, std::size_t from) {
    if (from >= text.size())
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::string PlatformDevicePath(const std::string& name) {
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
