/*
 * Holds the simulated adapter's parameter table and the byte encoding of its values. Each value is
 * an element: a header byte giving its form, then the value, high byte first. Header 0x08 holds
 * one byte, 0x09 two and 0x0A four, while 0x25, 0x26 and 0x27 hold text behind a length field of
 * 1, 2 or 4 bytes. SimDefaultParameters builds the starting values and lays the scenario's own
 * parameters over them. SimElementSize bounds-checks an element, and the readers and
 * SimAcceptsValue first require that it spans exactly the bytes given. SimParameterConfirm and
 * SimParameterAnswer build the replies.
 */
#include "sim/TSimParameters.h"

#include <algorithm>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxPinBytes = 16;
constexpr std::size_t kMaxNameBytes = 247; // and the zero byte, as a name in the configuration block
constexpr std::size_t kAddressBytes = 6;

// Folds count bytes into one number, most significant first: {0x01, 0x2C} gives 300. Callers here
// pass at most four bytes, so nothing is shifted out.
std::uint32_t BigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The three text headers, which differ only in the width of their length field.
bool IsText(std::uint8_t header) {
    return header == 0x25 || header == 0x26 || header == 0x27;
}

// Text maps to 0x25, the one-byte-length form that SimTextElement builds; the return after the
// switch also covers a value outside the enum.
std::uint8_t HeaderOf(TSimValueForm form) {
    switch (form) {
    case TSimValueForm::Byte:
        return 0x08;
    case TSimValueForm::Word:
        return 0x09;
    case TSimValueForm::Text:
        break;
    }
    return 0x25;
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

// Built once, on first use. The last field marks a parameter that SimAcceptsValue refuses to set;
// in this table that is only LOCAL_BD_ADDR.
const std::vector<TSimParameterInfo>& SimParameterTable() {
    using F = TSimValueForm;
    static const std::vector<TSimParameterInfo> table{
        {SimParam::MASTER_MODE, "MASTER_MODE", F::Byte, false},
        {SimParam::LOCAL_BD_ADDR, "LOCAL_BD_ADDR", F::Text, true},
        {SimParam::REMOTE_BD_ADDR, "REMOTE_BD_ADDR", F::Text, false},
        {SimParam::LOCAL_NAME, "LOCAL_NAME", F::Text, false},
        {SimParam::REMOTE_SCN, "REMOTE_SCN", F::Byte, false},
        {SimParam::CONNECT_REASON, "CONNECT_REASON", F::Byte, false},
        {SimParam::DISCONNECT_REASON_MASTER, "DISCONNECT_REASON_MASTER", F::Byte, false},
        {SimParam::PIN, "PIN", F::Text, false},
        {SimParam::SECURITY_MODE, "SECURITY_MODE", F::Byte, false},
        {SimParam::RS232_MODE, "RS232_MODE", F::Byte, false},
        {SimParam::RS232_BAUD_RATE, "RS232_BAUD_RATE", F::Byte, false},
        {SimParam::RPN_MODE, "RPN_MODE", F::Byte, false},
        {SimParam::RS232_PARITY, "RS232_PARITY", F::Byte, false},
        {SimParam::RS232_STOP_BITS, "RS232_STOP_BITS", F::Byte, false},
        {SimParam::RS232_DATA_BITS, "RS232_DATA_BITS", F::Byte, false},
        {SimParam::RS232_FLOW_CTRL, "RS232_FLOW_CTRL", F::Byte, false},
        {SimParam::ACK_NAK_ON_RECEIVE, "ACK_NAK_ON_RECEIVE", F::Byte, false},
        {SimParam::LOW_LATENCY, "LOW_LATENCY", F::Byte, false},
        {SimParam::CONFIG_DISABLE, "CONFIG_DISABLE", F::Byte, false},
        {SimParam::ATCMD_LOCAL_ENABLE, "ATCMD_LOCAL_ENABLE", F::Byte, false},
        {SimParam::ATCMD_REMOTE_ENABLE, "ATCMD_REMOTE_ENABLE", F::Byte, false},
        {SimParam::ATCMD_DATA_TIMEOUT, "ATCMD_DATA_TIMEOUT", F::Word, false},
    };
    return table;
}

// A linear search; nullptr for an id not in the table, which SimAcceptsValue then judges by the
// form of the value already held.
const TSimParameterInfo* SimFindParameter(std::uint16_t id) {
    const auto& table = SimParameterTable();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [id](const TSimParameterInfo& info) { return info.id == id; });
    return it == table.end() ? nullptr : &*it;
}

std::map<std::uint16_t, Bytes> SimDefaultParameters(const TSimScenario& scenario) {
    using namespace SimParam;
    // Capped at 247 bytes so that, with the zero byte, the text stays at 248 bytes or fewer.
    Bytes name = ToBytes(scenario.localName.substr(0, kMaxNameBytes));
    name.push_back(0); // the adapter keeps its name with the zero byte
    std::map<std::uint16_t, Bytes> values{
        {MASTER_MODE, SimByteElement(0)},
        {LOCAL_BD_ADDR, SimTextElement(Bytes(scenario.localAddress.begin(), scenario.localAddress.end()))},
        {REMOTE_BD_ADDR, SimTextElement(Bytes(kAddressBytes, 0xFF))},
        {LOCAL_NAME, SimTextElement(name)},
        {REMOTE_SCN, SimByteElement(0)},
        {CONNECT_REASON, SimByteElement(0x04)},        // reconnect after link loss
        {DISCONNECT_REASON_MASTER, SimByteElement(1)}, // disconnect when DTR drops
        {PIN, SimTextElement(ToBytes(scenario.pin.substr(0, kMaxPinBytes)))},
        {SECURITY_MODE, SimByteElement(0x01)}, // authentication; scannable, pageable, pairable
        {RS232_MODE, SimByteElement(0)},       // auto detect
        {RS232_BAUD_RATE, SimByteElement(7)},  // 115200
        {RPN_MODE, SimByteElement(0x02)},      // send own port settings
        {RS232_PARITY, SimByteElement(0)},
        {RS232_STOP_BITS, SimByteElement(0)},
        {RS232_DATA_BITS, SimByteElement(3)}, // 8 bits
        {RS232_FLOW_CTRL, SimByteElement(1)}, // hardware
        {ACK_NAK_ON_RECEIVE, SimByteElement(0)},
        {LOW_LATENCY, SimByteElement(0)},
        {CONFIG_DISABLE, SimByteElement(0)},
        {ATCMD_LOCAL_ENABLE, SimByteElement(1)},
        {ATCMD_REMOTE_ENABLE, SimByteElement(0)},
        {ATCMD_DATA_TIMEOUT, SimWordElement(100)},
    };
    // Scenario values replace defaults or add ids outside the table, with no check of their form.
    for (const auto& [id, element] : scenario.parameters)
        values[id] = element;
    return values;
}

Bytes SimByteElement(std::uint8_t value) {
    return {0x08, value};
}

// High byte first: 100 gives {0x09, 0x00, 0x64}.
Bytes SimWordElement(std::uint16_t value) {
    return {0x09, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes SimTextElement(const Bytes& bytes) {
    // Longer text is cut to 255 bytes, the most a one-byte length field can state.
    const std::size_t count = std::min<std::size_t>(bytes.size(), 255);
    Bytes element{0x25, static_cast<std::uint8_t>(count)};
    element.insert(element.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    return element;
}

// The byte count of the element at bytes, or 0 for an unknown header or one whose length field or
// value runs past count. For example, {0x25, 3, 'a', 'b', 'c'} with count 5 gives 2 + 3 = 5, but
// with count 4 it gives 0.
std::size_t SimElementSize(const std::uint8_t* bytes, std::size_t count) {
    if (!bytes || count == 0)
        return 0;
    std::size_t fixed = 0; // header and length field
    std::size_t valueSize = 0;
    switch (bytes[0]) {
    case 0x08:
        fixed = 1;
        valueSize = 1;
        break;
    case 0x09:
        fixed = 1;
        valueSize = 2;
        break;
    case 0x0A:
        fixed = 1;
        valueSize = 4;
        break;
    case 0x25:
    case 0x26:
    case 0x27: {
        // The width of the length field: one byte for 0x25, two for 0x26, four for 0x27.
        const std::size_t field = bytes[0] == 0x25 ? 1 : bytes[0] == 0x26 ? 2 : 4;
        if (count < 1 + field)
            return 0;
        fixed = 1 + field;
        valueSize = BigEndian(bytes + 1, field);
        break;
    }
    default:
        return 0;
    }
    // Compared against what is left, so a huge length cannot wrap.
    if (count < fixed || valueSize > count - fixed)
        return 0;
    return fixed + valueSize;
}

// A number only when the whole buffer is one numeric element; the size check leaves 1, 2 or 4
// value bytes, which fit in 32 bits.
std::optional<std::uint32_t> SimElementNumber(const Bytes& element) {
    if (element.empty() || IsText(element[0]) ||
        SimElementSize(element.data(), element.size()) != element.size())
        return std::nullopt;
    return BigEndian(element.data() + 1, element.size() - 1);
}

// The text without its header and length field; an empty text is a valid result.
std::optional<Bytes> SimElementText(const Bytes& element) {
    if (element.empty() || !IsText(element[0]) ||
        SimElementSize(element.data(), element.size()) != element.size())
        return std::nullopt;
    const std::size_t field = element[0] == 0x25 ? 1 : element[0] == 0x26 ? 2 : 4;
    return Bytes(element.begin() + 1 + static_cast<std::ptrdiff_t>(field), element.end());
}

// Takes a value only if it is exactly one well-formed element. An unknown id needs a held value,
// and the new one must keep its form: any text header for held text, otherwise the same header, so
// a held word refuses a byte.
bool SimAcceptsValue(std::uint16_t id, const Bytes& element, const Bytes& held) {
    if (element.empty() || SimElementSize(element.data(), element.size()) != element.size())
        return false;
    const TSimParameterInfo* info = SimFindParameter(id);
    if (!info) {
        if (held.empty())
            return false;
        return IsText(held[0]) ? IsText(element[0]) : element[0] == held[0];
    }
    if (info->readOnly)
        return false;
    if (info->form != TSimValueForm::Text)
        return element[0] == HeaderOf(info->form);
    const auto text = SimElementText(element);
    if (!text)
        return false;
    // An address must be exactly six bytes and a PIN at most sixteen; any other text may have any
    // length.
    if (id == SimParam::REMOTE_BD_ADDR)
        return text->size() == kAddressBytes;
    if (id == SimParam::PIN)
        return text->size() <= kMaxPinBytes;
    return true;
}

// The id high byte first, then 0x28 and 1 or 0: id 0x0102 accepted gives {0x01, 0x02, 0x28, 0x01}.
Bytes SimParameterConfirm(std::uint16_t id, bool ok) {
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0x28,
            static_cast<std::uint8_t>(ok ? 1 : 0)};
}

// The element follows only on success; a refusal stays at the four bytes of the confirmation.
Bytes SimParameterAnswer(std::uint16_t id, bool ok, const Bytes& element) {
    Bytes answer = SimParameterConfirm(id, ok);
    if (ok)
        answer.insert(answer.end(), element.begin(), element.end());
    return answer;
}
