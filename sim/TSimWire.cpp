#include "sim/TSimWire.h"

#include "sim/TSimParameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

void Append(std::vector<std::uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

void PutText(std::vector<std::uint8_t>& block, std::size_t offset, std::size_t size,
             const std::string& text) {
    // Zero-filled field that always keeps its last byte zero.
    const std::size_t count = std::min(text.size(), size - 1);
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(offset), size, 0);
    std::copy_n(text.begin(), count, block.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutBytes(std::vector<std::uint8_t>& block, std::size_t offset,
              std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string Pin(const TSimScenario& scenario) {
    return scenario.pin.substr(0, 16);
}

// Everything of the payload from first on.
std::vector<std::pair<std::size_t, std::size_t>> Rest(const std::vector<std::uint8_t>& payload,
                                                      std::size_t first) {
    if (payload.size() <= first)
        return {};
    return {{first, payload.size() - first}};
}

bool IsPinParameter(const std::vector<std::uint8_t>& payload) {
    return payload.size() >= 2 && (payload[0] << 8 | payload[1]) == SimParam::PIN;
}

// Byte ranges [first, first + count) of a payload that hold a PIN.
std::vector<std::pair<std::size_t, std::size_t>> SecretRanges(std::uint16_t type,
                                                              const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case 2100: // parameter set: id, then the value element, its length included
        return IsPinParameter(payload) ? Rest(payload, 2)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{};
    case 2103: // parameter answer: id, status, then the value element
        return IsPinParameter(payload) ? Rest(payload, 4)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{};
    case 6: // PIN reply: given flag, address, then the PIN field
        return {{7, 17}};
    case 501:  // configuration block, written
    case 1500: // configuration block, read
        return {{13, 17}};
    case 508:  // extended block, written
    case 1504: // extended block, read
        return {{55, 17}};
    default:
        return {};
    }
}

} // namespace

std::vector<std::uint8_t> SimPnpAnswer(const TSimScenario& scenario) {
    std::vector<std::uint8_t> answer{'(', 0x01, 0x24};
    switch (scenario.fault) {
    case TSimFault::Silence:
        return {};
    case TSimFault::WrongIdentifier:
        Append(answer, "TVX9999");
        break;
    default:
        Append(answer, scenario.pnpIdentifier);
        break;
    }
    if (scenario.fault == TSimFault::OverlongPnp) {
        // Plausible fields that go on and on, and never a ")".
        static const char filler[] = "\\00012345\\MODEM\\TVX0000\\Tessarlink ";
        while (answer.size() < 600)
            answer.push_back(static_cast<std::uint8_t>(filler[answer.size() % (sizeof filler - 1)]));
        return answer;
    }
    // Serial number, class, no compatible IDs, user name, as plug-and-play modems send them.
    Append(answer, "\\00012345\\MODEM\\\\Tessarlink");
    if (scenario.fault == TSimFault::NoClosingParen)
        return answer;
    unsigned sum = ')';
    for (std::uint8_t byte : answer)
        sum += byte;
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", sum & 0xFFu);
    Append(answer, checksum);
    answer.push_back(')');
    return answer;
}

std::vector<std::uint8_t> SimHandshakeAnswer(const TSimScenario& scenario) {
    std::vector<std::uint8_t> answer;
    switch (scenario.fault) {
    case TSimFault::Silence:
        return {};
    case TSimFault::NoiseBeforeV:
        answer = {0x00, 0x55, 'x', 'x', '\r', 0xFF};
        break;
    default:
        break;
    }
    Append(answer, kSimHandshakeAnswer);
    if (scenario.fault == TSimFault::WrongHandshake)
        answer.back() = 'X';
    return answer;
}

std::vector<std::uint8_t> SimDefaultConfigBlock(const TSimScenario& scenario) {
    std::vector<std::uint8_t> block(291, 0);
    // Master-mode target: the first device in range, else a fixed address.
    BD_ADDR target{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    if (!scenario.devices.empty())
        target = scenario.devices.front().address;
    std::copy(target.begin(), target.end(), block.begin());
    PutBytes(block, 6, {0x00, 0x00, 0x03, 0x01}); // master mode off, PSM 3, channel 1
    PutBytes(block, 10, {0x01, 0x20, 0x05});      // three bytes the tool keeps
    PutText(block, 13, 17, Pin(scenario));
    PutBytes(block, 30,
             {0x01, 0x00, 0x07, 0x10, 0x01}); // authentication, no encryption, 115200 8N1, hardware
    PutText(block, 35, 256, scenario.localName);
    return block;
}

std::vector<std::uint8_t> SimDefaultConfigBlockExt(const TSimScenario& scenario) {
    std::vector<std::uint8_t> block(97, 0);
    PutBytes(block, 0, {0x00, 0x00, 0x00, 0x03}); // extended format 3
    for (std::size_t i = 0; i < 16; ++i)
        block[4 + i] = static_cast<std::uint8_t>(0x41 + i);
    // Fields the program keeps: no byte zero, so that a field lost on the way shows.
    PutBytes(block, 20, {0x5A, 0x12, 0x34, 0x02, 0x58, 0x02, 0x0C, 0x02, 0x5A, 0x33, 0x8B, 0x9E});
    for (std::size_t i = 0; i < 16; ++i)
        block[32 + i] = static_cast<std::uint8_t>(0xA0 + i);
    PutBytes(block, 48, {0x01, 0x07, 0xD0, 0x04, 0x01, 0xF4});
    const std::string pin = Pin(scenario);
    block[54] = static_cast<std::uint8_t>(pin.size());
    PutText(block, 55, 17, pin);
    PutBytes(block, 72, {0x11, 0x22, 0x33, 0x06});
    // 115200 8N1, hardware flow control, then bytes kept, auto detect, send port settings.
    PutBytes(block, 76, {0x07, 0x03, 0x0C, 0x13, 0x11, 0x03, 0xE8, 0x00, 0x01, 0x00, 0x01});
    std::copy_n(block.begin() + 76, 7, block.begin() + 87);
    PutBytes(block, 94, {0x01, 0x2C, 0x08});
    return block;
}

std::vector<std::uint8_t> SimCommandComplete(std::uint16_t opcode, std::uint8_t status,
                                             const std::vector<std::uint8_t>& parameters) {
    const std::size_t count = std::min<std::size_t>(parameters.size(), 255 - 4);
    // Sized once and filled in place (g++ 12 misreads a growing insert here as out of bounds).
    std::vector<std::uint8_t> event(6 + count);
    event[0] = 0x0E;
    event[1] = static_cast<std::uint8_t>(4 + count);
    event[2] = 0x01;
    event[3] = static_cast<std::uint8_t>(opcode & 0xFF);
    event[4] = static_cast<std::uint8_t>(opcode >> 8);
    event[5] = status;
    std::copy_n(parameters.begin(), count, event.begin() + 6);
    return event;
}

std::vector<std::uint8_t> SimInquiryEntry(const TSimDevice& device) {
    std::vector<std::uint8_t> entry(device.address.begin(), device.address.end());
    entry.push_back(device.pageScanRepetitionMode);
    entry.push_back(device.pageScanPeriodMode);
    entry.push_back(device.pageScanMode);
    entry.push_back(static_cast<std::uint8_t>(device.classOfDevice));
    entry.push_back(static_cast<std::uint8_t>(device.classOfDevice >> 8));
    entry.push_back(static_cast<std::uint8_t>(device.classOfDevice >> 16));
    entry.push_back(static_cast<std::uint8_t>(device.clockOffset >> 8));
    entry.push_back(static_cast<std::uint8_t>(device.clockOffset));
    return entry;
}

std::vector<std::uint8_t> SimRemoteNameAnswer(std::uint8_t status, const BD_ADDR& address,
                                              const std::string& name) {
    std::vector<std::uint8_t> answer(1 + address.size());
    answer[0] = status;
    std::copy(address.begin(), address.end(), answer.begin() + 1);
    Append(answer, name.substr(0, 248));
    answer.push_back(0);
    return answer;
}

std::string MaskSecrets(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const auto ranges = SecretRanges(type, payload);
    std::string text;
    text.reserve(payload.size() * 3);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const auto secret = std::find_if(ranges.begin(), ranges.end(), [i](const auto& range) {
            return i >= range.first && i < range.first + range.second;
        });
        if (secret != ranges.end()) {
            if (i == secret->first)
                text += text.empty() ? "***" : " ***";
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", payload[i]);
        text += hex;
    }
    return text;
}

std::string SimLogLine(const TSimLogEntry& entry, std::chrono::steady_clock::time_point origin) {
    const double seconds = std::chrono::duration<double>(entry.when - origin).count();
    const char* direction = entry.direction == TSimLogEntry::Direction::ToAdapter ? "->" : "<-";
    char head[80];
    if (entry.kind == TSimLogEntry::Kind::Raw)
        std::snprintf(head, sizeof head, "%10.3f %s raw len %zu:", seconds, direction, entry.payload.size());
    else
        std::snprintf(head, sizeof head, "%10.3f %s type %u len %zu:", seconds, direction, entry.type,
                      entry.payload.size());
    std::string line = head;
    const std::string body = entry.kind == TSimLogEntry::Kind::Raw ? MaskSecrets(0, entry.payload)
                                                                   : MaskSecrets(entry.type, entry.payload);
    if (!body.empty())
        line += " " + body;
    line += "\n";
    return line;
}

bool SimParseAddress(const std::string& text, BD_ADDR& address) {
    if (text.size() != 17)
        return false;
    BD_ADDR parsed{};
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != '-')
            return false;
        unsigned value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = text[at + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else
                return false;
            value = value * 16 + digit;
        }
        parsed[5 - group] = static_cast<std::uint8_t>(value); // text is most significant first
    }
    address = parsed;
    return true;
}
