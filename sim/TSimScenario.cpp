#include "sim/TSimAdapter.h"
#include "sim/TSimWire.h"

#include <charconv>
#include <utility>

namespace {

constexpr const char* kDefaultVersion = "2.1";
constexpr const char* kDefaultVersionType1 = "1.61.2";

TSimDevice Device(BD_ADDR address, std::uint32_t classOfDevice, std::uint16_t clockOffset, std::string name) {
    TSimDevice device;
    device.address = address;
    device.pageScanRepetitionMode = 1;
    device.pageScanPeriodMode = 2;
    device.pageScanMode = 0;
    device.classOfDevice = classOfDevice;
    device.clockOffset = clockOffset;
    device.name = std::move(name);
    return device;
}

struct FaultName {
    const char* name;
    TSimFault fault;
};

// "0x020A" or "522": a number up to limit.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned long parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, hex ? 16 : 10);
    if (first == last || error != std::errc() || end != last || parsed > limit)
        return false;
    value = parsed;
    return true;
}

// "0x020A,0x0205": parameter ids.
bool ParseIds(const std::string& text, std::vector<std::uint16_t>& ids) {
    std::vector<std::uint16_t> parsed;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        unsigned long id = 0;
        if (!ParseNumber(text.substr(from, comma - from), 0xFFFF, id))
            return false;
        parsed.push_back(static_cast<std::uint16_t>(id));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    ids.insert(ids.end(), parsed.begin(), parsed.end());
    return true;
}

// The longest PIN the adapter keeps, in bytes.
constexpr std::size_t kMaxPin = 16;
// A parameter answer later than this is no delay but silence; --silent-param says that.
constexpr unsigned long kMaxParameterDelayMs = 60'000;

constexpr FaultName kFaults[] = {
    {"none", TSimFault::None},
    {"wrong-id", TSimFault::WrongIdentifier},
    {"no-paren", TSimFault::NoClosingParen},
    {"overlong", TSimFault::OverlongPnp},
    {"noise", TSimFault::NoiseBeforeV},
    {"wrong-handshake", TSimFault::WrongHandshake},
    {"silence", TSimFault::Silence},
};

} // namespace

TSimScenario TSimScenario::Default() {
    TSimScenario scenario;
    // Addresses in HCI order: 00-1A-7D-DA-71-13 and so on.
    scenario.devices.push_back(
        Device({0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}, 0x5A020C, 0x1A2B, "Telefon Anna"));
    scenario.devices.push_back(
        Device({0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00}, 0x040680, 0x0C40, "Drucker B\xC3\xBCro"));
    scenario.devices.push_back(
        Device({0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00}, 0x3E0104, 0x7F01, "Arbeitsplatz-PC"));
    return scenario;
}

std::string TSimScenario::EffectiveVersion() const {
    if (adapterType == 1 && version == kDefaultVersion)
        return kDefaultVersionType1;
    return version;
}

std::string TSimScenario::IdentityText() const {
    if (!identity.empty())
        return identity;
    const char* marker = adapterType == 1 ? "Tavrix VEXO PLUG" : "Orvel_Elektron Tessarlink";
    return std::string(marker) + " Revision " + EffectiveVersion();
}

bool TSimScenario::FromArguments(const std::vector<std::string>& args, TSimScenario& scenario,
                                 std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + option + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (option == "--type") {
            if (!value(text))
                return false;
            if (text != "1" && text != "2") {
                error = "--type takes 1 or 2, not \"" + text + "\"";
                return false;
            }
            scenario.adapterType = text == "1" ? 1 : 2;
        } else if (option == "--version") {
            if (!value(scenario.version))
                return false;
        } else if (option == "--identity") {
            if (!value(scenario.identity))
                return false;
        } else if (option == "--pnp-id") {
            if (!value(text))
                return false;
            if (text.size() != 7) {
                error = "--pnp-id takes seven characters, such as TVX2001";
                return false;
            }
            scenario.pnpIdentifier = text;
        } else if (option == "--address") {
            if (!value(text))
                return false;
            if (!SimParseAddress(text, scenario.localAddress)) {
                error = "--address takes the form AA-BB-CC-DD-EE-FF, not \"" + text + "\"";
                return false;
            }
        } else if (option == "--hci-address") {
            scenario.localAddressViaHci = true;
        } else if (option == "--hci-inquiry") {
            scenario.inquiryViaHci = true;
        } else if (option == "--module-version") {
            if (!value(scenario.moduleVersion))
                return false;
        } else if (option == "--name") {
            if (!value(scenario.localName))
                return false;
        } else if (option == "--pin") {
            if (!value(text))
                return false;
            if (text.size() > kMaxPin) {
                error = "--pin takes at most 16 bytes";
                return false;
            }
            scenario.pin = text;
        } else if (option == "--refuse" || option == "--silent-param") {
            if (!value(text))
                return false;
            auto& ids = option == "--refuse" ? scenario.refusedParameters : scenario.silentParameters;
            if (!ParseIds(text, ids)) {
                error = option + " takes parameter ids such as 0x020A,0x0205, not \"" + text + "\"";
                return false;
            }
        } else if (option == "--silent-params") {
            scenario.allParametersSilent = true;
        } else if (option == "--param-delay") {
            if (!value(text))
                return false;
            unsigned long ms = 0;
            if (!ParseNumber(text, kMaxParameterDelayMs, ms)) {
                error = "--param-delay takes milliseconds from 0 to 60000, not \"" + text + "\"";
                return false;
            }
            scenario.parameterDelay = std::chrono::milliseconds(ms);
        } else if (option == "--search-mode") {
            if (!value(text))
                return false;
            if (text != "0" && text != "1") {
                error = "--search-mode takes 0 or 1, not \"" + text + "\"";
                return false;
            }
            scenario.searchModeFlag = text == "1" ? 1 : 0;
        } else if (option == "--fault") {
            if (!value(text))
                return false;
            bool known = false;
            for (const FaultName& fault : kFaults) {
                if (text == fault.name) {
                    scenario.fault = fault.fault;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown fault \"" + text +
                        "\" (none, wrong-id, no-paren, overlong, noise, wrong-handshake, silence)";
                return false;
            }
        } else if (option == "--no-devices") {
            scenario.devices.clear();
        } else if (option == "--pace") {
            scenario.paceOutput = true;
        } else if (option == "--log") {
            if (!value(scenario.logFile))
                return false;
        } else {
            error = "unknown option \"" + option + "\"";
            return false;
        }
    }
    return true;
}
