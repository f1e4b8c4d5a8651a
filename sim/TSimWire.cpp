/*
 * Builds the byte strings the simulated adapter sends: plug-and-play and handshake answers,
 * default configuration blocks, HCI events for command completion, inquiry results and remote
 * names, and the data of flood and paired devices. Put and PutText write into fixed TBlockField
 * slots of a zeroed block. For the log, SecretRanges picks the PIN bytes of a frame type, and
 * MaskSecrets replaces them while printing everything else as hex. SimParseAddress reads the
 * dash-separated text form of an address.
 */
#include "sim/TSimWire.h"

#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimParameters.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the adapter puts into one frame at most.
constexpr std::size_t kMaxFramePayload = MAX_LEN_READ_DATA - 1;
// The name field of the HCI Remote Name Request Complete event.
constexpr std::size_t kHciNameField = 248;

void Append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

void Append(Bytes& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// count bytes counting up from first.
Bytes CountingUp(std::uint8_t first, std::size_t count) {
    // Each value is cut to 8 bits, so the sequence wraps after 0xFF.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// The whole field: the bytes must be exactly its size.
void Put(Bytes& block, const TBlockField& field, const Bytes& bytes) {
    // The sizes are checked only by the assert; without it, copy_n still writes no more than the
    // field's size.
    assert(bytes.size() == field.size && field.end() <= block.size());
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size),
                block.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

void PutText(Bytes& block, const TBlockField& field, const std::string& text) {
    // Zero-filled field that always keeps its last byte zero.
    const std::size_t count = std::min(text.size(), field.size - 1);
    const auto at = block.begin() + static_cast<std::ptrdiff_t>(field.offset);
    // Clearing the whole field first leaves no old bytes behind a shorter text.
    std::fill_n(at, field.size, 0);
    std::copy_n(text.begin(), count, at);
}

std::string Pin(const TSimScenario& scenario) {
    // At most the first 16 characters of the scenario's PIN go into either block.
    return scenario.pin.substr(0, 16);
}

// Everything of the payload from first on.
std::vector<std::pair<std::size_t, std::size_t>> Rest(const std::vector<std::uint8_t>& payload,
                                                      std::size_t first) {
    // A payload no longer than first has nothing to mask and gives no range.
    if (payload.size() <= first)
        return {};
    return {{first, payload.size() - first}};
}

bool IsPinParameter(const std::vector<std::uint8_t>& payload) {
    // The parameter id is the first two bytes, big-endian.
    return payload.size() >= 2 && (payload[0] << 8 | payload[1]) == SimParam::PIN;
}

// Byte ranges [first, first + count) of a payload that hold a PIN.
std::vector<std::pair<std::size_t, std::size_t>> SecretRanges(std::uint16_t type,
                                                              const std::vector<std::uint8_t>& payload) {
    // Keyed by frame type. A type that is not listed, including the 0 used for raw log entries,
    // has no secret bytes.
    switch (type) {
    case 2100: // parameter set: id, then the value element, its length included
        // Everything after the two-byte id is hidden, but only when the id is the PIN parameter.
        return IsPinParameter(payload) ? Rest(payload, 2)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{};
    case 2103: // parameter answer: id, status, then the value element
        return IsPinParameter(payload) ? Rest(payload, 4)
                                       : std::vector<std::pair<std::size_t, std::size_t>>{};
    case 6: // PIN reply: given flag, address, then the PIN field
        // Offset 7 is the one-byte flag plus the six address bytes; the 17 bytes behind them are
        // hidden whatever the payload's length.
        return {{7, 17}};
    case 501:  // configuration block, written
    case 1500: // configuration block, read
        // The written and the read block hide the same PIN field.
        return {{ConfigBlockField::kPin.offset, ConfigBlockField::kPin.size}};
    case 508:  // extended block, written
    case 1504: // extended block, read
        return {{ConfigBlockExtField::kPin.offset, ConfigBlockExtField::kPin.size}};
    default:
        return {};
    }
}

} // namespace

// Builds the answer piece by piece, and each fault ends it at its own point. Silence sends
// nothing, OverlongPnp stops at 600 bytes, and NoClosingParen stops before the checksum. Only the
// remaining cases get the checksum and the closing parenthesis.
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
        // Filler bytes are chosen by the answer's total size, so the pattern goes on from whatever
        // position the head ended at.
        while (answer.size() < 600)
            answer.push_back(static_cast<std::uint8_t>(filler[answer.size() % (sizeof filler - 1)]));
        return answer;
    }
    // Serial number, class, no compatible IDs, user name, as plug-and-play modems send them.
    Append(answer, "\\00012345\\MODEM\\\\Tessarlink");
    if (scenario.fault == TSimFault::NoClosingParen)
        return answer;
    // The sum starts at ')' and adds every byte so far, so it covers the closing parenthesis that
    // is not yet appended. Its low byte is sent as two upper-case hex digits: a sum of 0x1A3 gives
    // "A3".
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
    // NoiseBeforeV puts junk bytes before the expected answer; WrongHandshake swaps the answer's
    // last byte for 'X'.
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
    namespace F = ConfigBlockField;
    // The block starts all zero, so every field not set below stays zero.
    std::vector<std::uint8_t> block(kConfigBlockSize, 0);
    // Master-mode target: the first device in range, else a fixed address.
    BD_ADDR target{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    if (!scenario.devices.empty())
        target = scenario.devices.front().address;
    // The master address is the scenario's first device, or else the fixed address above; its
    // bytes are copied in BD_ADDR order.
    Put(block, F::kMasterAddress, Bytes(target.begin(), target.end()));
    Put(block, F::kMasterMode, {0x00}); // off
    Put(block, F::kMasterPsm, {0x00, 0x03});
    Put(block, F::kMasterServerChannel, {0x01});
    Put(block, F::kKept10, {0x01, 0x20, 0x05});
    PutText(block, F::kPin, Pin(scenario));
    Put(block, F::kEnforceAuthentication, {0x01});
    Put(block, F::kEnforceEncryption, {0x00});
    Put(block, F::kBaudRate, {0x07});     // 115200
    Put(block, F::kSerialFormat, {0x10}); // 8 bits, no parity
    Put(block, F::kFlowControl, {0x01});  // hardware
    PutText(block, F::kLocalName, scenario.localName);
    return block;
}

std::vector<std::uint8_t> SimDefaultConfigBlockExt(const TSimScenario& scenario) {
    namespace F = ConfigBlockExtField;
    // The block starts all zero, so every field not set below stays zero.
    std::vector<std::uint8_t> block(kConfigBlockExtSize, 0);
    Put(block, F::kFormatNumber, {0x00, 0x00, 0x00, 0x03});
    // Fields the program keeps: no byte zero, so that a field lost on the way shows.
    Bytes kept4 = CountingUp(0x41, 16);
    Append(kept4, Bytes{0x5A, 0x12, 0x34, 0x02, 0x58, 0x02, 0x0C, 0x02, 0x5A, 0x33, 0x8B, 0x9E});
    Append(kept4, CountingUp(0xA0, 16));
    Append(kept4, Bytes{0x01, 0x07, 0xD0, 0x04, 0x01, 0xF4});
    Put(block, F::kKept4, kept4);
    const std::string pin = Pin(scenario);
    // The length of the PIN as Pin cuts it, so at most 16.
    Put(block, F::kPinLength, {static_cast<std::uint8_t>(pin.size())});
    PutText(block, F::kPin, pin);
    Put(block, F::kKept72, {0x11, 0x22, 0x33, 0x06});
    Put(block, F::kBaudRate, {0x07});     // 115200
    Put(block, F::kSerialFormat, {0x03}); // 8 bits, no parity
    Put(block, F::kFlowControl, {0x0C});  // hardware
    Put(block, F::kKept79, {0x13, 0x11, 0x03, 0xE8});
    Put(block, F::kConnectedTo, {0x00}); // auto detect
    Put(block, F::kKept84, {0x01});
    Put(block, F::kIgnoreRpn, {0x00});
    Put(block, F::kSendRpn, {0x01});
    // The copy of baud rate, serial format, flow control and the kept bytes behind them.
    Put(block, F::kSerialCopy,
        Bytes(block.begin() + static_cast<std::ptrdiff_t>(F::kBaudRate.offset),
              block.begin() + static_cast<std::ptrdiff_t>(F::kBaudRate.offset + F::kSerialCopy.size)));
    Put(block, F::kKept94, {0x01, 0x2C, 0x08});
    return block;
}

// HCI Command Complete event: event code, parameter length, one command packet allowed, opcode low
// byte first, status, then the parameters.
std::vector<std::uint8_t> SimCommandComplete(std::uint16_t opcode, std::uint8_t status,
                                             const std::vector<std::uint8_t>& parameters) {
    // Capped at 251, so the length byte 4 + count is at most 255.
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

// One inquiry-result entry: the address, the three page-scan modes, the class of device low byte
// first, then the clock offset high byte first.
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

std::vector<std::uint8_t> SimHciInquiryResult(const std::vector<std::vector<std::uint8_t>>& entries) {
    // At most kSimMaxResponsesPerEvent entries. Each gets a fixed kInquiryResultSize slot: a
    // shorter entry leaves zeros, and a longer one is cut.
    const std::size_t count = std::min<std::size_t>(entries.size(), kSimMaxResponsesPerEvent);
    // Sized once and filled in place, as SimCommandComplete.
    Bytes event(3 + count * kInquiryResultSize, 0);
    event[0] = 0x02;
    // The length byte counts everything after the event code and after itself.
    event[1] = static_cast<std::uint8_t>(event.size() - 2);
    event[2] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        std::copy_n(entries[i].begin(), std::min(entries[i].size(), kInquiryResultSize),
                    event.begin() + static_cast<std::ptrdiff_t>(3 + i * kInquiryResultSize));
    return event;
}

std::vector<std::uint8_t> SimRemoteNameAnswer(std::uint8_t status, const BD_ADDR& address,
                                              const std::string& name) {
    // Status and address come first, then the name, cut so that the name and its terminating zero
    // stay within kMaxFramePayload.
    std::vector<std::uint8_t> answer(1 + address.size());
    answer[0] = status;
    std::copy(address.begin(), address.end(), answer.begin() + 1);
    Append(answer, name.substr(0, kMaxFramePayload - answer.size() - 1));
    answer.push_back(0);
    return answer;
}

std::vector<std::uint8_t> SimHciRemoteNameComplete(std::uint8_t status, const BD_ADDR& address,
                                                   const std::string& name) {
    // Fixed size: status, address and a 248-byte name field, so the length byte is 1 + 6 + 248 =
    // 255. The name is zero-padded, and a name of 248 bytes or more fills the field with no
    // terminating zero.
    Bytes event(2 + 1 + address.size() + kHciNameField, 0);
    event[0] = 0x07;
    event[1] = static_cast<std::uint8_t>(event.size() - 2);
    event[2] = status;
    std::copy(address.begin(), address.end(), event.begin() + 3);
    std::copy_n(name.begin(), std::min(name.size(), kHciNameField),
                event.begin() + static_cast<std::ptrdiff_t>(3 + address.size()));
    return event;
}

std::vector<std::uint8_t> SimInquiryName(const std::string& name) {
    Bytes payload;
    // Cut to kMaxFramePayload - 1 so that the terminating zero still fits in the frame.
    Append(payload, name.substr(0, kMaxFramePayload - 1));
    payload.push_back(0);
    return payload;
}

TSimDevice SimFloodDevice(int index) {
    struct Kind {
        std::uint32_t classOfDevice;
        TSimPageScan scan;
    };
    // Phone, desktop, printer, headset.
    static constexpr Kind kKinds[] = {
        {0x5A020C, {1, 2, 0}}, {0x120104, {2, 2, 0}}, {0x040680, {0, 1, 0}}, {0x240404, {1, 0, 3}}};
    // The kind cycles with the index: index 5 gets the second row.
    const Kind& kind = kKinds[static_cast<std::size_t>(index) % std::size(kKinds)];
    TSimDevice device;
    // The index goes in the first two bytes, low byte first, so indices up to 65535 give distinct
    // addresses.
    device.address = {
        static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), 0x00, 0x00, 0xF1, 0x02};
    device.pageScanRepetitionMode = kind.scan.repetitionMode;
    device.pageScanPeriodMode = kind.scan.periodMode;
    device.pageScanMode = kind.scan.mode;
    device.classOfDevice = kind.classOfDevice;
    // Cut to 16 bits: index 2000 gives 74000 - 65536 = 8464.
    device.clockOffset = static_cast<std::uint16_t>(index * 37);
    char name[32];
    // The number in the name counts from 1, so index 0 ends in 0001.
    std::snprintf(name, sizeof name, "Flutger\xC3\xA4t %04d", index + 1);
    device.name = name;
    return device;
}

BD_ADDR SimPairedAddress(int index) {
    // Same layout as SimFloodDevice's addresses, but with 0xF2 where they have 0xF1, so paired and
    // flood addresses never coincide.
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8), 0x00, 0x00, 0xF2, 0x02};
}

// Prints each byte as two hex digits separated by spaces. A secret range shows as a single *** at
// its first byte, and the rest of its bytes are dropped: a 24-byte PIN reply gives seven hex
// bytes, then ***.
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
    // Seconds since origin, printed with three decimals in a column 10 characters wide.
    const double seconds = std::chrono::duration<double>(entry.when - origin).count();
    const char* direction = entry.direction == TSimLogEntry::Direction::ToAdapter ? "->" : "<-";
    char head[80];
    if (entry.kind == TSimLogEntry::Kind::Raw)
        std::snprintf(head, sizeof head, "%10.3f %s raw len %zu:", seconds, direction, entry.payload.size());
    else
        std::snprintf(head, sizeof head, "%10.3f %s type %u len %zu:", seconds, direction, entry.type,
                      entry.payload.size());
    std::string line = head;
    // Raw entries go through type 0, which masks nothing.
    const std::string body = entry.kind == TSimLogEntry::Kind::Raw ? MaskSecrets(0, entry.payload)
                                                                   : MaskSecrets(entry.type, entry.payload);
    if (!body.empty())
        line += " " + body;
    line += "\n";
    return line;
}

bool SimParseAddress(const std::string& text, BD_ADDR& address) {
    // Accepts only the form XX-XX-XX-XX-XX-XX, with hex digits in either case.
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
        // The text "01-02-03-04-05-06" is stored as 06 05 04 03 02 01.
        parsed[5 - group] = static_cast<std::uint8_t>(value); // text is most significant first
    }
    // Written only on success; on failure address keeps its old value.
    address = parsed;
    return true;
}
