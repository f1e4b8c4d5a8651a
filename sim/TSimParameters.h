#ifndef TESSARLINK_SIM_TSIMPARAMETERS_H
#define TESSARLINK_SIM_TSIMPARAMETERS_H

#include "sim/TSimAdapter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The numbered parameters of a type 2 adapter. The simulator is the adapter, so it knows its
// own parameters; values are held as whole data elements (header, length, value), exactly in
// the form the program sent them.

namespace SimParam {
constexpr std::uint16_t MASTER_MODE = 0x0101;
constexpr std::uint16_t LOCAL_BD_ADDR = 0x0102;
constexpr std::uint16_t REMOTE_BD_ADDR = 0x0103;
constexpr std::uint16_t LOCAL_NAME = 0x0104;
constexpr std::uint16_t REMOTE_SCN = 0x0109;
constexpr std::uint16_t CONNECT_REASON = 0x010A;
constexpr std::uint16_t DISCONNECT_REASON_MASTER = 0x0111;
constexpr std::uint16_t PIN = 0x0115;
constexpr std::uint16_t SECURITY_MODE = 0x0116;
constexpr std::uint16_t RS232_MODE = 0x0200;
constexpr std::uint16_t RS232_BAUD_RATE = 0x0201;
constexpr std::uint16_t RPN_MODE = 0x0202;
constexpr std::uint16_t RS232_PARITY = 0x0203;
constexpr std::uint16_t RS232_STOP_BITS = 0x0204;
constexpr std::uint16_t RS232_DATA_BITS = 0x0205;
constexpr std::uint16_t RS232_FLOW_CTRL = 0x0206;
constexpr std::uint16_t ACK_NAK_ON_RECEIVE = 0x0207;
constexpr std::uint16_t LOW_LATENCY = 0x0208;
constexpr std::uint16_t CONFIG_DISABLE = 0x020A;
constexpr std::uint16_t ATCMD_LOCAL_ENABLE = 0x0210;
constexpr std::uint16_t ATCMD_REMOTE_ENABLE = 0x0211;
constexpr std::uint16_t ATCMD_DATA_TIMEOUT = 0x0212;
} // namespace SimParam

enum class TSimValueForm {
    Byte, // 0x08 and one byte
    Word, // 0x09 and two bytes, big-endian
    Text, // 0x25 (or 0x26, 0x27) with its length, then the bytes
};

struct TSimParameterInfo {
    std::uint16_t id;
    const char* name;
    TSimValueForm form;
    bool readOnly;
};

// The adapter's parameters, in identifier order; nullptr for an identifier it does not have.
const std::vector<TSimParameterInfo>& SimParameterTable();
const TSimParameterInfo* SimFindParameter(std::uint16_t id);

// What the adapter holds before the program writes anything: every parameter of the table,
// then the scenario's own values on top (see TSimScenario::parameters).
std::map<std::uint16_t, std::vector<std::uint8_t>> SimDefaultParameters(const TSimScenario& scenario);

// Element builders.
std::vector<std::uint8_t> SimByteElement(std::uint8_t value);
std::vector<std::uint8_t> SimWordElement(std::uint16_t value);
std::vector<std::uint8_t> SimTextElement(const std::vector<std::uint8_t>& bytes); // at most 255 bytes kept

// Size of the unsigned integer or text element at bytes[0] (0x08, 0x09, 0x0A, 0x25, 0x26,
// 0x27), header and length field included; 0 for any other header or an element that does
// not fit into count bytes.
std::size_t SimElementSize(const std::uint8_t* bytes, std::size_t count);
// The value of a whole element: a number for 0x08, 0x09, 0x0A; the bytes for a text. nullopt
// for anything else, or when the element is not exactly the given bytes.
std::optional<std::uint32_t> SimElementNumber(const std::vector<std::uint8_t>& element);
std::optional<std::vector<std::uint8_t>> SimElementText(const std::vector<std::uint8_t>& element);

// Whether the adapter takes this element for the parameter: the parameter's form, and for the
// remote address exactly 6 bytes, for the PIN at most 16. Read-only parameters take nothing.
// Parameters outside the table (a scenario's own) take the form of what they hold.
bool SimAcceptsValue(std::uint16_t id, const std::vector<std::uint8_t>& element,
                     const std::vector<std::uint8_t>& held);

// 2102 payload: id, Boolean status.
std::vector<std::uint8_t> SimParameterConfirm(std::uint16_t id, bool ok);
// 2103 payload: id, Boolean status, then the element when ok.
std::vector<std::uint8_t> SimParameterAnswer(std::uint16_t id, bool ok,
                                             const std::vector<std::uint8_t>& element);

#endif
