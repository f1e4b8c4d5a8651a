/*
 * Holds one table of adapter settings and reads, checks, changes and compares them by key for two
 * kinds of adapter configuration. A type 1 configuration is the raw configuration block and
 * extended block, and a type 2 configuration is a map of parameter numbers or bytes keyed by
 * parameter id. Every public call looks its key up in kSettings. It then works on the blocks
 * through the record and the windows' values (TBlockView), or on the parameter map. A change is
 * parsed and checked first by ParseValue, applied to a copy, and written back only when every step
 * succeeds. CompareConfigs compares setting by setting, and for type 1 also byte by byte.
 */
#include "core/config/TAdapterConfig.h"

#include "core/common/LocalCharset.h"
#include "core/config/ConfigBlock.h"
#include "core/config/ConfigBlockLayout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>
#include <variant>

namespace {

// The values of TAdapterConfig::type: 1 keeps the settings in the blocks, 2 in the parameter map.
constexpr std::uint8_t kType1 = 1;
constexpr std::uint8_t kType2 = 2;

// CBBaudRate's items, in the order of their codes (BaudRateItemFromCode).
constexpr std::array<std::int64_t, kBaudRateItemCount> kBaudRates = {1200,  2400,  4800,  7200,   9600,
                                                                     19200, 38400, 57600, 115200, 230400};
// An item is its index in these arrays: stop bits "2" is item 1.
constexpr std::array<std::int64_t, 2> kStopBits = {1, 2};
constexpr std::array<std::int64_t, 2> kDataBits = {7, 8};
// Names are lowercase because ChoiceItem lowers the user's text before it compares.
constexpr std::array<const char*, 3> kParityItems = {"none", "odd", "even"};
constexpr std::array<const char*, 2> kFlowItems = {"hardware", "none"};
constexpr std::array<const char*, 3> kConnectedToItems = {"auto", "modem", "pc"};

// This configuration's texts are UTF-8 already, as the adapter holds them. They go back as they
// are (ParseValue refused what does not fit, so nothing is cut here); sending them through the
// local character set would take each UTF-8 byte for a local character and encode it twice.
std::vector<std::uint8_t> Utf8Cut(const std::string& utf8, std::size_t capacity) {
    // One byte more than the capacity, all zeros, so the length counted below ends at the first
    // zero CopyUtf8 leaves.
    std::vector<char> buffer(capacity + 1, '\0');
    CopyUtf8(utf8.c_str(), buffer.data(), buffer.size());
    // The bytes up to the first zero; the returned vector carries no terminator.
    const std::size_t length = std::char_traits<char>::length(buffer.data());
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

// At most kLocalNameMaxBytes - 1 bytes of text plus one zero, so the name's bytes always end with
// a terminator.
std::vector<std::uint8_t> NameBytes(const std::string& utf8) {
    std::vector<std::uint8_t> name = Utf8Cut(utf8, kLocalNameMaxBytes - 1);
    name.push_back(0);
    return name;
}

// A PIN gets no terminator: its length travels apart, as the vector's size or the record's
// pinLength.
std::vector<std::uint8_t> PinBytes(const std::string& utf8) {
    return Utf8Cut(utf8, kPinMaxBytes);
}

// Stops at the first zero, or takes every byte when there is none: a stored name loses its
// terminator and a PIN reads whole.
std::string UpToZero(const std::vector<std::uint8_t>& bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), 0);
    return std::string(bytes.begin(), zero);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 valid arguments for std::tolower.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Case does not matter ("TRUE", "Off"); any other text returns false and leaves value as it was.
bool ParseBool(std::string_view text, bool& value) {
    const std::string t = Lower(text);
    if (t == "true" || t == "on" || t == "yes" || t == "1") {
        value = true;
        return true;
    }
    if (t == "false" || t == "off" || t == "no" || t == "0") {
        value = false;
        return true;
    }
    return false;
}

// Base 10 and the whole text: "12a", "+5", "" and a number beyond int64 are refused, while "-3"
// parses and is left to the caller's range check.
bool ParseNumber(std::string_view text, std::int64_t& value) {
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// --- Type 2: how a parameter's number holds a flag or a choice ------------------------------

// SECURITY_MODE, CONNECT_REASON and RPN_MODE hold several check boxes each: a flag reads its own
// box and writes the number back with only that box changed.
std::uint32_t PackSecurity(const TSecurityControls& c) {
    return SecurityModeFrom(c);
}
std::uint32_t PackConnectReason(const TConnectReasonControls& c) {
    return ConnectReasonFrom(c.connectOnDtr, c.reconnect);
}
std::uint32_t PackRpn(const TRpnControls& c) {
    return RpnModeFrom(c.ignoreRpn, c.sendRpn);
}

// Unpacks the parameter's number into its controls and reads the one member Box points at.
template <auto Unpack, auto Box> bool BoxOf(std::uint32_t value) {
    return Unpack(value).*Box;
}
// Read, change one box, pack: turning encryption off in SECURITY_MODE keeps authentication,
// scannable and the others as the number had them.
template <auto Unpack, auto Pack, auto Box> std::uint32_t WithBox(std::uint32_t value, bool on) {
    auto controls = Unpack(value);
    controls.*Box = on;
    return Pack(controls);
}

// A flag of its own: any number but 0 is set, and it writes 1 or 0.
bool NonZero(std::uint32_t value) {
    return value != 0;
}
// The number before is ignored; a parameter of one flag holds nothing else.
std::uint32_t OneOrZero(std::uint32_t, bool on) {
    return on ? 1 : 0;
}

// The defaults serve a parameter that is a flag by itself (ack_nak, low_latency); settings that
// share a parameter take kBox functions instead.
struct TParameterFlag {
    bool (*read)(std::uint32_t value) = NonZero;
    std::uint32_t (*write)(std::uint32_t before, bool on) = OneOrZero;
};

// Binds a controls type's unpack and pack functions and one of its members into a read and write
// pair.
template <auto Unpack, auto Pack, auto Box>
constexpr TParameterFlag kBox{BoxOf<Unpack, Box>, WithBox<Unpack, Pack, Box>};

// item turns a parameter's number into an item index, which ItemValue turns into a name or number;
// value turns an index back into the number. Every Choice row in kSettings sets both.
struct TParameterChoice {
    int (*item)(std::uint32_t value) = nullptr;
    std::uint32_t (*value)(int item) = nullptr;
};

// --- Type 1: where the windows keep a value of the blocks ------------------------------------

// The values of both blocks as the windows show them: the main window's and the RS232 dialog's.
struct TBlockView {
    // Filled from the record each time, changed by one slot, then handed to PrepareConfigWrite.
    TMainSettings main;
    TRS232Items items;
};

// Gets the class out of a pointer-to-member type, so a slot of type bool TRS232Items::* resolves
// to OwnerOf<TRS232Items> and reads view.items; TBlockSlot lists every slot type the table uses.
template <class Member> struct TMemberOf;
template <class Class, class T> struct TMemberOf<T Class::*> { using Owner = Class; };

template <class Owner> Owner& OwnerOf(TBlockView& view);
template <> TMainSettings& OwnerOf<TMainSettings>(TBlockView& view) {
    return view.main;
}
template <> TRS232Items& OwnerOf<TRS232Items>(TBlockView& view) {
    return view.items;
}
// The master-mode target lives inside the main settings, so master_address, master_psm and
// master_channel reach view.main.target.
template <> TMasterModeDetails& OwnerOf<TMasterModeDetails>(TBlockView& view) {
    return view.main.target;
}

using TBlockSlot = std::variant<std::monostate, std::string TMainSettings::*, bool TMainSettings::*,
                                bool TRS232Items::*, int TRS232Items::*, BD_ADDR TMasterModeDetails::*,
                                std::uint16_t TMasterModeDetails::*, std::uint8_t TMasterModeDetails::*>;

// --- The settings ----------------------------------------------------------------------------

enum class TForm : std::uint8_t {
    Flag,    // true or false
    Number,  // from min to max
    Choice,  // one of names, or one of numbers; the setting holds the item
    Name,    // UTF-8 text that fits the name's field whole: min to max bytes
    Pin,     // UTF-8 text of min to max bytes, a secret
    Address, // "AB-CD-EF-12-34-56"
};

// One row of kSettings. type1 and type2 say which kinds of adapter list the key. Every row with
// type2 set names a parameter, which the type 2 paths dereference without a check.
struct TSettingInfo {
    const char* key;
    bool type1;
    bool type2;
    TForm form;
    // Type 2: the parameter that holds the value, and how for a flag or a choice.
    std::optional<std::uint16_t> parameter{};
    TParameterFlag flag{};
    TParameterChoice choice{};
    // Applied on reading only: with 0xFF a stored 0x0105 reads as 5, while a change stores the
    // parsed number unmasked.
    std::uint32_t mask = 0xFFFFFFFF; // a number's bits in its parameter
    // ChangeSetting refuses it from a user but lets a backup write it; CompareConfigs skips it.
    bool readOnly2 = false;          // the adapter reports it, nobody writes it
    // Type 1: where the windows keep it, and whether only the extended block's new format has it.
    TBlockSlot slot{};
    // On a block whose extFormatNumber is not the new serial format, such a setting reads as none
    // and a change is refused.
    bool newFormatOnly = false;
    // Number: the range, its lower end for a backup, and what the number counts for the message.
    // Name and Pin: the length of their UTF-8 in bytes, the same way.
    std::int64_t min = 0;
    std::int64_t max = 0;
    // The lower end when TSettingOrigin::Backup gives the value; the messages still quote min.
    std::int64_t backupMin = 0;
    const char* what = "";
    // Choice: the items, as names or as numbers.
    std::span<const char* const> names{};
    std::span<const std::int64_t> numbers{};
};

// Type 2: a choice's item as its parameter's number. The data bits go out from a backup only.
std::uint32_t BaudCode(int item) {
    return *BaudRateCodeFromItem(item);
}
std::uint32_t DataBitsCode(int item) {
    return DataBitsValueFromItem(item);
}
std::uint32_t ParityCode(int item) {
    return ParityValueFromItem(item);
}
std::uint32_t StopBitsCode(int item) {
    return StopBitsValueFromItem(item);
}
std::uint32_t FlowControlCode(int item) {
    return FlowControlValueFromItem(item);
}
std::uint32_t ConnectedToCode(int item) {
    return ConnectedToValueFromItem(item);
}

// Five settings share SECURITY_MODE and two each share CONNECT_REASON and RPN_MODE; each writes
// only its own box.
constexpr TParameterFlag kAuthentication =
    kBox<SecurityControlsFrom, PackSecurity, &TSecurityControls::authentication>;
constexpr TParameterFlag kEncryption =
    kBox<SecurityControlsFrom, PackSecurity, &TSecurityControls::encryption>;
constexpr TParameterFlag kScannable = kBox<SecurityControlsFrom, PackSecurity, &TSecurityControls::scannable>;
constexpr TParameterFlag kPageable = kBox<SecurityControlsFrom, PackSecurity, &TSecurityControls::pageable>;
constexpr TParameterFlag kPairable = kBox<SecurityControlsFrom, PackSecurity, &TSecurityControls::pairable>;
constexpr TParameterFlag kConnectOnDtr =
    kBox<ConnectReasonControlsFrom, PackConnectReason, &TConnectReasonControls::connectOnDtr>;
constexpr TParameterFlag kReconnect =
    kBox<ConnectReasonControlsFrom, PackConnectReason, &TConnectReasonControls::reconnect>;
constexpr TParameterFlag kIgnoreRpn = kBox<RpnControlsFrom, PackRpn, &TRpnControls::ignoreRpn>;
constexpr TParameterFlag kSendRpn = kBox<RpnControlsFrom, PackRpn, &TRpnControls::sendRpn>;

// One order for both types: the main window's values, then the RS232 and AT dialogs'. The
// windows' limits, which they take from here (SettingLimits, SettingChoices): an RFCOMM server
// channel is 1 to 30 (a backup may hold the adapter's 0: no target), the AT dialog's timeout 1
// to 9999 ms, the name and the PIN as many bytes as reach the adapter whole (a backup may hold
// an empty PIN).
// clang-format off
const TSettingInfo kSettings[] = {
    {.key = "local_name", .type1 = true, .type2 = true, .form = TForm::Name, .parameter = LOCAL_NAME,
     .slot = &TMainSettings::localName,
     .min = 0, .max = kLocalNameMaxTextBytes, .backupMin = 0},
    {.key = "pin", .type1 = true, .type2 = true, .form = TForm::Pin, .parameter = PIN,
     .slot = &TMainSettings::pin,
     .min = 1, .max = kPinMaxBytes, .backupMin = 0},
    {.key = "master_mode", .type1 = true, .type2 = true, .form = TForm::Flag, .parameter = MASTER_MODE,
     .slot = &TMainSettings::masterMode},
    {.key = "master_address", .type1 = true, .type2 = true, .form = TForm::Address, .parameter = REMOTE_BD_ADDR,
     .slot = &TMasterModeDetails::address},
    {.key = "master_psm", .type1 = true, .type2 = false, .form = TForm::Number,
     .slot = &TMasterModeDetails::psm,
     .min = 0, .max = 0xFFFF, .backupMin = 0, .what = "a number"},
    {.key = "master_channel", .type1 = true, .type2 = true, .form = TForm::Number, .parameter = REMOTE_SCN,
     .mask = 0xFF,
     .slot = &TMasterModeDetails::serverChannel,
     .min = 1, .max = 30, .backupMin = 0, .what = "a server channel"},
    {.key = "enforce_authentication", .type1 = true, .type2 = true, .form = TForm::Flag, .parameter = SECURITY_MODE,
     .flag = kAuthentication,
     .slot = &TMainSettings::enforceAuthentication},
    {.key = "enforce_encryption", .type1 = true, .type2 = true, .form = TForm::Flag, .parameter = SECURITY_MODE,
     .flag = kEncryption,
     .slot = &TMainSettings::enforceEncryption},
    {.key = "scannable", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = SECURITY_MODE,
     .flag = kScannable},
    {.key = "pageable", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = SECURITY_MODE,
     .flag = kPageable},
    {.key = "pairable", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = SECURITY_MODE,
     .flag = kPairable},
    {.key = "connect_on_dtr", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = CONNECT_REASON,
     .flag = kConnectOnDtr},
    {.key = "reconnect", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = CONNECT_REASON,
     .flag = kReconnect},
    {.key = "disconnect_on_dtr_drop", .type1 = false, .type2 = true, .form = TForm::Flag,
     .parameter = DISCONNECT_REASON_MASTER},
    {.key = "config_disable", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = CONFIG_DISABLE},
    {.key = "connected_to", .type1 = true, .type2 = true, .form = TForm::Choice, .parameter = RS232_MODE,
     .choice = {ConnectedToItemFromValue, ConnectedToCode},
     .slot = &TRS232Items::connectedToItem, .newFormatOnly = true,
     .names = kConnectedToItems},
    {.key = "baud_rate", .type1 = true, .type2 = true, .form = TForm::Choice, .parameter = RS232_BAUD_RATE,
     .choice = {BaudRateItemFromCode, BaudCode},
     .slot = &TRS232Items::baudRateItem,
     .numbers = kBaudRates},
    {.key = "parity", .type1 = true, .type2 = true, .form = TForm::Choice, .parameter = RS232_PARITY,
     .choice = {ParityItemFromValue, ParityCode},
     .slot = &TRS232Items::parityItem,
     .names = kParityItems},
    {.key = "stop_bits", .type1 = false, .type2 = true, .form = TForm::Choice, .parameter = RS232_STOP_BITS,
     .choice = {StopBitsItemFromValue, StopBitsCode},
     .numbers = kStopBits},
    {.key = "data_bits", .type1 = true, .type2 = true, .form = TForm::Choice, .parameter = RS232_DATA_BITS,
     .choice = {DataBitsItemFromValue, DataBitsCode}, .readOnly2 = true,
     .slot = &TRS232Items::dataBitsItem,
     .numbers = kDataBits},
    {.key = "flow_control", .type1 = true, .type2 = true, .form = TForm::Choice, .parameter = RS232_FLOW_CTRL,
     .choice = {FlowControlItemFromValue, FlowControlCode},
     .slot = &TRS232Items::flowControlItem,
     .names = kFlowItems},
    {.key = "ignore_rpn", .type1 = true, .type2 = true, .form = TForm::Flag, .parameter = RPN_MODE,
     .flag = kIgnoreRpn,
     .slot = &TRS232Items::ignoreRpn, .newFormatOnly = true},
    {.key = "send_rpn", .type1 = true, .type2 = true, .form = TForm::Flag, .parameter = RPN_MODE,
     .flag = kSendRpn,
     .slot = &TRS232Items::sendRpn, .newFormatOnly = true},
    {.key = "ack_nak", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = ACK_NAK_ON_RECEIVE},
    {.key = "low_latency", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = LOW_LATENCY},
    {.key = "at_local", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = ATCMD_LOCAL_ENABLE},
    {.key = "at_remote", .type1 = false, .type2 = true, .form = TForm::Flag, .parameter = ATCMD_REMOTE_ENABLE},
    {.key = "at_data_timeout", .type1 = false, .type2 = true, .form = TForm::Number, .parameter = ATCMD_DATA_TIMEOUT,
     .min = 1, .max = 9999, .backupMin = 1, .what = "milliseconds"},
};
// clang-format on

const TSettingInfo* Find(std::string_view key) {
    // Case-sensitive, in table order; Find ignores the type, and FindFor adds that check.
    for (const TSettingInfo& s : kSettings)
        if (key == s.key)
            return &s;
    return nullptr;
}

bool Has(const TSettingInfo& s, std::uint8_t type) {
    // A type other than 1 or 2 has no settings: it lists no key, reads none and refuses every
    // change.
    return type == kType1 ? s.type1 : type == kType2 && s.type2;
}

const TSettingInfo* FindFor(std::uint8_t type, std::string_view key) {
    const TSettingInfo* s = Find(key);
    return s && Has(*s, type) ? s : nullptr;
}

// A choice's item as the setting shows it: its name or its number; none for no item.
TSettingValue ItemValue(const TSettingInfo& s, int item) {
    // Counts whichever list the choice uses; an index below 0 or past the end reads as none, and
    // stop_bits item 1 reads as the number 2.
    const std::size_t count = s.names.empty() ? s.numbers.size() : s.names.size();
    if (item < 0 || static_cast<std::size_t>(item) >= count)
        return {};
    const auto at = static_cast<std::size_t>(item);
    return s.names.empty() ? TSettingValue::Of(s.numbers[at]) : TSettingValue::Of(std::string(s.names[at]));
}

// --- Reading ---------------------------------------------------------------------------------

TSettingValue ReadParameterSetting(const TAdapterConfig& c, const TSettingInfo& s) {
    // A parameter missing from the map, because the adapter never reported it or its reply failed,
    // reads as none.
    const auto it = c.parameters.find(*s.parameter);
    if (it == c.parameters.end())
        return {};
    const TParameterValue& p = it->second;
    switch (s.form) {
    case TForm::Name:
    case TForm::Pin:
        return TSettingValue::Of(UpToZero(p.bytes));
    case TForm::Address:
        // Only exactly six bytes make an address; any other length reads as none.
        return p.bytes.size() == 6 ? TSettingValue::Of(AddressText(BdAddrFromBytes(p.bytes.data())))
                                   : TSettingValue{};
    case TForm::Flag:
        return TSettingValue::Of(s.flag.read(p.number));
    case TForm::Number:
        // Masked here only: master_channel keeps the low 8 bits.
        return TSettingValue::Of(static_cast<std::int64_t>(p.number & s.mask));
    case TForm::Choice:
        return ItemValue(s, s.choice.item(p.number));
    }
    return {};
}

// Built anew from the stored bytes on every read and change, so the blocks stay the only state of
// a type 1 configuration.
TConfigRecord RecordOf(const TAdapterConfig& c) {
    // As the program takes them: the configuration block first, then the extended block.
    TConfigRecord record;
    record.StoreConfigBlock(c.block.data(), c.block.size());
    record.StoreConfigBlockExt(c.blockExt.data(), c.blockExt.size());
    return record;
}

// The RS232 dialog as the record fills it; the flow control whatever the firmware version.
TRS232Items ItemsOf(const TConfigRecord& record) {
    const TRS232Selection s = RS232SelectionFromRecord(record, UINT32_MAX);
    TRS232Items items;
    items.baudRateItem = s.baudRateItem;
    items.dataBitsItem = s.dataBitsItem;
    items.parityItem = s.parityItem;
    // Without a selection item, a nonzero record.flowControl gives item 0 ("hardware") and zero
    // gives item 1 ("none"), in kFlowItems' order.
    items.flowControlItem = s.flowControlItem.value_or(record.flowControl != 0 ? 0 : 1);
    // These fall back on the record's own fields when the selection leaves them empty.
    items.connectedToItem = s.connectedToItem.value_or(ConnectedToItemFromValue(record.connectedTo));
    items.ignoreRpn = s.ignoreRpn.value_or(record.ignoreRpn != 0);
    items.sendRpn = s.sendRpn.value_or(record.sendRpn != 0);
    return items;
}

// The main window's values, texts in UTF-8.
TMainSettings MainOf(const TConfigRecord& record) {
    // The name and PIN are replaced by their UTF-8 forms, since every setting text here is UTF-8.
    TMainSettings main = MainSettingsFromRecord(record);
    main.localName = record.LocalNameUtf8();
    main.pin = record.PinUtf8();
    return main;
}

TSettingValue ReadBlockSetting(const TAdapterConfig& c, const TSettingInfo& s) {
    const TConfigRecord record = RecordOf(c);
    // The RS232 dialog shows some from the extended block's new format on only.
    if (s.newFormatOnly && !UsesNewSerialFormat(record.extFormatNumber))
        return {};
    TBlockView view{MainOf(record), ItemsOf(record)};
    // A monostate slot belongs to a type 2 only row, which FindFor keeps away from type 1.
    return std::visit(
        [&]<class Slot>(Slot slot) -> TSettingValue {
            if constexpr (std::is_same_v<Slot, std::monostate>) {
                return {};
            } else {
                const auto& value = OwnerOf<typename TMemberOf<Slot>::Owner>(view).*slot;
                using T = std::remove_cvref_t<decltype(value)>;
                // Strings and bools go out as they are, addresses as text, RS232 items through
                // ItemValue; the PSM (uint16) and server channel (uint8) widen to int64.
                if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>)
                    return TSettingValue::Of(value);
                else if constexpr (std::is_same_v<T, BD_ADDR>)
                    return TSettingValue::Of(AddressText(value));
                else if constexpr (std::is_same_v<T, int>)
                    return ItemValue(s, value);
                else
                    return TSettingValue::Of(std::int64_t{value});
            }
        },
        s.slot);
}

// --- Changing --------------------------------------------------------------------------------

struct TParsed {
    // ParseValue fills only the member its form uses; an Address also goes in text, already in
    // AddressText's form.
    bool flag = false;
    std::int64_t number = 0;
    std::string text;
    int item = kNoItem;
};

// Sets the message and returns false, so a caller can end with return Fail(...).
bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// "one of a, b, c"; a choice of two numbers reads "1 or 2".
std::string ChoiceHint(const TSettingInfo& s) {
    // stop_bits gives "1 or 2", parity "one of none, odd, even", baud_rate "one of 1200, 2400, …";
    // max picks the list in use because the other is empty.
    if (s.names.empty() && s.numbers.size() == 2)
        return std::to_string(s.numbers[0]) + " or " + std::to_string(s.numbers[1]);
    std::string list;
    for (std::size_t i = 0; i < std::max(s.names.size(), s.numbers.size()); ++i)
        list += (i ? ", " : "") + (s.names.empty() ? std::to_string(s.numbers[i]) : std::string(s.names[i]));
    return "one of " + list;
}

// "ODD" gives parity item 1. "115200" gives baud item 8, "115201" gives kNoItem; number keeps the
// parsed value either way.
int ChoiceItem(const TSettingInfo& s, std::string_view text, std::int64_t& number) {
    if (!s.names.empty()) {
        const std::string t = Lower(text);
        const auto it = std::find(s.names.begin(), s.names.end(), t);
        return it == s.names.end() ? kNoItem : static_cast<int>(it - s.names.begin());
    }
    if (!ParseNumber(text, number))
        return kNoItem;
    const auto it = std::find(s.numbers.begin(), s.numbers.end(), number);
    return it == s.numbers.end() ? kNoItem : static_cast<int>(it - s.numbers.begin());
}

// Checks the text of a setting as the windows would and parses it.
bool ParseValue(const TSettingInfo& s, std::string_view text, TSettingOrigin origin, TParsed& out,
                std::string& error) {
    const std::string key(s.key);
    switch (s.form) {
    // The adapter's fields hold bytes: a text that does not fit whole is refused, never cut.
    case TForm::Name:
        // A name may be empty (min 0); only a text that is not UTF-8 or too long is refused.
        switch (LocalNameFit(text)) {
        case TAdapterTextFit::Fits:
        case TAdapterTextFit::Empty:
            break;
        case TAdapterTextFit::NotUtf8:
            return Fail(error, key + ": not UTF-8 text (or a zero byte in it); the adapter holds UTF-8");
        case TAdapterTextFit::TooLong:
            // Reports the text's size in bytes, which can exceed its count of letters.
            return Fail(error, key + ": at most " + std::to_string(s.max) +
                                   " bytes of UTF-8, this name has " + std::to_string(text.size()) +
                                   " (a letter beyond ASCII takes 2 to 4 bytes)");
        }
        out.text = std::string(text);
        return true;
    case TForm::Pin:
        // Never repeat the value, nor its length: it is a secret.
        switch (PinFit(text)) {
        case TAdapterTextFit::Fits:
            break;
        case TAdapterTextFit::NotUtf8:
            return Fail(error, key + ": not UTF-8 text (or a zero byte in it); the adapter holds UTF-8");
        case TAdapterTextFit::Empty:
            // An adapter may hold no PIN; its backup gives that back. A user sets a real one.
            if (origin == TSettingOrigin::Backup)
                break;
            // A user's empty PIN falls through and is refused with the same range message as a PIN
            // that is too long.
            [[fallthrough]];
        case TAdapterTextFit::TooLong:
            return Fail(error, key + ": " + std::to_string(s.min) + " to " + std::to_string(s.max) +
                                   " bytes of UTF-8 (a letter beyond ASCII takes 2 to 4 bytes)");
        }
        out.text = std::string(text);
        return true;
    case TForm::Address: {
        const auto address = ParseAddressText(text);
        if (!address)
            return Fail(error, key + ": six two-digit hexadecimal groups joined by \"-\", "
                                     "for instance 00-1A-7D-DA-71-13");
        // Keeps the address as AddressText writes it, so the change steps parse one form.
        out.text = AddressText(*address);
        return true;
    }
    case TForm::Number: {
        // The backup's lower end: master_channel "0" from a user is refused (min 1) but from a
        // backup accepted (backupMin 0).
        const std::int64_t low = origin == TSettingOrigin::Backup ? s.backupMin : s.min;
        if (!ParseNumber(text, out.number) || out.number < low || out.number > s.max)
            return Fail(error, key + ": " + s.what + " from " + std::to_string(s.min) + " to " +
                                   std::to_string(s.max));
        return true;
    }
    case TForm::Choice:
        // Assigns and tests in one step; the item is kept for ChangeParameter or ChangeBlocks.
        if ((out.item = ChoiceItem(s, text, out.number)) == kNoItem)
            return Fail(error, key + ": " + ChoiceHint(s));
        return true;
    case TForm::Flag:
        // Flags leave the switch and parse below.
        break;
    }
    if (!ParseBool(text, out.flag))
        return Fail(error, key + ": true or false");
    return true;
}

// Changes only a parameter the map already holds and never adds one; the whole TParameterValue is
// replaced.
bool ChangeParameter(TAdapterConfig& c, const TSettingInfo& s, const TParsed& v, std::string& error) {
    const auto it = c.parameters.find(*s.parameter);
    if (it == c.parameters.end())
        return Fail(error, std::string(s.key) + ": this adapter does not hold this setting");
    TParameterValue& p = it->second;
    switch (s.form) {
    case TForm::Name:
        // Text parameters keep their bytes and a number of 0; the name carries its terminator, the
        // PIN none.
        p = TParameterValue{0, NameBytes(v.text)};
        break;
    case TForm::Pin:
        p = TParameterValue{0, PinBytes(v.text)};
        break;
    case TForm::Address: {
        // Parses again the text ParseValue checked; its bytes go in BD_ADDR's order, so the last
        // group comes first.
        const BD_ADDR address = *ParseAddressText(v.text);
        p = TParameterValue{0, std::vector<std::uint8_t>(address.begin(), address.end())};
        break;
    }
    case TForm::Flag:
        // The number before goes in so that a shared parameter keeps its other boxes.
        p = TParameterValue{s.flag.write(p.number, v.flag), {}};
        break;
    case TForm::Number:
        p = TParameterValue{static_cast<std::uint32_t>(v.number), {}};
        break;
    case TForm::Choice:
        // The choice's number for the item ParseValue found.
        p = TParameterValue{s.choice.value(v.item), {}};
        break;
    }
    return true;
}

// A change of the blocks is what the program's Apply makes of the windows with that one value
// changed: PrepareConfigWrite builds both blocks.
bool ChangeBlocks(TAdapterConfig& c, const TSettingInfo& s, const TParsed& v, std::string& error) {
    // The record is parsed from the configuration's copy that ChangeSetting hands in; the stored
    // bytes change only at the end.
    TConfigRecord record = RecordOf(c);
    if (s.newFormatOnly && !UsesNewSerialFormat(record.extFormatNumber))
        return Fail(error, std::string(s.key) + ": this adapter's configuration format does not hold it");
    TBlockView view{MainOf(record), ItemsOf(record)};
    std::visit(
        [&]<class Slot>(Slot slot) {
            if constexpr (!std::is_same_v<Slot, std::monostate>) {
                auto& value = OwnerOf<typename TMemberOf<Slot>::Owner>(view).*slot;
                using T = std::remove_cvref_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>)
                    value = v.text;
                else if constexpr (std::is_same_v<T, bool>)
                    value = v.flag;
                else if constexpr (std::is_same_v<T, BD_ADDR>)
                    value = *ParseAddressText(v.text);
                else if constexpr (std::is_same_v<T, int>)
                    value = v.item;
                else
                    value = static_cast<T>(v.number);
            }
        },
        s.slot);
    const TMainSettings& main = view.main;
    // Builds both blocks from the record and the changed window values, the way the program's
    // Apply does.
    TConfigWrite write = PrepareConfigWrite(record, view.items, main);
    // PrepareConfigWrite takes the windows' local texts; the name and the PIN here are UTF-8 and
    // replace what it made of them, field by field.
    const std::vector<std::uint8_t> name = NameBytes(main.localName);
    // Zeroes the whole field first; at most size - 1 name bytes are copied, so its last byte stays
    // zero.
    record.localName.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), record.localName.size() - 1), record.localName.begin());
    const std::vector<std::uint8_t> pin = PinBytes(main.pin);
    // The PIN's bytes go in without a terminator and its length goes to pinLength.
    record.pin.fill(0);
    std::copy(pin.begin(), pin.end(), record.pin.begin());
    record.pinLength = static_cast<std::uint8_t>(pin.size());
    // Copies one field's bytes, at the same offset and size, from the freshly made record bytes
    // into the write's block.
    const auto takeField = [](auto& to, const auto& from, TBlockField field) {
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(field.offset), field.size,
                    to.begin() + static_cast<std::ptrdiff_t>(field.offset));
    };
    // Serialized after the name and PIN went into the record, so these bytes hold the UTF-8 forms.
    const auto block = record.ConfigBlockBytes();
    takeField(write.block, block, ConfigBlockField::kPin);
    takeField(write.block, block, ConfigBlockField::kLocalName);
    // The PIN length and PIN are taken only when PrepareConfigWrite made an extended block.
    if (write.extBlock) {
        const auto ext = record.ConfigBlockExtBytes();
        takeField(*write.extBlock, ext, ConfigBlockExtField::kPinLength);
        takeField(*write.extBlock, ext, ConfigBlockExtField::kPin);
    }
    c.block.assign(write.block.begin(), write.block.end());
    // Without an extended block in the write, the stored extended block stays as it was.
    if (write.extBlock)
        c.blockExt.assign(write.extBlock->begin(), write.extBlock->end());
    return true;
}

} // namespace

// None for an unknown key and for master_psm, the one row without a parameter.
std::optional<std::uint16_t> SettingParameter(std::string_view key) {
    const TSettingInfo* s = Find(key);
    return s ? s->parameter : std::nullopt;
}

// The user's range, never the backup's: master_channel gives 1 to 30 and local_name 0 to
// kLocalNameMaxTextBytes.
std::optional<TSettingLimits> SettingLimits(std::string_view key) {
    const TSettingInfo* s = Find(key);
    if (!s || (s->form != TForm::Number && s->form != TForm::Name && s->form != TForm::Pin))
        return std::nullopt;
    return TSettingLimits{s->min, s->max};
}

TSettingChoices SettingChoices(std::string_view key) {
    const TSettingInfo* s = Find(key);
    if (!s || s->form != TForm::Choice)
        return {};
    // The spans point into the static item arrays and stay valid for the program's whole run.
    return {s->numbers, s->names};
}

std::string TSettingValue::ToText() const {
    switch (kind) {
    case Bool:
        return flag ? "true" : "false";
    case Number:
        return std::to_string(number);
    case Text:
        return text;
    case None:
        break;
    }
    // None reads as "unknown", which is also what CompareConfigs prints for a missing value.
    return "unknown";
}

// In kSettings' order, filtered by Has.
std::vector<std::string> SettingKeys(std::uint8_t type) {
    std::vector<std::string> keys;
    for (const TSettingInfo& s : kSettings)
        if (Has(s, type))
            keys.emplace_back(s.key);
    return keys;
}

// Only the pin row has the Pin form.
bool IsSecretSetting(std::string_view key) {
    const TSettingInfo* s = Find(key);
    return s && s->form == TForm::Pin;
}

bool IsReadOnlySetting(std::uint8_t type, std::string_view key) {
    const TSettingInfo* s = Find(key);
    // Only on type 2, where data_bits is the one row marked readOnly2.
    return type == kType2 && s && s->readOnly2;
}

TSettingValue ReadSetting(const TAdapterConfig& config, std::string_view key) {
    // An unknown key, or one not listed for this type, reads as none.
    const TSettingInfo* s = FindFor(config.type, key);
    if (!s)
        return {};
    return config.type == kType1 ? ReadBlockSetting(config, *s) : ReadParameterSetting(config, *s);
}

std::vector<TSetting> ReadSettings(const TAdapterConfig& config) {
    std::vector<TSetting> settings;
    for (const std::string& key : SettingKeys(config.type))
        settings.push_back({key, ReadSetting(config, key)});
    return settings;
}

// Type 2 only: a key reads as none when its parameter is missing or its value does not map, such
// as an address that is not six bytes or a number with no item.
std::vector<std::string> UnknownSettings(const TAdapterConfig& config) {
    std::vector<std::string> keys;
    if (config.type != kType2)
        return keys;
    for (const TSetting& setting : ReadSettings(config))
        if (setting.value.kind == TSettingValue::None)
            keys.push_back(setting.key);
    return keys;
}

bool ChangeSetting(TAdapterConfig& config, std::string_view key, std::string_view text, std::string& error,
                   TSettingOrigin origin) {
    const TSettingInfo* s = FindFor(config.type, key);
    // Covers keys not in the table and keys the other type has, such as scannable on type 1.
    if (!s)
        return Fail(error, "unknown setting \"" + std::string(key) + "\" for a type " +
                               std::to_string(config.type) + " adapter");
    // A backup passes this check, so the value it holds goes back out.
    if (origin == TSettingOrigin::User && IsReadOnlySetting(config.type, key))
        return Fail(error, std::string(key) + ": this adapter reports it but takes no change");
    TParsed value;
    if (!ParseValue(*s, text, origin, value, error))
        return false;
    // Works on a copy: when the change step fails, config stays as it was.
    TAdapterConfig changed = config;
    if (!(config.type == kType1 ? ChangeBlocks(changed, *s, value, error)
                                : ChangeParameter(changed, *s, value, error)))
        return false;
    config = std::move(changed);
    return true;
}

bool WritesExtendedBlock(const TAdapterConfig& config) {
    // Parses the blocks to read their format number.
    return config.type == kType1 && UsesNewSerialFormat(RecordOf(config).extFormatNumber);
}

std::vector<TDifference> CompareConfigs(const TAdapterConfig& expected, const TAdapterConfig& found) {
    std::vector<TDifference> differences;
    // With different types no setting compares, so the type alone is reported.
    if (expected.type != found.type) {
        differences.push_back({"type", std::to_string(expected.type), std::to_string(found.type), false});
        return differences;
    }
    for (const std::string& key : SettingKeys(expected.type)) {
        if (IsReadOnlySetting(expected.type, key))
            continue;
        const TSettingValue want = ReadSetting(expected, key);
        const TSettingValue got = ReadSetting(found, key);
        // A setting the expected configuration reads as none is skipped, so an expected gap never
        // counts as a difference; the secret mark lets callers hide the PIN.
        if (want.kind != TSettingValue::None && !(want == got))
            differences.push_back({key, want.ToText(), got.ToText(), IsSecretSetting(key)});
    }
    if (expected.type != kType1)
        return differences;
    // Reports every differing byte by name and index; a byte only one side has shows as "none", so
    // a block of 60 bytes against 64 reports bytes 60 to 63.
    auto compareBlock = [&](const char* name, const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b, std::size_t secretFrom,
                            std::size_t secretEnd) {
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const int x = i < a.size() ? a[i] : -1;
            const int y = i < b.size() ? b[i] : -1;
            if (x == y)
                continue;
            // "0x%02X" needs four characters and the terminator, within the eight.
            char want[8] = "none";
            char got[8] = "none";
            if (x >= 0)
                std::snprintf(want, sizeof want, "0x%02X", static_cast<unsigned>(x));
            if (y >= 0)
                std::snprintf(got, sizeof got, "0x%02X", static_cast<unsigned>(y));
            differences.push_back(
                {std::string(name) + " " + std::to_string(i), want, got, i >= secretFrom && i < secretEnd});
        }
    };
    // Bytes inside the PIN field are marked secret.
    compareBlock("block", expected.block, found.block, ConfigBlockField::kPin.offset,
                 ConfigBlockField::kPin.end());
    // The extended block is compared only when the expected configuration writes one; its secret
    // range runs from the PIN length's offset to the PIN's end.
    if (WritesExtendedBlock(expected))
        compareBlock("block_ext", expected.blockExt, found.blockExt, ConfigBlockExtField::kPinLength.offset,
                     ConfigBlockExtField::kPin.end());
    return differences;
}

std::string AddressText(const BD_ADDR& address) {
    return BdAddrToText(address);
}

std::optional<BD_ADDR> ParseAddressText(std::string_view text) {
    // Six groups of two hex digits with five dashes between them make 17 characters.
    if (text.size() != 17)
        return std::nullopt;
    BD_ADDR address{};
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        // Checks the dash before each group after the first, at positions 2, 5, 8, 11 and 14.
        if (group > 0 && text[at - 1] != '-')
            return std::nullopt;
        unsigned value = 0;
        // Exactly two hex digits in either case; a sign or a single digit fails.
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
        if (ec != std::errc() || end != text.data() + at + 2)
            return std::nullopt;
        // Groups fill from the end: "00-1A-7D-DA-71-13" puts 0x00 at index 5 and 0x13 at index 0.
        address[5 - group] = static_cast<std::uint8_t>(value);
    }
    return address;
}

std::string VersionText(std::uint32_t version) {
    // The top three bytes as a dotted version, the lowest byte unused: 0x01020304 gives "1.2.3".
    return std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFF) + "." +
           std::to_string(version >> 8 & 0xFF);
}

void StoreParameterReply(const TParameterReply& reply, std::map<std::uint16_t, TParameterValue>& parameters) {
    // A reply that is not valid changes nothing.
    if (!reply.valid)
        return;
    // A failed reply removes the parameter, so its setting then reads as none and refuses changes.
    if (!reply.Succeeded()) {
        parameters.erase(reply.id);
        return;
    }
    // May be null for an id the table does not know; such a reply is stored as a number.
    const TParameterInfo* info = FindParameter(reply.id);
    if (reply.id == REMOTE_BD_ADDR) {
        // Only a six-byte text is an address; the program ignores anything else.
        if (const std::optional<BD_ADDR> address = reply.RemoteAddress())
            parameters[reply.id] =
                TParameterValue{0, std::vector<std::uint8_t>(address->begin(), address->end())};
    } else if (info && info->form == TParameterForm::Text) {
        // A text parameter is stored only from a text reply; any other reply leaves the entry as
        // it was.
        if (reply.valueKind == TParameterReply::Text)
            parameters[reply.id] =
                TParameterValue{0, std::vector<std::uint8_t>(reply.text.begin(), reply.text.end())};
    } else {
        // Numbers keep no bytes.
        parameters[reply.id] = TParameterValue{reply.value, {}};
    }
}
