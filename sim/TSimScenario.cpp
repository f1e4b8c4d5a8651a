#include "sim/TSimAdapter.h"
#include "sim/TSimServices.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

namespace {

constexpr const char* kDefaultVersion = "2.1";
constexpr const char* kDefaultVersionType1 = "1.61.2";

TSimDevice Device(BD_ADDR address, std::uint32_t classOfDevice, std::uint16_t clockOffset, std::string name,
                  std::vector<TSimService> services) {
    TSimDevice device;
    device.services = std::move(services);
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
constexpr unsigned long kMaxInquiryDelayMs = 10'000;
// A device that refuses connections without saying why: its host rejects them (limited resources).
constexpr std::uint16_t kDefaultConnectRefusal = 0x0D;
constexpr unsigned long kMaxPinTimeoutMs = 600'000;

constexpr FaultName kFaults[] = {
    {"none", TSimFault::None},
    {"wrong-id", TSimFault::WrongIdentifier},
    {"no-paren", TSimFault::NoClosingParen},
    {"overlong", TSimFault::OverlongPnp},
    {"noise", TSimFault::NoiseBeforeV},
    {"wrong-handshake", TSimFault::WrongHandshake},
    {"silence", TSimFault::Silence},
    {"silent-after-handshake", TSimFault::SilentAfterHandshake},
    {"endless-inquiry", TSimFault::EndlessInquiry},
};

// "2/1/0": page scan repetition mode, period mode and mode.
bool ParsePageScan(const std::string& text, TSimPageScan& scan) {
    std::uint8_t values[3];
    std::size_t from = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t slash = text.find('/', from);
        if ((i < 2) == (slash == std::string::npos))
            return false;
        unsigned long value = 0;
        if (!ParseNumber(text.substr(from, slash - from), 0xFF, value))
            return false;
        values[i] = static_cast<std::uint8_t>(value);
        from = slash + 1;
    }
    scan = {values[0], values[1], values[2]};
    return true;
}

// A name as typed: \xNN for any byte (so that malformed UTF-8 can be given), \\ for a backslash.
bool ParseName(const std::string& text, std::string& name) {
    std::string parsed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            parsed += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            parsed += '\\';
            ++i;
            continue;
        }
        unsigned long byte = 0;
        if (i + 3 >= text.size() || text[i + 1] != 'x' ||
            !ParseNumber("0x" + text.substr(i + 2, 2), 0xFF, byte))
            return false;
        parsed += static_cast<char>(byte);
        i += 3;
    }
    name = parsed;
    return true;
}

// The largest name a name answer carries whole.
constexpr unsigned long kMaxNameBytes = 4041;

// "AA-BB-CC-DD-EE-FF,class=0x5A020C,scan=1/2/0,name=Telefon": see --help.
bool ParseDevice(const std::string& text, TSimDevice& device, std::string& error) {
    TSimDevice parsed;
    parsed.pageScanPeriodMode = 2;
    std::size_t comma = text.find(',');
    if (!SimParseAddress(text.substr(0, comma), parsed.address)) {
        error = "--device begins with an address AA-BB-CC-DD-EE-FF, not \"" + text.substr(0, comma) + "\"";
        return false;
    }
    unsigned long nameBytes = 0;
    while (comma != std::string::npos) {
        const std::size_t from = comma + 1;
        // The name takes the rest, commas included.
        if (text.compare(from, 5, "name=") == 0) {
            if (!ParseName(text.substr(from + 5), parsed.name)) {
                error = "--device name: a backslash stands before xNN or another backslash";
                return false;
            }
            break;
        }
        comma = text.find(',', from);
        const std::string item = text.substr(from, comma - from);
        const std::size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        const bool hasValue = equals != std::string::npos;
        unsigned long number = 0;
        bool ok = true;
        if (key == "class") {
            ok = hasValue && ParseNumber(value, 0xFFFFFF, number);
            parsed.classOfDevice = static_cast<std::uint32_t>(number);
        } else if (key == "scan") {
            TSimPageScan scan;
            ok = hasValue && ParsePageScan(value, scan);
            parsed.pageScanRepetitionMode = scan.repetitionMode;
            parsed.pageScanPeriodMode = scan.periodMode;
            parsed.pageScanMode = scan.mode;
        } else if (key == "clock") {
            ok = hasValue && ParseNumber(value, 0xFFFF, number);
            parsed.clockOffset = static_cast<std::uint16_t>(number);
        } else if (key == "name-bytes") {
            ok = hasValue && ParseNumber(value, kMaxNameBytes, nameBytes) && nameBytes > 0;
        } else if (key == "name-fail") {
            number = 0x04; // page time-out
            ok = !hasValue || (ParseNumber(value, 0xFF, number) && number != 0);
            parsed.nameStatus = static_cast<std::uint8_t>(number);
        } else if (key == "name-silent") {
            ok = !hasValue;
            parsed.nameSilent = true;
        } else if (key == "new-class") {
            const std::size_t at = value.find('@');
            unsigned long inquiry = 0;
            ok = hasValue && at != std::string::npos && ParseNumber(value.substr(0, at), 0xFFFFFF, number) &&
                 ParseNumber(value.substr(at + 1), INT32_MAX, inquiry) && inquiry > 0;
            parsed.laterClass = static_cast<std::uint32_t>(number);
            parsed.classChangesAt = static_cast<int>(inquiry);
        } else if (key == "twice") {
            TSimPageScan scan;
            ok = hasValue && ParsePageScan(value, scan);
            parsed.secondReport = scan;
        } else if (key == "in") {
            std::size_t at = 0;
            ok = hasValue;
            while (ok) {
                const std::size_t plus = value.find('+', at);
                ok = ParseNumber(value.substr(at, plus - at), INT32_MAX, number) && number > 0;
                parsed.inquiries.push_back(static_cast<int>(number));
                if (plus == std::string::npos)
                    break;
                at = plus + 1;
            }
        } else if (key == "leaves-after") {
            ok = hasValue && ParseNumber(value, INT32_MAX, number) && number > 0;
            parsed.leavesAfter = static_cast<int>(number);
        } else if (key == "pin") {
            // A zero byte would end the PIN in the reply's field: no reply could match it.
            ok = hasValue && ParseName(value, parsed.pin) && !parsed.pin.empty() &&
                 parsed.pin.size() <= kMaxPin && parsed.pin.find('\0') == std::string::npos;
        } else if (key == "refuse-connect") {
            number = kDefaultConnectRefusal;
            ok = !hasValue || (ParseNumber(value, 0xFFFF, number) && number != 0);
            parsed.refuseCode = static_cast<std::uint16_t>(number);
        } else {
            error = "--device: unknown item \"" + item + "\" (see --help)";
            return false;
        }
        if (!ok) {
            error = "--device: \"" + item + "\" is not a valid value (see --help)";
            return false;
        }
    }
    if (nameBytes > 0) {
        // The name repeated and cut to exactly that many bytes (a cut may split a character).
        const std::string pattern = parsed.name.empty() ? std::string("Ger\xC3\xA4t ") : parsed.name;
        parsed.name.clear();
        while (parsed.name.size() < nameBytes)
            parsed.name += pattern;
        parsed.name.resize(nameBytes);
    }
    device = std::move(parsed);
    return true;
}

struct ServiceName {
    const char* name;
    TSimServiceKind kind;
};

constexpr ServiceName kServiceNames[] = {
    {"serial", TSimServiceKind::Serial},      {"dun", TSimServiceKind::DialUp},
    {"lan", TSimServiceKind::LanAccess},      {"fax", TSimServiceKind::Fax},
    {"headset", TSimServiceKind::Headset},    {"gateway", TSimServiceKind::AudioGateway},
    {"obex-push", TSimServiceKind::ObexPush}, {"obex-ftp", TSimServiceKind::ObexFiles},
    {"hcrp", TSimServiceKind::Hcrp},          {"vendor", TSimServiceKind::Vendor},
};

// Splits at every separator.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

// "serial=3", "obex-push=4/1+2+0xFF", "hcrp=0x1001/0x1003/0x1005", "vendor".
bool ParseService(const std::string& item, TSimService& service) {
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const auto known = std::find_if(std::begin(kServiceNames), std::end(kServiceNames),
                                    [&](const ServiceName& n) { return key == n.name; });
    if (known == std::end(kServiceNames))
        return false;
    service = SimService(known->kind);
    if (equals == std::string::npos)
        return true;
    const std::vector<std::string> fields = Split(item.substr(equals + 1), '/');
    unsigned long number = 0;
    if (service.kind == TSimServiceKind::Hcrp) {
        std::uint16_t* psms[] = {&service.controlPsm, &service.dataPsm, &service.notificationPsm};
        if (fields.size() != 3)
            return false;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!ParseNumber(fields[i], 0xFFFF, number))
                return false;
            *psms[i] = static_cast<std::uint16_t>(number);
        }
        return true;
    }
    const std::size_t most = service.kind == TSimServiceKind::ObexPush ? 2 : 1;
    if (fields.size() > most || !ParseNumber(fields[0], 30, number) || number == 0)
        return false;
    service.channel = static_cast<std::uint8_t>(number);
    if (fields.size() == 2) {
        service.formats.clear();
        for (const std::string& format : Split(fields[1], '+')) {
            if (!ParseNumber(format, 0xFF, number))
                return false;
            service.formats.push_back(static_cast<std::uint8_t>(number));
        }
    }
    return true;
}

// The devices an option names: one by its address, or "all" of them.
bool NamedDevices(const std::string& option, const std::string& name, TSimScenario& scenario,
                  std::vector<TSimDevice*>& devices, std::string& error) {
    if (name == "all") {
        for (TSimDevice& device : scenario.devices)
            devices.push_back(&device);
        return true;
    }
    BD_ADDR address{};
    if (!SimParseAddress(name, address)) {
        error = option + " begins with an address AA-BB-CC-DD-EE-FF or all, not \"" + name + "\"";
        return false;
    }
    for (TSimDevice& device : scenario.devices)
        if (device.address == address)
            devices.push_back(&device);
    if (devices.empty()) {
        error = option + ": no device " + name + " (give it with --device first)";
        return false;
    }
    return true;
}

// "00-1A-7D-DA-71-13,serial=3,obex-push": the device's services, replacing what it had.
bool ParseServices(const std::string& text, TSimScenario& scenario, std::string& error) {
    const std::vector<std::string> items = Split(text, ',');
    std::vector<TSimDevice*> devices;
    if (!NamedDevices("--services", items[0], scenario, devices, error))
        return false;
    std::vector<TSimService> services;
    for (std::size_t i = 1; i < items.size(); ++i) {
        if (items[i] == "none" && items.size() == 2)
            break;
        TSimService service;
        if (!ParseService(items[i], service)) {
            error = "--services: \"" + items[i] + "\" is no service";
            return false;
        }
        services.push_back(service);
    }
    if (items.size() < 2) {
        error = "--services needs services after the address, or none";
        return false;
    }
    for (TSimDevice* device : devices)
        device->services = services;
    return true;
}

struct SdpFaultName {
    const char* name;
    TSimSdpFault fault;
    std::uint32_t value; // when none is given
    std::uint32_t least;
    std::uint32_t most;
};

constexpr SdpFaultName kSdpFaults[] = {
    {"none", TSimSdpFault::None, 0, 0, 0},
    {"connect-fail", TSimSdpFault::ConnectFails, 0x04, 1, 0xFFFF},
    {"connect-silent", TSimSdpFault::ConnectSilent, 0, 0, 0},
    {"error-response", TSimSdpFault::ErrorResponse, 0x0006, 0, 0xFFFF},
    {"stale-tid", TSimSdpFault::StaleTid, 0, 0, 0},
    {"no-answer", TSimSdpFault::NoAnswer, 0, 0, 0},
    {"drop-after", TSimSdpFault::DropAfter, 1, 0, 1000},
    {"many-handles", TSimSdpFault::ManyHandles, 70, 1, kSimMaxRecords},
    {"long-records", TSimSdpFault::LongRecords, 1500, 1, kSimMaxLongDescription},
    {"deep-nesting", TSimSdpFault::DeepNesting, 1500, 1, kSimMaxNesting},
    {"past-end", TSimSdpFault::LengthsPastEnd, 0, 0, 0},
};

// "00-1A-7D-DA-71-13,connect-fail=0x08" or "all,no-answer".
bool ParseSdpFault(const std::string& text, TSimScenario& scenario, std::string& error) {
    const std::size_t comma = text.find(',');
    std::vector<TSimDevice*> devices;
    if (!NamedDevices("--sdp-fault", text.substr(0, comma), scenario, devices, error))
        return false;
    const std::string item = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const auto known = std::find_if(std::begin(kSdpFaults), std::end(kSdpFaults),
                                    [&](const SdpFaultName& f) { return key == f.name; });
    if (known == std::end(kSdpFaults)) {
        error = "--sdp-fault: unknown fault \"" + key + "\"";
        return false;
    }
    std::uint32_t value = known->value;
    if (equals != std::string::npos) {
        const std::string given = item.substr(equals + 1);
        unsigned long number = 0;
        if (known->fault == TSimSdpFault::StaleTid && given == "before") {
            value = 1;
        } else if (known->most == 0 || !ParseNumber(given, known->most, number) || number < known->least) {
            error = "--sdp-fault: \"" + item + "\" is not a valid value";
            return false;
        } else {
            value = static_cast<std::uint32_t>(number);
        }
    }
    for (TSimDevice* device : devices) {
        device->sdpFault = known->fault;
        device->sdpFaultValue = value;
    }
    return true;
}

} // namespace

bool TSimDevice::InRange(int inquiry) const {
    if (leavesAfter > 0 && inquiry > leavesAfter)
        return false;
    return inquiries.empty() || std::find(inquiries.begin(), inquiries.end(), inquiry) != inquiries.end();
}

std::uint32_t TSimDevice::ClassIn(int inquiry) const {
    return classChangesAt > 0 && inquiry >= classChangesAt ? laterClass : classOfDevice;
}

TSimScenario TSimScenario::Default() {
    TSimScenario scenario;
    // Addresses in HCI order: 00-1A-7D-DA-71-13 and so on.
    // Each with the services a device of its class offers.
    using K = TSimServiceKind;
    TSimService phonePush = SimService(K::ObexPush, 4);
    phonePush.formats = {0x01, 0x02, 0x03, 0x04};
    scenario.devices.push_back(
        Device({0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}, 0x5A020C, 0x1A2B, "Telefon Anna",
               {SimService(K::DialUp, 1), SimService(K::Fax, 2), SimService(K::AudioGateway, 3), phonePush,
                SimService(K::ObexFiles, 5), SimService(K::Serial, 6)}));
    scenario.devices.push_back(Device({0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00}, 0x040680, 0x0C40,
                                      "Drucker B\xC3\xBCro",
                                      {SimService(K::Hcrp), SimService(K::Serial, 1)}));
    TSimService pcPush = SimService(K::ObexPush, 3);
    pcPush.formats = {0xFF};
    scenario.devices.push_back(
        Device({0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00}, 0x3E0104, 0x7F01, "Arbeitsplatz-PC",
               {SimService(K::Serial, 1), SimService(K::LanAccess, 2), pcPush, SimService(K::ObexFiles, 4),
                SimService(K::Headset, 5), SimService(K::Vendor, 7)}));
    // The computer's serial port wants a PIN, so a connection test shows the PIN request.
    scenario.devices[2].pin = "1234";
    // Paired with the printer, and with a device that is not around.
    scenario.pairings = {scenario.devices[1].address, {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00}};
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
        } else if (option == "--inquiry-delay") {
            if (!value(text))
                return false;
            unsigned long ms = 0;
            if (!ParseNumber(text, kMaxInquiryDelayMs, ms) || ms < 2) {
                error = "--inquiry-delay takes milliseconds from 2 to 10000, not \"" + text + "\"";
                return false;
            }
            scenario.inquiryDelay = std::chrono::milliseconds(ms);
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
                        "\" (none, wrong-id, no-paren, overlong, noise, wrong-handshake, silence, "
                        "silent-after-handshake, endless-inquiry)";
                return false;
            }
        } else if (option == "--no-devices") {
            scenario.devices.clear();
        } else if (option == "--device") {
            TSimDevice device;
            if (!value(text) || !ParseDevice(text, device, error))
                return false;
            scenario.devices.push_back(std::move(device));
        } else if (option == "--names") {
            if (!value(text))
                return false;
            if (text == "2006")
                scenario.names = TSimNames::RemoteName;
            else if (text == "hci")
                scenario.names = TSimNames::HciEvent;
            else if (text == "2004")
                scenario.names = TSimNames::InquiryName;
            else {
                error = "--names takes 2006, hci or 2004, not \"" + text + "\"";
                return false;
            }
        } else if (option == "--responses-per-event") {
            unsigned long count = 0;
            if (!value(text))
                return false;
            if (!ParseNumber(text, kSimMaxResponsesPerEvent, count) || count == 0) {
                error = "--responses-per-event takes 1 to 18, not \"" + text + "\"";
                return false;
            }
            scenario.responsesPerEvent = static_cast<int>(count);
        } else if (option == "--flood") {
            unsigned long count = 0;
            if (!value(text))
                return false;
            if (!ParseNumber(text, kSimMaxFloodDevices, count)) {
                error = "--flood takes a number of devices from 0 to 10000, not \"" + text + "\"";
                return false;
            }
            scenario.floodDevices = static_cast<int>(count);
        } else if (option == "--services") {
            if (!value(text) || !ParseServices(text, scenario, error))
                return false;
        } else if (option == "--sdp-fault") {
            if (!value(text) || !ParseSdpFault(text, scenario, error))
                return false;
        } else if (option == "--record-form") {
            if (!value(text))
                return false;
            if (text == "compact")
                scenario.recordForm = TSimRecordForm::Compact;
            else if (text == "whole")
                scenario.recordForm = TSimRecordForm::Whole;
            else if (text == "pieces")
                scenario.recordForm = TSimRecordForm::Pieces;
            else if (text == "mixed")
                scenario.recordForm = TSimRecordForm::Mixed;
            else {
                error = "--record-form takes compact, whole, pieces or mixed, not \"" + text + "\"";
                return false;
            }
        } else if (option == "--no-pairings") {
            scenario.pairings.clear();
        } else if (option == "--pairing") {
            if (!value(text))
                return false;
            std::vector<BD_ADDR> pairings;
            for (const std::string& item : Split(text, ',')) {
                BD_ADDR address{};
                if (!SimParseAddress(item, address)) {
                    error = "--pairing takes addresses AA-BB-CC-DD-EE-FF separated by commas, not \"" + item +
                            "\"";
                    return false;
                }
                pairings.push_back(address);
            }
            scenario.pairings.insert(scenario.pairings.end(), pairings.begin(), pairings.end());
        } else if (option == "--pairings") {
            unsigned long count = 0;
            if (!value(text))
                return false;
            if (!ParseNumber(text, kSimMaxGeneratedPairings, count)) {
                error = "--pairings takes a number of pairings from 0 to 1000, not \"" + text + "\"";
                return false;
            }
            for (int i = 0; i < static_cast<int>(count); ++i)
                scenario.pairings.push_back(SimPairedAddress(i));
        } else if (option == "--pin-timeout") {
            unsigned long ms = 0;
            if (!value(text))
                return false;
            if (!ParseNumber(text, kMaxPinTimeoutMs, ms) || ms == 0) {
                error = "--pin-timeout takes milliseconds from 1 to 600000, not \"" + text + "\"";
                return false;
            }
            scenario.pinTimeout = std::chrono::milliseconds(ms);
        } else if (option == "--pin-always") {
            scenario.pinAlways = true;
        } else if (option == "--search-name") {
            scenario.searchSendsName = true;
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
    // 2004 names the device of the last 2002; HCI inquiry results set no such device.
    if (scenario.names == TSimNames::InquiryName && scenario.inquiryViaHci) {
        error = "--names 2004 needs inquiry results by 2002, not --hci-inquiry";
        return false;
    }
    return true;
}
