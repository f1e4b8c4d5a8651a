// The options of tessarlink-sim and what each does to the scenario; --help is written from the
// same table, so an option and its explanation stay together.

#include "sim/SimOptions.h"
#include "sim/TSimServices.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {

// Pairs a --fault word with the fault it selects.
struct FaultName {
    const char* name;
    TSimFault fault;
};

// "0x020A" or "522": a number up to limit.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
    // The hex prefix counts only when a digit can follow it, so a bare "0x" is read as decimal and
    // fails at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    unsigned long parsed = 0;
    // from_chars takes no sign, space or prefix for an unsigned type and reports overflow as an
    // error, so "0x020A" gives 522 and "+5" fails.
    const auto [end, error] = std::from_chars(first, last, parsed, hex ? 16 : 10);
    // first == last rejects empty text, including an empty piece between two commas.
    if (first == last || error != std::errc() || end != last || parsed > limit)
        return false;
    value = parsed;
    return true;
}

// "0x020A,0x0205": parameter ids.
bool ParseIds(const std::string& text, std::vector<std::uint16_t>& ids) {
    // Ids are gathered apart, so a bad id adds none of them. They are then appended, so the same
    // option given twice adds up.
    std::vector<std::uint16_t> parsed;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        unsigned long id = 0;
        // When no comma follows, comma - from is huge and substr takes the rest of the text. A
        // trailing comma leaves an empty last piece, which fails.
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

// Searched by exact name. FaultNames lists the names in this order for the unknown-fault message.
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
    // Exactly three numbers from 0 to 255 are needed.
    std::uint8_t values[3];
    std::size_t from = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t slash = text.find('/', from);
        // A slash must follow each of the first two numbers, and none may follow the third. "2/1"
        // fails at the third step and "2/1/0/3" fails there too.
        if ((i < 2) == (slash == std::string::npos))
            return false;
        unsigned long value = 0;
        if (!ParseNumber(text.substr(from, slash - from), 0xFF, value))
            return false;
        values[i] = static_cast<std::uint8_t>(value);
        // After the third number slash is npos, so from wraps to 0, but it is not read again.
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
        // Two backslashes stand for one.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            parsed += '\\';
            ++i;
            continue;
        }
        unsigned long byte = 0;
        // \x needs two more characters, which are read as hex: "\xC3" gives byte 195. A lone
        // backslash, or one before another letter, fails.
        if (i + 3 >= text.size() || text[i + 1] != 'x' ||
            !ParseNumber("0x" + text.substr(i + 2, 2), 0xFF, byte))
            return false;
        parsed += static_cast<char>(byte);
        // Skips the x and both digits; the loop's own increment skips the backslash.
        i += 3;
    }
    // name is written only on success, so a failed parse leaves the caller's text as it was.
    name = parsed;
    return true;
}

// The largest name a name answer carries whole.
constexpr unsigned long kMaxNameBytes = 4041;

// "AA-BB-CC-DD-EE-FF,class=0x5A020C,scan=1/2/0,name=Telefon": see --help.
bool ParseDevice(const std::string& text, TSimDevice& device, std::string& error) {
    TSimDevice parsed;
    // Only the period mode gets a default here; the other TSimDevice fields keep their own
    // defaults.
    parsed.pageScanPeriodMode = 2;
    std::size_t comma = text.find(',');
    // Without a comma, substr(0, npos) is the whole text, so the address alone is a valid device.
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
        // An empty item, as after a trailing comma, has the key "" and is reported as unknown.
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
            // Kept apart and applied after the loop, so name-bytes works whether it comes before
            // or after name=.
            ok = hasValue && ParseNumber(value, kMaxNameBytes, nameBytes) && nameBytes > 0;
        } else if (key == "name-fail") {
            // Without a value the status is 0x04. A given status must not be 0.
            number = 0x04; // page time-out
            ok = !hasValue || (ParseNumber(value, 0xFF, number) && number != 0);
            parsed.nameStatus = static_cast<std::uint8_t>(number);
        } else if (key == "name-silent") {
            // A flag only: name-silent=x is refused.
            ok = !hasValue;
            parsed.nameSilent = true;
        } else if (key == "new-class") {
            const std::size_t at = value.find('@');
            unsigned long inquiry = 0;
            // The value has the form CLASS@N, as in 0x5A020C@3. The inquiry number N starts at 1
            // and must fit an int.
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
            // "in=1+3" gives inquiries 1 and 3. Each number must be at least 1, and a second in=
            // item appends to the first.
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
            // Without a value the code is kDefaultConnectRefusal. A given code must not be 0.
            number = kDefaultConnectRefusal;
            ok = !hasValue || (ParseNumber(value, 0xFFFF, number) && number != 0);
            parsed.refuseCode = static_cast<std::uint16_t>(number);
        } else {
            error = "--device: unknown item \"" + item + "\"";
            return false;
        }
        if (!ok) {
            error = "--device: \"" + item + "\" is not a valid value";
            return false;
        }
    }
    // With name=AB and name-bytes=5, the name becomes "ABABA". Without a name, a fixed default
    // text is repeated.
    if (nameBytes > 0) {
        // The name repeated and cut to exactly that many bytes (a cut may split a character).
        const std::string pattern = parsed.name.empty() ? std::string("Ger\xC3\xA4t ") : parsed.name;
        parsed.name.clear();
        while (parsed.name.size() < nameBytes)
            parsed.name += pattern;
        parsed.name.resize(nameBytes);
    }
    // device changes only when every item parsed.
    device = std::move(parsed);
    return true;
}

struct ServiceName {
    const char* name;
    TSimServiceKind kind;
};

// Searched by exact name in ParseService, before the first = of an item.
constexpr ServiceName kServiceNames[] = {
    {"serial", TSimServiceKind::Serial},      {"dun", TSimServiceKind::DialUp},
    {"lan", TSimServiceKind::LanAccess},      {"fax", TSimServiceKind::Fax},
    {"headset", TSimServiceKind::Headset},    {"gateway", TSimServiceKind::AudioGateway},
    {"obex-push", TSimServiceKind::ObexPush}, {"obex-ftp", TSimServiceKind::ObexFiles},
    {"hcrp", TSimServiceKind::Hcrp},          {"vendor", TSimServiceKind::Vendor},
};

// Splits at every separator.
std::vector<std::string> Split(const std::string& text, char separator) {
    // Always at least one part: an empty text gives one empty part, and n separators give n+1
    // parts.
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
    // SimService gives the kind's defaults; the fields after = then override them.
    service = SimService(known->kind);
    if (equals == std::string::npos)
        return true;
    const std::vector<std::string> fields = Split(item.substr(equals + 1), '/');
    unsigned long number = 0;
    // HCRP takes exactly three PSMs, control, data and notification in that order, each up to
    // 0xFFFF.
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
    // RFCOMM channels run from 1 to 30. Only object push may add a second field with formats.
    // Split always returns at least one field, so fields[0] exists.
    const std::size_t most = service.kind == TSimServiceKind::ObexPush ? 2 : 1;
    if (fields.size() > most || !ParseNumber(fields[0], 30, number) || number == 0)
        return false;
    service.channel = static_cast<std::uint8_t>(number);
    if (fields.size() == 2) {
        // Given formats replace the defaults: "obex-push=4/1+2+0xFF" gives channel 4 and formats
        // 1, 2 and 255.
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
    // "all" means the devices present when this option is read; a --device given later is not
    // affected.
    if (name == "all") {
        for (TSimDevice& device : scenario.devices)
            devices.push_back(&device);
        return true;
    }
    // The pointers gathered point into scenario.devices and are used before the vector can change.
    BD_ADDR address{};
    if (!SimParseAddress(name, address)) {
        error = option + " begins with an address AA-BB-CC-DD-EE-FF or all, not \"" + name + "\"";
        return false;
    }
    // Every device with this address is taken, so one given twice is changed twice.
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
        // "none" is taken only as the sole item and leaves the service list empty. Anywhere else
        // it is parsed as a service name and fails.
        if (items[i] == "none" && items.size() == 2)
            break;
        TSimService service;
        if (!ParseService(items[i], service)) {
            error = "--services: \"" + items[i] + "\" is no service";
            return false;
        }
        services.push_back(service);
    }
    // Checked after the loop: with only the address, the loop never runs.
    if (items.size() < 2) {
        error = "--services needs services after the address, or none";
        return false;
    }
    // Replaces the whole service list of each named device.
    for (TSimDevice* device : devices)
        device->services = services;
    return true;
}

// Pairs a fault word with its default value and its range. most == 0 marks a fault that takes no
// value.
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
    // Without a comma the fault name is empty and is reported as unknown.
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
        // stale-tid takes only the word "before", which sets the value 1; plain stale-tid keeps 0.
        if (known->fault == TSimSdpFault::StaleTid && given == "before") {
            value = 1;
        } else if (known->most == 0 || !ParseNumber(given, known->most, number) || number < known->least) {
            error = "--sdp-fault: \"" + item + "\" is not a valid value";
            return false;
        } else {
            value = static_cast<std::uint32_t>(number);
        }
    }
    // Overwrites any fault set on these devices before.
    for (TSimDevice* device : devices) {
        device->sdpFault = known->fault;
        device->sdpFaultValue = value;
    }
    return true;
}

// The message, and false for the option's lambda to return.
bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// A number from least to most.
bool ParseNumber(const std::string& text, unsigned long least, unsigned long most, unsigned long& value) {
    return ParseNumber(text, most, value) && value >= least;
}

// "none, wrong-id, ...": the faults --fault knows.
std::string FaultNames() {
    std::string names;
    for (const FaultName& fault : kFaults)
        names += (names.empty() ? "" : ", ") + std::string(fault.name);
    return names;
}

// Each option, what --help says of it and what it does. An option's lambda gets the scenario, its
// value (empty when it takes none) and where a message goes; the walker below sees to unknown
// options and missing values.
constexpr TSimOption kOptions[] = {
    {"--type", "1|2", "adapter type (default 2)",
     [](auto& scenario, const auto& text, auto& error) {
         // Only "1" and "2" are accepted.
         if (text != "1" && text != "2")
             return Fail(error, "--type takes 1 or 2, not \"" + text + "\"");
         scenario.adapterType = text == "1" ? 1 : 2;
         return true;
     }},
    {"--version", "X", "version behind \"Revision \" (default 2.1, type 1: 1.61.2)",
     [](auto& scenario, const auto& text, auto&) {
         scenario.version = text;
         return true;
     }},
    {"--identity", "TEXT", "the whole identity text instead",
     [](auto& scenario, const auto& text, auto&) {
         scenario.identity = text;
         return true;
     }},
    {"--pnp-id", "ID", "plug-and-play identifier, seven characters (default TVX2001)",
     [](auto& scenario, const auto& text, auto& error) {
         // Counts bytes: any seven bytes are taken, with no check of their form.
         if (text.size() != 7)
             return Fail(error, "--pnp-id takes seven characters, such as TVX2001");
         scenario.pnpIdentifier = text;
         return true;
     }},
    {"--address", "AA-BB-CC-DD-EE-FF", "local address, most significant byte first",
     [](auto& scenario, const auto& text, auto& error) {
         if (!SimParseAddress(text, scenario.localAddress))
             return Fail(error, "--address takes the form AA-BB-CC-DD-EE-FF, not \"" + text + "\"");
         return true;
     }},
    {"--hci-address", nullptr, "answer Read_BD_ADDR with an HCI Command Complete event",
     [](auto& scenario, const auto&, auto&) {
         scenario.localAddressViaHci = true;
         return true;
     }},
    {"--hci-inquiry", nullptr, "report inquiries with HCI events",
     [](auto& scenario, const auto&, auto&) {
         scenario.inquiryViaHci = true;
         return true;
     }},
    {"--module-version", "TEXT", "answer text of the module version command",
     [](auto& scenario, const auto& text, auto&) {
         scenario.moduleVersion = text;
         return true;
     }},
    {"--name", "TEXT", "local name (configuration block and parameter)",
     [](auto& scenario, const auto& text, auto&) {
         scenario.localName = text;
         return true;
     }},
    {"--pin", "PIN", "PIN, at most 16 bytes (default 0000)",
     [](auto& scenario, const auto& text, auto& error) {
         // Only the length is checked here, so an empty PIN is accepted, unlike the pin= item of
         // --device.
         if (text.size() > kMaxPin)
             return Fail(error, "--pin takes at most 16 bytes");
         scenario.pin = text;
         return true;
     }},
    {"--search-mode", "0|1", "send the service-search mode flag with this value",
     [](auto& scenario, const auto& text, auto& error) {
         if (text != "0" && text != "1")
             return Fail(error, "--search-mode takes 0 or 1, not \"" + text + "\"");
         scenario.searchModeFlag = text == "1" ? 1 : 0;
         return true;
     }},
    {"--fault", "F",
     "none, wrong-id, no-paren, overlong, noise, wrong-handshake, silence,\n"
     "silent-after-handshake (handshake answered, then no frame at all),\n"
     "endless-inquiry (an inquiry's results come, its end never does)",
     [](auto& scenario, const auto& text, auto& error) {
         // Exact match only; the error message lists every known name.
         const auto known = std::find_if(std::begin(kFaults), std::end(kFaults),
                                         [&](const FaultName& fault) { return text == fault.name; });
         if (known == std::end(kFaults))
             return Fail(error, "unknown fault \"" + text + "\" (" + FaultNames() + ")");
         scenario.fault = known->fault;
         return true;
     }},
    {"--refuse", "ID[,ID...]", "answer these parameters with status false (ids such as 0x020A)",
     [](auto& scenario, const auto& text, auto& error) {
         // Ids append to earlier --refuse options; a bad list adds none.
         if (!ParseIds(text, scenario.refusedParameters))
             return Fail(error, "--refuse takes parameter ids such as 0x020A,0x0205, not \"" + text + "\"");
         return true;
     }},
    {"--silent-param", "ID[,ID...]", "never answer these parameters",
     [](auto& scenario, const auto& text, auto& error) {
         // Ids append to earlier --silent-param options in the same way.
         if (!ParseIds(text, scenario.silentParameters))
             return Fail(error,
                         "--silent-param takes parameter ids such as 0x020A,0x0205, not \"" + text + "\"");
         return true;
     }},
    {"--silent-params", nullptr, "never answer any parameter",
     [](auto& scenario, const auto&, auto&) {
         scenario.allParametersSilent = true;
         return true;
     }},
    {"--param-delay", "MS", "answer every parameter request MS milliseconds late",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long ms = 0;
         // From 0 to 60000 ms; 0 means answers come with no added delay.
         if (!ParseNumber(text, 0, kMaxParameterDelayMs, ms))
             return Fail(error, "--param-delay takes milliseconds from 0 to 60000, not \"" + text + "\"");
         scenario.parameterDelay = std::chrono::milliseconds(ms);
         return true;
     }},
    {"--inquiry-delay", "MS",
     "an inquiry's first results after MS milliseconds, the next ones\n"
     "MS/2 apart (default 100)",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long ms = 0;
         // The lower bound of 2 keeps the MS/2 gap between later results at 1 ms or more.
         if (!ParseNumber(text, 2, kMaxInquiryDelayMs, ms))
             return Fail(error, "--inquiry-delay takes milliseconds from 2 to 10000, not \"" + text + "\"");
         scenario.inquiryDelay = std::chrono::milliseconds(ms);
         return true;
     }},
    {"--no-devices", nullptr, "no devices in range (but those of later --device options)",
     [](auto& scenario, const auto&, auto&) {
         // Removes the default devices and any given by earlier --device options, so where it
         // comes on the command line matters.
         scenario.devices.clear();
         return true;
     }},
    {"--device", "ADDR[,ITEM...]",
     "one more device in range; items, any of:\n"
     "  class=0xCCCCCC   class of device (default 0)\n"
     "  scan=R/P/M       page scan repetition, period and mode (1/2/0)\n"
     "  clock=N          clock offset\n"
     "  name-fail[=S]    name requests fail with status S (0x04, page time-out)\n"
     "  name-silent      name requests are never answered\n"
     "  new-class=0xCCCCCC@N  another class from inquiry N on\n"
     "  twice=R/P/M      reported again in each inquiry with these modes\n"
     "  in=N[+N...]      in range for these inquiries only (1 is the first)\n"
     "  leaves-after=N   out of range after N inquiries\n"
     "  name-bytes=N     the name repeated to exactly N bytes\n"
     "                   (the cut may split a character)\n"
     "  pin=PIN          its services need authentication with PIN\n"
     "                   (1 to 16 bytes, \\xNN for any byte)\n"
     "  refuse-connect[=CODE]  test connections (RFCOMM, L2CAP to a\n"
     "                   PSM other than 1) fail with CODE (0x0D)\n"
     "  name=TEXT        the name; last, takes the rest with its commas;\n"
     "                   \\xNN for any byte, \\\\ for a backslash\n"
     "e.g. --device '00-1A-7D-00-00-01,class=0x5A020C,name=M\\xC3\\xBCller'",
     [](auto& scenario, const auto& text, auto& error) {
         TSimDevice device;
         if (!ParseDevice(text, device, error))
             return false;
         // Appended, so devices keep the order of their --device options.
         scenario.devices.push_back(std::move(device));
         return true;
     }},
    {"--names", "2006|hci|2004",
     "names by 2006 (default), by HCI events, or by 2004 behind each\n"
     "inquiry result (then name requests by 2006)",
     [](auto& scenario, const auto& text, auto& error) {
         if (text == "2006")
             scenario.names = TSimNames::RemoteName;
         else if (text == "hci")
             scenario.names = TSimNames::HciEvent;
         else if (text == "2004")
             scenario.names = TSimNames::InquiryName;
         else
             return Fail(error, "--names takes 2006, hci or 2004, not \"" + text + "\"");
         return true;
     }},
    {"--responses-per-event", "N", "inquiry responses in one HCI event, 1 to 18 (default 1)",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long count = 0;
         // From 1 to kSimMaxResponsesPerEvent.
         if (!ParseNumber(text, 1, kSimMaxResponsesPerEvent, count))
             return Fail(error, "--responses-per-event takes 1 to 18, not \"" + text + "\"");
         scenario.responsesPerEvent = static_cast<int>(count);
         return true;
     }},
    {"--flood", "N", "N more devices in range, reported back to back (up to 10000)",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long count = 0;
         // From 0 to kSimMaxFloodDevices; 0 adds no flood devices.
         if (!ParseNumber(text, 0, kSimMaxFloodDevices, count))
             return Fail(error, "--flood takes a number of devices from 0 to 10000, not \"" + text + "\"");
         scenario.floodDevices = static_cast<int>(count);
         return true;
     }},
    {"--services", "ADDR|all,SERVICE[,SERVICE...]",
     "the services of a device given before (the\n"
     "default devices have a set each, a --device a serial port on\n"
     "channel 1), in record order; or ADDR,none. SERVICE, any of:\n"
     "  serial[=SCN] dun[=SCN] lan[=SCN] fax[=SCN] headset[=SCN]\n"
     "  gateway[=SCN] obex-ftp[=SCN] vendor[=SCN]\n"
     "                   RFCOMM services (channels 1 to 30; by default\n"
     "                   1, 2, 3, 4, 5, 6, 10, 11)\n"
     "  obex-push[=SCN[/F+F...]]  object push (9) with these format\n"
     "                   values (default 1+2+3+5; 0xFF: any)\n"
     "  hcrp[=CTRL/DATA/NOTIFY]  printing over L2CAP with these PSMs\n"
     "                   (default 0x1001/0x1003/0x1005)\n"
     "e.g. --services 00-1A-7D-DA-71-13,serial=3,obex-push=4/1+2+0xFF,hcrp",
     [](auto& scenario, const auto& text, auto& error) { return ParseServices(text, scenario, error); }},
    {"--sdp-fault", "ADDR|all,FAULT",
     "how the device's SDP server (host-run service search over\n"
     "L2CAP) and the adapter-run search (20) fail for it:\n"
     "  connect-fail[=CODE]  L2CAP connect fails (1001) with CODE\n"
     "                   (0x04); the adapter-run search ends with it\n"
     "  connect-silent   the L2CAP connect and the adapter-run search\n"
     "                   are never answered\n"
     "  error-response[=CODE]  every request gets an ErrorResponse with\n"
     "                   CODE (0x0006); the search ends with 0x1F\n"
     "  stale-tid[=before]  responses carry the previous transaction\n"
     "                   id; before: such a copy, then the right one\n"
     "  no-answer        requests are never answered, nor the search\n"
     "  drop-after[=N]   the channel drops (1002) in place of answer\n"
     "                   N+1 (1); the search ends with 0x08 after N\n"
     "  many-handles[=N] N records (70), all in one search response,\n"
     "                   past the maximum the request gives\n"
     "  long-records[=BYTES]  descriptions of BYTES (1500, up to 3500):\n"
     "                   attribute answers need continuation\n"
     "  deep-nesting[=N] every ServiceClassIDList wrapped in N sequences\n"
     "                   (1500, up to 5000)\n"
     "  past-end         element lengths, byte and handle counts that\n"
     "                   run past the PDU or frame they come in\n"
     "  none",
     [](auto& scenario, const auto& text, auto& error) { return ParseSdpFault(text, scenario, error); }},
    {"--record-form", "F",
     "records of the adapter-run search (--search-mode 1) as compact\n"
     "(1024, default), whole (2005), pieces (2010, 2011..., 2012) or\n"
     "mixed (the three in turn)",
     [](auto& scenario, const auto& text, auto& error) {
         if (text == "compact")
             scenario.recordForm = TSimRecordForm::Compact;
         else if (text == "whole")
             scenario.recordForm = TSimRecordForm::Whole;
         else if (text == "pieces")
             scenario.recordForm = TSimRecordForm::Pieces;
         else if (text == "mixed")
             scenario.recordForm = TSimRecordForm::Mixed;
         else
             return Fail(error, "--record-form takes compact, whole, pieces or mixed, not \"" + text + "\"");
         return true;
     }},
    {"--pairing", "ADDR[,ADDR...]",
     "more pairings the adapter holds (by default the printer\n"
     "and 00-0A-3A-12-34-56)",
     [](auto& scenario, const auto& text, auto& error) {
         // Gathered first, so one bad address adds none of them. They then append to the existing
         // pairings.
         std::vector<BD_ADDR> pairings;
         for (const std::string& item : Split(text, ',')) {
             BD_ADDR address{};
             if (!SimParseAddress(item, address))
                 return Fail(error,
                             "--pairing takes addresses AA-BB-CC-DD-EE-FF separated by commas, not \"" +
                                 item + "\"");
             pairings.push_back(address);
         }
         scenario.pairings.insert(scenario.pairings.end(), pairings.begin(), pairings.end());
         return true;
     }},
    {"--pairings", "N",
     "N more pairings with generated addresses 02-F2-00-00-hh-ll\n"
     "(up to 1000)",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long count = 0;
         if (!ParseNumber(text, 0, kSimMaxGeneratedPairings, count))
             return Fail(error, "--pairings takes a number of pairings from 0 to 1000, not \"" + text + "\"");
         // Each generated address comes from its index, 0 to count-1.
         for (int i = 0; i < static_cast<int>(count); ++i)
             scenario.pairings.push_back(SimPairedAddress(i));
         return true;
     }},
    {"--no-pairings", nullptr, "no pairings (but those of later options)",
     [](auto& scenario, const auto&, auto&) {
         // Removes the default pairings and those of earlier options; pairings given after this
         // still count.
         scenario.pairings.clear();
         return true;
     }},
    {"--pin-timeout", "MS", "how long a PIN request waits for the reply (default 30000)",
     [](auto& scenario, const auto& text, auto& error) {
         unsigned long ms = 0;
         // From 1 to 600000 ms; 0 is refused.
         if (!ParseNumber(text, 1, kMaxPinTimeoutMs, ms))
             return Fail(error, "--pin-timeout takes milliseconds from 1 to 600000, not \"" + text + "\"");
         scenario.pinTimeout = std::chrono::milliseconds(ms);
         return true;
     }},
    {"--pin-always", nullptr,
     "ask the PIN even when paired\n"
     "Authentication: a connect with the authentication flag, or a\n"
     "test connection to a device with pin=, asks for the PIN unless\n"
     "paired (the default computer's serial port: 1234; a device\n"
     "without pin= takes 0000); the right PIN pairs",
     [](auto& scenario, const auto&, auto&) {
         scenario.pinAlways = true;
         return true;
     }},
    {"--search-name", nullptr,
     "an adapter-run search that asks for the name answers it first\n"
     "(as --names says) ahead of the records",
     [](auto& scenario, const auto&, auto&) {
         scenario.searchSendsName = true;
         return true;
     }},
    {"--pace", nullptr, "send at the pace of a 115200 baud line",
     [](auto& scenario, const auto&, auto&) {
         scenario.paceOutput = true;
         return true;
     }},
    {"--log", "FILE", "write every exchange to FILE (PINs masked)",
     [](auto& scenario, const auto& text, auto&) {
         scenario.logFile = text;
         return true;
     }},
    // The program's own, no scenario's: --launch takes the rest of the command line, --help
    // prints this text.
    {"--launch", "PROGRAM [ARGS]",
     "start PROGRAM with ARGS and the port as its last argument,\n"
     "wait for it and exit with its status",
     nullptr},
    {"--help", nullptr, "this text", nullptr},
};

// The explanations start after this many characters, or two spaces after a longer name and form.
constexpr std::size_t kHelpColumn = 26;

} // namespace

// A view of the whole option table, --launch and --help included.
std::span<const TSimOption> SimOptions() {
    return kOptions;
}

std::string SimOptionsHelp() {
    std::string help;
    for (const TSimOption& option : kOptions) {
        // "  --type 1|2" is 11 characters and is padded to column 26. A longer name and form gets
        // two spaces instead, and the text after it does not line up.
        std::string first = std::string("  ") + option.name;
        if (option.argument)
            first += std::string(" ") + option.argument;
        first.resize(first.size() < kHelpColumn ? kHelpColumn : first.size() + 2, ' ');
        // Each line after the first of an option's help starts at kHelpColumn.
        const std::vector<std::string> lines = Split(option.help, '\n');
        for (std::size_t i = 0; i < lines.size(); ++i)
            help += (i == 0 ? first : std::string(kHelpColumn, ' ')) + lines[i] + '\n';
    }
    return help;
}

bool TSimScenario::FromArguments(const std::vector<std::string>& args, TSimScenario& scenario,
                                 std::string& error) {
    // Options take effect in the order given, so a later one can add to or clear what an earlier
    // one set. The walk stops at the first error and leaves the scenario partly changed.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // --launch and --help have no apply, so they never match here and are reported as unknown
        // options.
        const auto option = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const TSimOption& o) {
            return o.apply != nullptr && name == o.name;
        });
        if (option == std::end(kOptions))
            return Fail(error, "unknown option \"" + name + "\"");
        std::string value;
        if (option->argument != nullptr) {
            if (i + 1 >= args.size())
                return Fail(error, "option " + name + " needs a value");
            // The next argument is taken as the value even when it begins with "--".
            value = args[++i];
        }
        if (!option->apply(scenario, value, error))
            return false;
    }
    // 2004 names the device of the last 2002; HCI inquiry results set no such device.
    if (scenario.names == TSimNames::InquiryName && scenario.inquiryViaHci)
        return Fail(error, "--names 2004 needs inquiry results by 2002, not --hci-inquiry");
    return true;
}
