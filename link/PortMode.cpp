// Mode strings ("baud=115200 parity=N data=8 stop=1") turned into line settings; the same
// on every platform.

#include "link/SerialPort.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ASCII letters are compared without case, after the lengths: "ON" equals "on", but "onn" does
// not.
bool EqualNoCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "on"/"off" of a mode string.
bool OnOff(const std::string& value, bool& result) {
    // result changes only for "on" or "off"; any other value makes the caller reject the whole
    // string.
    if (EqualNoCase(value, "on"))
        result = true;
    else if (EqualNoCase(value, "off"))
        result = false;
    else
        return false;
    return true;
}

} // namespace

bool PortStateFromMode(const char* mode, TLineSettings& settings) {
    if (!mode)
        return false;
    // Works on a copy and writes settings only at the end, so a rejected string leaves the
    // caller's settings exactly as they were.
    TLineSettings s = settings;
    // Only binary mode and the four output and software flow flags are forced; dsrSensitivity and
    // the DTR and RTS modes keep the caller's values unless named.
    s.binary = true;
    s.xonXoffIn = false;
    s.xonXoffOut = false;
    s.ctsOutFlow = false;
    s.dsrOutFlow = false;
    // Remembered for the 110 baud rule after the loop.
    bool stopGiven = false;
    bool any = false;

    const char* p = mode;
    // Tokens are separated by spaces or tabs and are read left to right, so a key named twice
    // keeps its last value.
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        const std::string token(start, p);
        const std::size_t eq = token.find('=');
        // The first '=' must have a non-empty key before it and a non-empty value after it, so
        // "baud", "=9600" and "baud=" all fail; a second '=' stays in the value.
        if (eq == std::string::npos || eq == 0 || eq + 1 == token.size())
            return false;
        const std::string key = token.substr(0, eq);
        const std::string value = token.substr(eq + 1);
        any = true;

        if (EqualNoCase(key, "baud")) {
            // At most nine digits, so strtoul stays below one billion and the result fits the
            // 32-bit field; signs and "baud=0" are rejected. Example: "baud=115200" gives 115200.
            if (value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            s.baud = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
            if (s.baud == 0)
                return false;
        } else if (EqualNoCase(key, "parity")) {
            if (value.size() != 1)
                return false;
            switch (std::tolower(static_cast<unsigned char>(value[0]))) {
            case 'n':
                s.parity = TParity::None;
                break;
            case 'o':
                s.parity = TParity::Odd;
                break;
            case 'e':
                s.parity = TParity::Even;
                break;
            case 'm':
                s.parity = TParity::Mark;
                break;
            case 's':
                s.parity = TParity::Space;
                break;
            default:
                return false;
            }
        } else if (EqualNoCase(key, "data")) {
            // Only "5" to "8" is accepted; subtracting '0' turns "7" into 7.
            if (value.size() != 1 || value[0] < '5' || value[0] > '8')
                return false;
            s.dataBits = static_cast<std::uint8_t>(value[0] - '0');
        } else if (EqualNoCase(key, "stop")) {
            // Stop bits are matched exactly: "1", "1.5" or "2".
            if (value == "1")
                s.stopBits = TStopBits::One;
            else if (value == "1.5")
                s.stopBits = TStopBits::OneAndHalf;
            else if (value == "2")
                s.stopBits = TStopBits::Two;
            else
                return false;
            stopGiven = true;
        } else if (EqualNoCase(key, "xon")) {
            bool on = false;
            if (!OnOff(value, on))
                return false;
            // One key switches XON/XOFF on or off in both directions.
            s.xonXoffIn = s.xonXoffOut = on;
        } else if (EqualNoCase(key, "octs")) {
            if (!OnOff(value, s.ctsOutFlow))
                return false;
        } else if (EqualNoCase(key, "odsr")) {
            if (!OnOff(value, s.dsrOutFlow))
                return false;
        } else if (EqualNoCase(key, "idsr")) {
            if (!OnOff(value, s.dsrSensitivity))
                return false;
        } else if (EqualNoCase(key, "dtr")) {
            if (EqualNoCase(value, "hs"))
                s.dtrControl = TDtrControl::Handshake;
            else {
                bool on = false;
                if (!OnOff(value, on))
                    return false;
                s.dtrControl = on ? TDtrControl::Enable : TDtrControl::Disable;
            }
        } else if (EqualNoCase(key, "rts")) {
            if (EqualNoCase(value, "hs"))
                s.rtsControl = TRtsControl::Handshake;
            else {
                bool on = false;
                if (!OnOff(value, on))
                    return false;
                s.rtsControl = on ? TRtsControl::Enable : TRtsControl::Disable;
            }
        } else if (EqualNoCase(key, "to")) {
            // "to" must still be "on" or "off", else the string fails, but it sets nothing.
            bool on = false; // time-outs are the port object's business
            if (!OnOff(value, on))
                return false;
        } else {
            // An unknown key rejects the whole string.
            return false;
        }
    }
    // A string of blanks only has no tokens and is rejected.
    if (!any)
        return false;
    // The old mode command's rule: 110 baud runs with two stop bits unless told otherwise.
    if (s.baud == 110 && !stopGiven)
        s.stopBits = TStopBits::Two;
    settings = s;
    return true;
}
