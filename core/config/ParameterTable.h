#ifndef TESSARLINK_CORE_CONFIG_PARAMETERTABLE_H
#define TESSARLINK_CORE_CONFIG_PARAMETERTABLE_H

#include "core/bt/BdAddr.h"
#include "core/config/TMasterModeDetails.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The numbered parameters of the newer adapters (adapter type 2): identifiers, names, the
// orders in which the whole set is read and written, the decoding of the adapter's two
// replies and the pure mappings between values and controls. No waiting, no sending: the
// window code walks the orders and sends with the frame writer's ParameterSet*/ParameterGet.

// Parameter identifiers, sent big-endian. The general group lies at 0x0100-0x0116, the serial
// group at 0x0200-0x0212; identifiers not listed have no name.
enum TParameterId : std::uint16_t {
    VERSION = 0x0100,
    MASTER_MODE = 0x0101,
    LOCAL_BD_ADDR = 0x0102,
    REMOTE_BD_ADDR = 0x0103,
    LOCAL_NAME = 0x0104,
    REMOTE_SCN = 0x0109,
    CONNECT_REASON = 0x010A,
    CONNECT_RETRIES = 0x010B,
    CONNECT_WAIT_SEC = 0x010C,
    AUTOCONNECT_MODE = 0x010D,
    AUTOCONNECT_COD = 0x010E,
    AUTOCONNECT_COD_MASK = 0x010F,
    AUTOCONNECT_SERV_UUID = 0x0110,
    DISCONNECT_REASON_MASTER = 0x0111,
    DISCONNECT_REASON_SLAVE = 0x0112,
    DISCONNECT_IDLE_TO_MASTER = 0x0113,
    DISCONNECT_IDLE_TO_SLAVE = 0x0114,
    PIN = 0x0115,
    SECURITY_MODE = 0x0116,
    RS232_MODE = 0x0200,
    RS232_BAUD_RATE = 0x0201,
    RPN_MODE = 0x0202,
    RS232_PARITY = 0x0203,
    RS232_STOP_BITS = 0x0204,
    RS232_DATA_BITS = 0x0205,
    RS232_FLOW_CTRL = 0x0206,
    ACK_NAK_ON_RECEIVE = 0x0207,
    LOW_LATENCY = 0x0208,
    CONFIG_DISABLE = 0x020A,
    ATCMD_LOCAL_ENABLE = 0x0210,
    ATCMD_REMOTE_ENABLE = 0x0211,
    ATCMD_DATA_TIMEOUT = 0x0212,
};

// How the tool sends a value: 0x08 + 1 byte, 0x09 + 2 bytes, 0x25 + length + bytes; None for
// the parameters it never sends.
enum class TParameterForm : std::uint8_t { None, Byte, Word, Text };

struct TParameterInfo {
    std::uint16_t id;
    const char* name;
    char read;  // 'G' general read group, 'S' serial read group, '-' never requested
    char write; // 'A' WriteAllParameters, 'S' WriteSerialParameters, '-' never sent
    TParameterForm form;
};

// Every known parameter, by rising identifier.
std::span<const TParameterInfo> ParameterTable();
// The entry of id, or nullptr.
const TParameterInfo* FindParameter(std::uint16_t id);
// The name of id, "?????" for an identifier that has none.
const char* ParameterName(std::uint16_t id);

// GetParameter counts the request as awaiting a reply, except for LOCAL_BD_ADDR: the local
// address comes back in the local-address message instead.
bool ParameterAnswerCounted(std::uint16_t id);

// One request of a fixed order: wait pauseBeforeMs, then request id and wait for its reply.
struct TParameterStep {
    std::uint16_t id;
    unsigned pauseBeforeMs;
};

// ReadAllParameters: these, then kSerialReadOrder. The 100 ms pause sits before REMOTE_BD_ADDR.
std::span<const TParameterStep> GeneralReadOrder();
// ReadSerialParameters (also the RS232 dialog's Cancel).
std::span<const TParameterStep> SerialReadOrder();
// WriteAllParameters: these, then a pause of kSerialWritePauseMs, then SerialWriteOrder().
std::span<const TParameterStep> GeneralWriteOrder();
// WriteSerialParameters (also the RS232 dialog's OK), every value 8-bit. RS232_DATA_BITS is
// never sent.
std::span<const TParameterStep> SerialWriteOrder();
constexpr unsigned kSerialWritePauseMs = 50;

// A value as a window hands it out for sending: the number for the byte and word forms, the
// bytes for the text form.
struct TParameterValue {
    std::uint32_t number = 0;
    std::vector<std::uint8_t> bytes;
};

// One decoded reply: a get answer (id, Boolean status, value element) or a set confirmation
// (id, Boolean status). Nothing is read outside the payload, whatever the bytes.
struct TParameterReply {
    enum TValueKind { None, Unsigned, Text };

    bool valid = false; // at least the two bytes of the id
    std::uint16_t id = 0;
    bool hasStatus = false; // a whole Boolean element follows the id
    bool status = false;    // its value is nonzero
    TValueKind valueKind = None;
    // Unsigned elements 0x08, 0x09, 0x0A; 0x0B and 0x0C give 0; 0 for every other element and
    // for one that does not fit in the payload.
    std::uint32_t value = 0;
    // The bytes of a text element 0x25, 0x26, 0x27 as received, zero bytes included.
    std::string text;
    // The element is exactly 0x25 with length byte 6: a BD_ADDR for REMOTE_BD_ADDR.
    bool sixByteText = false;

    // The adapter reported success (the only case in which the value counts).
    bool Succeeded() const { return valid && hasStatus && status; }
    // The six address bytes of REMOTE_BD_ADDR; none for any other element.
    std::optional<BD_ADDR> RemoteAddress() const;
};

// Decodes a parameter-get answer (type 2103) or set confirmation (type 2102). The value element
// is looked at only behind a Boolean status. An empty text element ending exactly at the
// payload's end counts as an empty text (an adapter with an empty PIN answers that way).
TParameterReply DecodeParameterReply(const std::uint8_t* payload, std::size_t length);

// A set confirmation asks for a read-back of its parameter unless it reports success: the
// control then shows what the adapter really holds, or is marked unsupported. A reply too
// short for an id has nothing to read back.
bool SetConfirmNeedsReread(const TParameterReply& reply);

// --- Values and controls ------------------------------------------------------------------

// SECURITY_MODE: bit 0 CBEnforceAuthentication, bit 1 CBEnforceEncryption, bits 3, 4, 5 the
// inverted CBScannable, CBPageable, CBPairable (a checked box sends a 0 bit). Bit 2 and the
// bits above 5 are sent as 0 and ignored on receipt.
struct TSecurityControls {
    bool authentication = false;
    bool encryption = false;
    bool scannable = false;
    bool pageable = false;
    bool pairable = false;
};
std::uint8_t SecurityModeFrom(bool authentication, bool encryption, bool scannable, bool pageable,
                              bool pairable);
inline std::uint8_t SecurityModeFrom(const TSecurityControls& c) {
    return SecurityModeFrom(c.authentication, c.encryption, c.scannable, c.pageable, c.pairable);
}
TSecurityControls SecurityControlsFrom(std::uint32_t mode);

// CONNECT_REASON: bit 0 CBConOnDtr, bit 2 CBReconn.
struct TConnectReasonControls {
    bool connectOnDtr = false;
    bool reconnect = false;
};
std::uint8_t ConnectReasonFrom(bool connectOnDtr, bool reconnect);
TConnectReasonControls ConnectReasonControlsFrom(std::uint32_t value);

// RPN_MODE: bit 0 CBIgnoreRPN, bit 1 CBSendRPN; both may be set.
struct TRpnControls {
    bool ignoreRpn = false;
    bool sendRpn = false;
};
std::uint8_t RpnModeFrom(bool ignoreRpn, bool sendRpn);
TRpnControls RpnControlsFrom(std::uint32_t value);

// Combo box and radio group items. kNoItem stands for "no item selected".
constexpr int kNoItem = -1;

// CBBaudRate: "1200", "2400", "4800", "7200", "9600", "19200", "38400", "57600", "115200",
// "230400". Code 0xE0 is item 0, code c (0-8) is item c + 1; any other code selects no item.
constexpr std::uint8_t kBaudRateCode1200 = 0xE0;
constexpr int kBaudRateItemCount = 10;
int BaudRateItemFromCode(std::uint32_t code);
// Item 0 gives 0xE0, item i gives i - 1. No item (or one outside the list) gives none: sending
// i - 1 for it would hand the adapter a rate code that no item stands for, so the request is
// left out and the adapter keeps its rate.
std::optional<std::uint8_t> BaudRateCodeFromItem(int item);

// CBParity: "None", "Odd", "Even". Received values count by value AND 0x38: 0x08 "Odd",
// 0x18 "Even", everything else "None".
constexpr std::uint8_t kParityOdd = 0x08;
constexpr std::uint8_t kParityEven = 0x18;
int ParityItemFromValue(std::uint32_t value);
// "Odd" 0x08, "Even" 0x18, anything else (no item included) 0.
std::uint8_t ParityValueFromItem(int item);

// CBStopBits: "1", "2". A nonzero value selects "2"; "2" is sent as 4, anything else as 0.
int StopBitsItemFromValue(std::uint32_t value);
std::uint8_t StopBitsValueFromItem(int item);

// CBDataBits: "7", "8". 2 selects "7", anything else "8". The windows never send it; a backup
// gives it back as 2 for "7" and 3 for anything else.
int DataBitsItemFromValue(std::uint32_t value);
std::uint8_t DataBitsValueFromItem(int item);

// CBFlowControl: "Hardware", "None". 1 selects "Hardware", anything else "None"; "Hardware"
// is sent as 1, "None" and no item as 0.
int FlowControlItemFromValue(std::uint32_t value);
std::uint8_t FlowControlValueFromItem(int item);

// RGConnectedTo: "Auto Detect", "Modem", "PC" = RS232_MODE 0, 1, 2. Other values select
// nothing (kNoItem: leave the group as it is); no item is sent as 0.
int ConnectedToItemFromValue(std::uint32_t value);
std::uint8_t ConnectedToValueFromItem(int item);

// --- Texts --------------------------------------------------------------------------------

// The HCI name field holds 248 bytes with the terminating zero.
constexpr std::size_t kLocalNameMaxBytes = 248;
// The longest name that reaches the adapter whole, in bytes of UTF-8 without the zero: the
// configuration block's field would take one more, but Change_Local_Name, sent with every
// write of it, carries the name with its zero in 248 bytes.
constexpr std::size_t kLocalNameMaxTextBytes = kLocalNameMaxBytes - 1;
// The PIN field of the adapter's PIN reply holds 16 bytes; so do the configuration block's
// 17-byte field with its zero and the PIN parameter without one.
constexpr std::size_t kPinMaxBytes = 16;
// Capacities of the received texts in the local character set.
constexpr std::size_t kLocalNameShowCapacity = 256;
constexpr std::size_t kPinShowCapacity = 256;

// ELocalName's local text as sent in LOCAL_NAME (and in the configuration block and
// Change_Local_Name): UTF-8 with its terminating zero, at most kLocalNameMaxBytes bytes in all,
// cut between two characters when longer. An empty name gives the zero alone.
std::vector<std::uint8_t> LocalNameForAdapter(const std::string& localText);

// EPIN's local text as sent in PIN: UTF-8 without a terminating zero, at most kPinMaxBytes
// bytes, cut between two characters when longer, so a 16-character ASCII PIN travels whole.
// The PIN is a secret: nothing here traces it.
std::vector<std::uint8_t> PinForAdapter(const std::string& localText);

// Whether a text goes to the adapter whole. The byte counts are those of the UTF-8 that is sent;
// a zero byte or a malformed sequence cannot be sent as it stands.
enum class TAdapterTextFit : std::uint8_t { Fits, Empty, TooLong, NotUtf8 };
// A name in UTF-8 (the companion's and the backup file's): at most kLocalNameMaxTextBytes.
TAdapterTextFit LocalNameFit(std::string_view utf8);
// A PIN in UTF-8: 1 to kPinMaxBytes bytes. Looks only at lengths and byte forms.
TAdapterTextFit PinFit(std::string_view utf8);
// The number of bytes a window's local text takes as UTF-8 on its way to the adapter: what
// LocalNameForAdapter and PinForAdapter send of it, before any cut.
std::size_t AdapterBytesOfLocalText(const std::string& localText);

// A received text (UTF-8, up to its first zero) in the local character set, within capacity
// bytes with the terminator, cut between two characters.
std::string LocalTextFromAdapter(const std::string& utf8, std::size_t capacity);

// --- What the adapter's kind and version switch -------------------------------------------

// Apply, RS232 OK and RS232 Cancel: parameter messages for adapter type 2, configuration blocks
// otherwise.
bool UsesParameterMessages(std::uint8_t adapterType);
// Filling the windows from a received configuration block: never for adapter type 2.
bool FillsWindowsFromConfigBlock(std::uint8_t adapterType);
// The block's flow-control field is shown from version 1.60.3 on.
bool ShowsBlockFlowControl(std::uint32_t adapterVersion);
// False exactly for a type 1 adapter below 1.61.0: no connection test before installing a
// service, and the old-firmware warning.
bool IsCurrentFirmwareFor(std::uint8_t adapterType, std::uint32_t adapterVersion);

#endif
