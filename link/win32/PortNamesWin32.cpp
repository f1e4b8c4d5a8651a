// Port names on Windows: "COMn" is opened as "\\.\COMn", the only form that reaches COM10 and
// above; the ports that exist are the ones the serial drivers enter in the registry.

#include "link/PortNamesPlatform.h"
#include "link/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// The number of a "COMn" name, 0 for any other name (COM0 included).
unsigned long ComNumber(const std::string& name) {
    std::string plain = name;
    if (plain.rfind(kDevicePrefix, 0) == 0)
        plain.erase(0, std::strlen(kDevicePrefix));
    if (!StartsWithNoCase(plain, "COM") || plain.size() == 3 || plain.size() > 3 + 6)
        return 0;
    for (std::size_t i = 3; i < plain.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(plain[i])))
            return 0;
    return std::stoul(plain.substr(3));
}

std::string Narrow(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), n, nullptr, nullptr);
    return result;
}

} // namespace

std::string PlatformDevicePath(const std::string& name) {
    if (name.rfind(kDevicePrefix, 0) == 0)
        return name;
    if (ComNumber(name) >= 1)
        return kDevicePrefix + name;
    return name;
}

std::vector<std::string> ListSerialPorts(const std::string&) {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // The data need not end in a zero; the length is what counts.
        std::size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && data[length - 1] == L'\0')
            --length;
        const std::string name = Narrow(data, static_cast<int>(length));
        // COM1 to COM9 are offered anyway.
        const unsigned long number = ComNumber(name);
        if (!name.empty() && (number == 0 || number > 9))
            ports.push_back(name);
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), PortNameLess);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

bool SerialPortPresent(const std::string& name, const std::string&) {
    std::string device = PortDevicePath(name);
    if (device.rfind(kDevicePrefix, 0) == 0)
        device.erase(0, std::strlen(kDevicePrefix));
    // The DOS device name exists exactly while a driver serves the port.
    const int n = MultiByteToWideChar(CP_UTF8, 0, device.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return false;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, device.c_str(), -1, wide.data(), n);
    wchar_t target[512];
    return QueryDosDeviceW(wide.c_str(), target, 512) != 0;
}
