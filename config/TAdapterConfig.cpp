/*
 * Reads and changes an adapter's configuration by setting key, for two layouts: type 1 keeps a
 * configuration block and an extended block, type 2 a map of numbered parameters. kKeys names each
 * key once, with the types that hold it. Reads go through ReadBlockSetting or ReadParameterSetting
 * and give None where no value can be made. ChangeSetting parses the text as the windows would and
 * applies it to a copy, which replaces the configuration only when the change succeeds.
 * CompareConfigs compares the key values and, for type 1, every block byte, and marks the PIN's
 * bytes as secret.
 */
#include "config/TAdapterConfig.h"

#include "config/ConfigBlock.h"
#include "config/ConfigBlockLayout.h"
#include "protocol/LocalCharset.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Any other type holds no key: HasKey is false for it, so every read gives None and every change
// fails.
constexpr std::uint8_t kType1 = 1;
constexpr std::uint8_t kType2 = 2;

// The windows' limits: the AT dialog's timeout 1 to 9999 ms, an RFCOMM server channel is 1 to 30.
constexpr std::int64_t kTimeoutMin = 1;
constexpr std::int64_t kTimeoutMax = 9999;
constexpr std::int64_t kChannelMin = 1;
constexpr std::int64_t kChannelMax = 30;

// CBBaudRate's items.
constexpr std::array<std::int64_t, kBaudRateItemCount> kBaudRates = {1200,  2400,  4800,  7200,   9600,
                                                                     19200, 38400, 57600, 115200, 230400};
// An item is its position here, parity none 0, odd 1, even 2; ItemOf matches without regard to
// case.
constexpr const char* kParityItems[] = {"none", "odd", "even"};
constexpr const char* kFlowItems[] = {"hardware", "none"};
constexpr const char* kConnectedToItems[] = {"auto", "modem", "pc"};

// Whether a key exists for type 1 and for type 2; kKeys also gives the order in which SettingKeys
// lists them.
struct TKey {
    const char* key;
    bool type1;
    bool type2;
};

// One order for both types: the main window's values, then the RS232 and AT dialogs'.
constexpr TKey kKeys[] = {
    {"local_name", true, true},
    {"pin", true, true},
    {"master_mode", true, true},
    {"master_address", true, true},
    {"master_psm", true, false},
    {"master_channel", true, true},
    {"enforce_authentication", true, true},
    {"enforce_encryption", true, true},
    {"scannable", false, true},
    {"pageable", false, true},
    {"pairable", false, true},
    {"connect_on_dtr", false, true},
    {"reconnect", false, true},
    {"disconnect_on_dtr_drop", false, true},
    {"config_disable", false, true},
    {"connected_to", true, true},
    {"baud_rate", true, true},
    {"parity", true, true},
    {"stop_bits", false, true},
    {"data_bits", true, true},
    {"flow_control", true, true},
    {"ignore_rpn", true, true},
    {"send_rpn", true, true},
    {"ack_nak", false, true},
    {"low_latency", false, true},
    {"at_local", false, true},
    {"at_remote", false, true},
    {"at_data_timeout", false, true},
};

// The first entry with a matching name decides: "master_psm" is true for type 1 and false for type
// 2, and an unknown key is false for every type.
bool HasKey(std::uint8_t type, std::string_view key) {
    for (const TKey& k : kKeys)
        if (key == k.key)
            return type == kType1 ? k.type1 : type == kType2 && k.type2;
    return false;
}

// This configuration's texts are UTF-8 already, as the adapter holds them. They go back as they
// are (ParseValue refused what does not fit, so nothing is cut here); sending them through the
// local character set would take each UTF-8 byte for a local character and encode it twice.
std::vector<std::uint8_t> Utf8Cut(const std::string& utf8, std::size_t capacity) {
    // The buffer is one byte longer than capacity to leave room for a terminating zero; the length
    // is counted up to the first zero, so the result never includes it.
    std::vector<char> buffer(capacity + 1, '\0');
    CopyUtf8(utf8.c_str(), buffer.data(), buffer.size());
    const std::size_t length = std::char_traits<char>::length(buffer.data());
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

std::vector<std::uint8_t> NameBytes(const std::string& utf8) {
    // At most kLocalNameMaxBytes - 1 text bytes plus the zero appended next, so the stored name
    // always ends in a zero.
    std::vector<std::uint8_t> name = Utf8Cut(utf8, kLocalNameMaxBytes - 1);
    name.push_back(0);
    return name;
}

std::vector<std::uint8_t> PinBytes(const std::string& utf8) {
    // The PIN gets no terminator; ChangeBlocks stores its length separately in pinLength.
    return Utf8Cut(utf8, kPinMaxBytes);
}

std::string UpToZero(const std::vector<std::uint8_t>& bytes) {
    // The text ends at the first zero byte; with no zero the whole vector is taken.
    const auto zero = std::find(bytes.begin(), bytes.end(), 0);
    return std::string(bytes.begin(), zero);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // Each char goes through unsigned char before std::tolower, which is undefined for negative
    // values other than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Accepts only these words, in any case; anything else, including "" or " true", fails and leaves
// value untouched.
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

bool ParseNumber(std::string_view text, std::int64_t& value) {
    if (text.empty())
        return false;
    // Decimal only: a leading '-' is taken but '+' or a space is not. The whole text must be used,
    // so "12a" fails, and a number beyond int64 fails with result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

template <std::size_t N> int ItemOf(const char* const (&items)[N], std::string_view text) {
    const std::string t = Lower(text);
    for (std::size_t i = 0; i < N; ++i)
        if (t == items[i])
            return static_cast<int>(i);
    // kNoItem when no item matches, which callers treat as a refused value.
    return kNoItem;
}

template <std::size_t N> std::string ItemList(const char* const (&items)[N]) {
    std::string list;
    for (std::size_t i = 0; i < N; ++i)
        list += (i ? ", " : "") + std::string(items[i]);
    return list;
}

template <std::size_t N> TSettingValue ItemValue(const char* const (&items)[N], int item) {
    // An item outside the list, kNoItem included, reads as None instead of indexing past the
    // array.
    if (item < 0 || static_cast<std::size_t>(item) >= N)
        return {};
    return TSettingValue::Of(std::string(items[item]));
}

int BaudItemOf(std::int64_t rate) {
    // Only an exact rate matches: 115200 gives item 8, while 115201 gives kNoItem.
    const auto it = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
    return it == kBaudRates.end() ? kNoItem : static_cast<int>(it - kBaudRates.begin());
}

TSettingValue BaudValue(int item) {
    if (item < 0 || item >= kBaudRateItemCount)
        return {};
    return TSettingValue::Of(kBaudRates[static_cast<std::size_t>(item)]);
}

// --- Type 2: numbered parameters -----------------------------------------------------------

std::optional<std::uint32_t> Number(const TAdapterConfig& c, std::uint16_t id) {
    // A parameter the adapter never answered, or answered with a failure (StoreParameterReply
    // erases it), reads as none.
    const auto it = c.parameters.find(id);
    if (it == c.parameters.end())
        return std::nullopt;
    return it->second.number;
}

const std::vector<std::uint8_t>* Bytes(const TAdapterConfig& c, std::uint16_t id) {
    const auto it = c.parameters.find(id);
    // The pointer points into the map and is only good until the map changes.
    return it == c.parameters.end() ? nullptr : &it->second.bytes;
}

// An absent parameter gives None, so the key is then listed by UnknownSettings.
TSettingValue FlagOf(std::optional<std::uint32_t> value, bool (*pick)(std::uint32_t)) {
    return value ? TSettingValue::Of(pick(*value)) : TSettingValue{};
}

TSettingValue ReadParameterSetting(const TAdapterConfig& c, std::string_view key) {
    if (key == "local_name" || key == "pin") {
        // The name is stored with its terminating zero and the PIN without one; both read back up
        // to the first zero.
        const auto* bytes = Bytes(c, key == "pin" ? PIN : LOCAL_NAME);
        return bytes ? TSettingValue::Of(UpToZero(*bytes)) : TSettingValue{};
    }
    if (key == "master_address") {
        // A value of any other length than six bytes is not taken as an address and reads as None.
        const auto* bytes = Bytes(c, REMOTE_BD_ADDR);
        if (!bytes || bytes->size() != 6)
            return {};
        return TSettingValue::Of(AddressText(BdAddrFromBytes(bytes->data())));
    }
    if (key == "master_channel") {
        const auto v = Number(c, REMOTE_SCN);
        // Only the low byte counts: a stored 0x105 reads as channel 5.
        return v ? TSettingValue::Of(static_cast<std::int64_t>(*v & 0xFF)) : TSettingValue{};
    }
    if (key == "master_mode")
        return FlagOf(Number(c, MASTER_MODE), [](std::uint32_t v) { return v != 0; });
    // The five security keys all decode this one number, so a missing SECURITY_MODE makes all five
    // None.
    const auto security = Number(c, SECURITY_MODE);
    if (key == "enforce_authentication")
        return FlagOf(security, [](std::uint32_t v) { return SecurityControlsFrom(v).authentication; });
    if (key == "enforce_encryption")
        return FlagOf(security, [](std::uint32_t v) { return SecurityControlsFrom(v).encryption; });
    if (key == "scannable")
        return FlagOf(security, [](std::uint32_t v) { return SecurityControlsFrom(v).scannable; });
    if (key == "pageable")
        return FlagOf(security, [](std::uint32_t v) { return SecurityControlsFrom(v).pageable; });
    if (key == "pairable")
        return FlagOf(security, [](std::uint32_t v) { return SecurityControlsFrom(v).pairable; });
    if (key == "connect_on_dtr")
        return FlagOf(Number(c, CONNECT_REASON),
                      [](std::uint32_t v) { return ConnectReasonControlsFrom(v).connectOnDtr; });
    if (key == "reconnect")
        return FlagOf(Number(c, CONNECT_REASON),
                      [](std::uint32_t v) { return ConnectReasonControlsFrom(v).reconnect; });
    if (key == "disconnect_on_dtr_drop")
        return FlagOf(Number(c, DISCONNECT_REASON_MASTER), [](std::uint32_t v) { return v != 0; });
    if (key == "config_disable")
        return FlagOf(Number(c, CONFIG_DISABLE), [](std::uint32_t v) { return v != 0; });
    if (key == "ignore_rpn")
        return FlagOf(Number(c, RPN_MODE), [](std::uint32_t v) { return RpnControlsFrom(v).ignoreRpn; });
    if (key == "send_rpn")
        return FlagOf(Number(c, RPN_MODE), [](std::uint32_t v) { return RpnControlsFrom(v).sendRpn; });
    if (key == "ack_nak")
        return FlagOf(Number(c, ACK_NAK_ON_RECEIVE), [](std::uint32_t v) { return v != 0; });
    if (key == "low_latency")
        return FlagOf(Number(c, LOW_LATENCY), [](std::uint32_t v) { return v != 0; });
    if (key == "at_local")
        return FlagOf(Number(c, ATCMD_LOCAL_ENABLE), [](std::uint32_t v) { return v != 0; });
    if (key == "at_remote")
        return FlagOf(Number(c, ATCMD_REMOTE_ENABLE), [](std::uint32_t v) { return v != 0; });
    if (key == "at_data_timeout") {
        const auto v = Number(c, ATCMD_DATA_TIMEOUT);
        return v ? TSettingValue::Of(static_cast<std::int64_t>(*v)) : TSettingValue{};
    }
    if (key == "connected_to") {
        const auto v = Number(c, RS232_MODE);
        return v ? ItemValue(kConnectedToItems, ConnectedToItemFromValue(*v)) : TSettingValue{};
    }
    if (key == "baud_rate") {
        const auto v = Number(c, RS232_BAUD_RATE);
        return v ? BaudValue(BaudRateItemFromCode(*v)) : TSettingValue{};
    }
    if (key == "parity") {
        const auto v = Number(c, RS232_PARITY);
        return v ? ItemValue(kParityItems, ParityItemFromValue(*v)) : TSettingValue{};
    }
    if (key == "stop_bits") {
        const auto v = Number(c, RS232_STOP_BITS);
        // Stop-bit item 1 reads as 2 stop bits; any other item reads as 1.
        return v ? TSettingValue::Of(std::int64_t{StopBitsItemFromValue(*v) == 1 ? 2 : 1}) : TSettingValue{};
    }
    if (key == "data_bits") {
        const auto v = Number(c, RS232_DATA_BITS);
        // Data-bit item 0 reads as 7 bits; any other item reads as 8.
        return v ? TSettingValue::Of(std::int64_t{DataBitsItemFromValue(*v) == 0 ? 7 : 8}) : TSettingValue{};
    }
    if (key == "flow_control") {
        const auto v = Number(c, RS232_FLOW_CTRL);
        return v ? ItemValue(kFlowItems, FlowControlItemFromValue(*v)) : TSettingValue{};
    }
    // A key with no branch here, master_psm for instance, reads as None.
    return {};
}

// --- Type 1: configuration blocks -----------------------------------------------------------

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
    // Where the selection leaves a field empty, the record decides: flowControl nonzero gives item
    // 0 "hardware", zero gives item 1 "none".
    items.flowControlItem = s.flowControlItem.value_or(record.flowControl != 0 ? 0 : 1);
    items.connectedToItem = s.connectedToItem.value_or(ConnectedToItemFromValue(record.connectedTo));
    items.ignoreRpn = s.ignoreRpn.value_or(record.ignoreRpn != 0);
    items.sendRpn = s.sendRpn.value_or(record.sendRpn != 0);
    return items;
}

// The main window's values, texts in UTF-8.
TMainSettings MainOf(const TConfigRecord& record) {
    TMainSettings main = MainSettingsFromRecord(record);
    // The record's texts replace whatever MainSettingsFromRecord put in these two fields.
    main.localName = record.LocalNameUtf8();
    main.pin = record.PinUtf8();
    return main;
}

TSettingValue ReadBlockSetting(const TAdapterConfig& c, std::string_view key) {
    // The record, main values and items are rebuilt on every call, so ReadSettings rebuilds them
    // once per key.
    const TConfigRecord record = RecordOf(c);
    const TMainSettings main = MainOf(record);
    const TRS232Items items = ItemsOf(record);
    // Only with this format can connected_to, ignore_rpn and send_rpn be read; before it they read
    // as None.
    const bool extended = UsesNewSerialFormat(record.extFormatNumber);
    if (key == "local_name")
        return TSettingValue::Of(main.localName);
    if (key == "pin")
        return TSettingValue::Of(main.pin);
    if (key == "master_mode")
        return TSettingValue::Of(main.masterMode);
    if (key == "master_address")
        return TSettingValue::Of(AddressText(main.target.address));
    if (key == "master_psm")
        return TSettingValue::Of(std::int64_t{main.target.psm});
    if (key == "master_channel")
        return TSettingValue::Of(std::int64_t{main.target.serverChannel});
    if (key == "enforce_authentication")
        return TSettingValue::Of(main.enforceAuthentication);
    if (key == "enforce_encryption")
        return TSettingValue::Of(main.enforceEncryption);
    if (key == "baud_rate")
        return BaudValue(items.baudRateItem);
    if (key == "parity")
        return ItemValue(kParityItems, items.parityItem);
    if (key == "data_bits")
        return items.dataBitsItem == kNoItem
                   ? TSettingValue{}
                   : TSettingValue::Of(std::int64_t{items.dataBitsItem == 0 ? 7 : 8});
    if (key == "flow_control")
        return ItemValue(kFlowItems, items.flowControlItem);
    // The RS232 dialog shows these from the extended block's new format on only.
    if (!extended)
        return {};
    if (key == "connected_to")
        return ItemValue(kConnectedToItems, items.connectedToItem);
    if (key == "ignore_rpn")
        return TSettingValue::Of(items.ignoreRpn);
    if (key == "send_rpn")
        return TSettingValue::Of(items.sendRpn);
    return {};
}

// --- Changing --------------------------------------------------------------------------------

struct TParsed {
    // Only the field that matters for the key is filled; the others keep these defaults.
    bool flag = false;
    std::int64_t number = 0;
    std::string text;
    int item = kNoItem;
};

enum class TValueForm { Flag, Number, Text, Address, Choice };

// Always false, so a caller can return it directly as its own failure.
bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Checks the text of key as the windows would and parses it.
bool ParseValue(std::string_view key, std::string_view text, TSettingOrigin origin, TParsed& out,
                std::string& error) {
    const std::string k(key);
    // The adapter's fields hold bytes: a text that does not fit whole is refused, never cut.
    if (key == "local_name") {
        // An empty name is accepted; NameBytes then stores just the terminating zero.
        switch (LocalNameFit(text)) {
        case TAdapterTextFit::Fits:
        case TAdapterTextFit::Empty:
            break;
        case TAdapterTextFit::NotUtf8:
            return Fail(error, "local_name: not UTF-8 text (or a zero byte in it); the adapter holds UTF-8");
        case TAdapterTextFit::TooLong:
            return Fail(error, "local_name: at most " + std::to_string(kLocalNameMaxTextBytes) +
                                   " bytes of UTF-8, this name has " + std::to_string(text.size()) +
                                   " (a letter beyond ASCII takes 2 to 4 bytes)");
        }
        // Kept as given; the bytes are made only when the change is applied.
        out.text = std::string(text);
        return true;
    }
    if (key == "pin") {
        // Never repeat the value, nor its length: it is a secret.
        switch (PinFit(text)) {
        case TAdapterTextFit::Fits:
            break;
        case TAdapterTextFit::NotUtf8:
            return Fail(error, "pin: not UTF-8 text (or a zero byte in it); the adapter holds UTF-8");
        case TAdapterTextFit::Empty:
            // An adapter may hold no PIN; its backup gives that back. A user sets a real one.
            if (origin == TSettingOrigin::Backup)
                break;
            // Falls through, so a user's empty PIN gets the same message as a too long one and
            // never reveals which of the two it was.
            [[fallthrough]];
        case TAdapterTextFit::TooLong:
            return Fail(error, "pin: 1 to " + std::to_string(kPinMaxBytes) +
                                   " bytes of UTF-8 (a letter beyond ASCII takes 2 to 4 bytes)");
        }
        out.text = std::string(text);
        return true;
    }
    if (key == "master_address") {
        const auto address = ParseAddressText(text);
        if (!address)
            return Fail(error, "master_address: six two-digit hexadecimal groups joined by \"-\", "
                               "for instance 00-1A-7D-DA-71-13");
        // Stored in AddressText's form, so an equal address always compares as the same text.
        out.text = AddressText(*address);
        return true;
    }
    if (key == "master_channel") {
        // A backup may hold channel 0; a user's value has to lie between 1 and 30, so "0" is
        // refused for the user only.
        const std::int64_t low = origin == TSettingOrigin::Backup ? 0 : kChannelMin;
        if (!ParseNumber(text, out.number) || out.number < low || out.number > kChannelMax)
            return Fail(error, "master_channel: a server channel from 1 to 30");
        return true;
    }
    if (key == "master_psm") {
        if (!ParseNumber(text, out.number) || out.number < 0 || out.number > 0xFFFF)
            return Fail(error, "master_psm: a number from 0 to 65535");
        return true;
    }
    if (key == "at_data_timeout") {
        if (!ParseNumber(text, out.number) || out.number < kTimeoutMin || out.number > kTimeoutMax)
            return Fail(error, "at_data_timeout: milliseconds from 1 to 9999");
        return true;
    }
    if (key == "baud_rate") {
        // The item is assigned inside the condition: "9600" gives item 4, "9601" gives kNoItem and
        // the error.
        if (!ParseNumber(text, out.number) || (out.item = BaudItemOf(out.number)) == kNoItem)
            return Fail(error, "baud_rate: one of 1200, 2400, 4800, 7200, 9600, 19200, 38400, 57600, 115200, "
                               "230400");
        return true;
    }
    if (key == "stop_bits") {
        if (!ParseNumber(text, out.number) || (out.number != 1 && out.number != 2))
            return Fail(error, "stop_bits: 1 or 2");
        // The item is the window's list position: 1 stop bit is item 0, 2 is item 1.
        out.item = out.number == 2 ? 1 : 0;
        return true;
    }
    if (key == "data_bits") {
        if (!ParseNumber(text, out.number) || (out.number != 7 && out.number != 8))
            return Fail(error, "data_bits: 7 or 8");
        // 7 bits is item 0, 8 bits item 1, matching the reading in ReadParameterSetting.
        out.item = out.number == 7 ? 0 : 1;
        return true;
    }
    if (key == "parity") {
        if ((out.item = ItemOf(kParityItems, text)) == kNoItem)
            return Fail(error, "parity: one of " + ItemList(kParityItems));
        return true;
    }
    if (key == "flow_control") {
        if ((out.item = ItemOf(kFlowItems, text)) == kNoItem)
            return Fail(error, "flow_control: one of " + ItemList(kFlowItems));
        return true;
    }
    if (key == "connected_to") {
        if ((out.item = ItemOf(kConnectedToItems, text)) == kNoItem)
            return Fail(error, "connected_to: one of " + ItemList(kConnectedToItems));
        return true;
    }
    // Every key that reaches this line is a flag. An unknown key never gets here, because
    // ChangeSetting checks HasKey first.
    if (!ParseBool(text, out.flag))
        return Fail(error, k + ": true or false");
    return true;
}

TParameterValue NumberValue(std::uint32_t number) {
    return TParameterValue{number, {}};
}

bool ChangeParameter(TAdapterConfig& c, std::string_view key, const TParsed& v, std::string& error) {
    auto& p = c.parameters;
    // A parameter can only be replaced, never added: one the adapter did not report fails with
    // this message.
    auto need = [&](std::uint16_t id) {
        if (p.count(id))
            return true;
        error = std::string(key) + ": this adapter does not hold this setting";
        return false;
    };
    // The whole value is replaced, so any bytes held before are dropped.
    auto set = [&](std::uint16_t id, std::uint32_t number) {
        if (!need(id))
            return false;
        p[id] = NumberValue(number);
        return true;
    };
    if (key == "local_name")
        return need(LOCAL_NAME) && (p[LOCAL_NAME] = TParameterValue{0, NameBytes(v.text)}, true);
    if (key == "pin")
        return need(PIN) && (p[PIN] = TParameterValue{0, PinBytes(v.text)}, true);
    if (key == "master_address") {
        // ParseValue already accepted and normalised this text, so this parse succeeds.
        const BD_ADDR address = *ParseAddressText(v.text);
        return need(REMOTE_BD_ADDR) &&
               (p[REMOTE_BD_ADDR] =
                    TParameterValue{0, std::vector<std::uint8_t>(address.begin(), address.end())},
                true);
    }
    if (key == "master_channel")
        return set(REMOTE_SCN, static_cast<std::uint32_t>(v.number));
    if (key == "master_mode")
        return set(MASTER_MODE, v.flag ? 1 : 0);
    if (key == "enforce_authentication" || key == "enforce_encryption" || key == "scannable" ||
        key == "pageable" || key == "pairable") {
        if (!need(SECURITY_MODE))
            return false;
        // The current number is decoded, one flag is changed and the number is encoded again, so
        // the other four security keys keep their values.
        TSecurityControls s = SecurityControlsFrom(p[SECURITY_MODE].number);
        (key == "enforce_authentication" ? s.authentication
         : key == "enforce_encryption"   ? s.encryption
         : key == "scannable"            ? s.scannable
         : key == "pageable"             ? s.pageable
                                         : s.pairable) = v.flag;
        return set(SECURITY_MODE, SecurityModeFrom(s));
    }
    if (key == "connect_on_dtr" || key == "reconnect") {
        if (!need(CONNECT_REASON))
            return false;
        // The same read, change and encode as for security, so the other connect flag is kept.
        TConnectReasonControls r = ConnectReasonControlsFrom(p[CONNECT_REASON].number);
        (key == "connect_on_dtr" ? r.connectOnDtr : r.reconnect) = v.flag;
        return set(CONNECT_REASON, ConnectReasonFrom(r.connectOnDtr, r.reconnect));
    }
    if (key == "ignore_rpn" || key == "send_rpn") {
        if (!need(RPN_MODE))
            return false;
        TRpnControls r = RpnControlsFrom(p[RPN_MODE].number);
        (key == "ignore_rpn" ? r.ignoreRpn : r.sendRpn) = v.flag;
        return set(RPN_MODE, RpnModeFrom(r.ignoreRpn, r.sendRpn));
    }
    if (key == "disconnect_on_dtr_drop")
        return set(DISCONNECT_REASON_MASTER, v.flag ? 1 : 0);
    if (key == "config_disable")
        return set(CONFIG_DISABLE, v.flag ? 1 : 0);
    if (key == "ack_nak")
        return set(ACK_NAK_ON_RECEIVE, v.flag ? 1 : 0);
    if (key == "low_latency")
        return set(LOW_LATENCY, v.flag ? 1 : 0);
    if (key == "at_local")
        return set(ATCMD_LOCAL_ENABLE, v.flag ? 1 : 0);
    if (key == "at_remote")
        return set(ATCMD_REMOTE_ENABLE, v.flag ? 1 : 0);
    if (key == "at_data_timeout")
        return set(ATCMD_DATA_TIMEOUT, static_cast<std::uint32_t>(v.number));
    if (key == "connected_to")
        return set(RS232_MODE, ConnectedToValueFromItem(v.item));
    if (key == "baud_rate")
        return set(RS232_BAUD_RATE, *BaudRateCodeFromItem(v.item));
    if (key == "parity")
        return set(RS232_PARITY, ParityValueFromItem(v.item));
    if (key == "stop_bits")
        return set(RS232_STOP_BITS, StopBitsValueFromItem(v.item));
    if (key == "flow_control")
        return set(RS232_FLOW_CTRL, FlowControlValueFromItem(v.item));
    if (key == "data_bits") // from a backup only: the adapter reports it, nobody writes it
        return set(RS232_DATA_BITS, v.item == 0 ? 2 : 3);
    return Fail(error, std::string(key) + ": cannot be changed on this adapter");
}

// A change of the blocks is what the program's Apply makes of the windows with that one value
// changed: PrepareConfigWrite builds both blocks.
bool ChangeBlocks(TAdapterConfig& c, std::string_view key, const TParsed& v, std::string& error) {
    // Rebuilt from the stored blocks, so the change starts from what the adapter holds.
    TConfigRecord record = RecordOf(c);
    TMainSettings main = MainOf(record);
    TRS232Items items = ItemsOf(record);
    const bool extended = UsesNewSerialFormat(record.extFormatNumber);
    if (key == "local_name")
        main.localName = v.text;
    else if (key == "pin")
        main.pin = v.text;
    else if (key == "master_mode")
        main.masterMode = v.flag;
    else if (key == "master_address")
        main.target.address = *ParseAddressText(v.text);
    else if (key == "master_psm")
        main.target.psm = static_cast<std::uint16_t>(v.number);
    else if (key == "master_channel")
        main.target.serverChannel = static_cast<std::uint8_t>(v.number);
    else if (key == "enforce_authentication")
        main.enforceAuthentication = v.flag;
    else if (key == "enforce_encryption")
        main.enforceEncryption = v.flag;
    else if (key == "baud_rate")
        items.baudRateItem = v.item;
    else if (key == "parity")
        items.parityItem = v.item;
    else if (key == "data_bits")
        items.dataBitsItem = v.item;
    else if (key == "flow_control")
        items.flowControlItem = v.item;
    else if (!extended)
        return Fail(error, std::string(key) + ": this adapter's configuration format does not hold it");
    else if (key == "connected_to")
        items.connectedToItem = v.item;
    else if (key == "ignore_rpn")
        items.ignoreRpn = v.flag;
    else if (key == "send_rpn")
        items.sendRpn = v.flag;
    TConfigWrite write = PrepareConfigWrite(record, items, main);
    // PrepareConfigWrite takes the windows' local texts; the name and the PIN here are UTF-8 and
    // replace what it made of them, field by field.
    const std::vector<std::uint8_t> name = NameBytes(main.localName);
    // The name field is cleared first, and at most its size minus one byte is copied, so a zero
    // always stays at the end.
    record.localName.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), record.localName.size() - 1), record.localName.begin());
    const std::vector<std::uint8_t> pin = PinBytes(main.pin);
    // Cleared so that a shorter PIN leaves no bytes of the old one; pinLength holds the count of
    // bytes actually used.
    record.pin.fill(0);
    std::copy(pin.begin(), pin.end(), record.pin.begin());
    record.pinLength = static_cast<std::uint8_t>(pin.size());
    // Copies field.size bytes at field.offset from the rebuilt record into the block about to be
    // written, and leaves the block's other bytes as PrepareConfigWrite made them.
    const auto takeField = [](auto& to, const auto& from, TBlockField field) {
        std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(field.offset), field.size,
                    to.begin() + static_cast<std::ptrdiff_t>(field.offset));
    };
    const auto block = record.ConfigBlockBytes();
    takeField(write.block, block, ConfigBlockField::kPin);
    takeField(write.block, block, ConfigBlockField::kLocalName);
    // Only when PrepareConfigWrite produced an extended block do its PIN fields need to be
    // replaced.
    if (write.extBlock) {
        const auto ext = record.ConfigBlockExtBytes();
        takeField(*write.extBlock, ext, ConfigBlockExtField::kPinLength);
        takeField(*write.extBlock, ext, ConfigBlockExtField::kPin);
    }
    // Without an extended block, blockExt stays as it was.
    c.block.assign(write.block.begin(), write.block.end());
    if (write.extBlock)
        c.blockExt.assign(write.extBlock->begin(), write.extBlock->end());
    return true;
}

struct TKeyParameter {
    const char* key;
    std::uint16_t id;
};
// Several keys share one parameter, "pageable" and "pairable" for instance both map to
// SECURITY_MODE. master_psm has no entry, so SettingParameter gives none for it.
constexpr TKeyParameter kKeyParameters[] = {
    {"local_name", LOCAL_NAME},
    {"pin", PIN},
    {"master_mode", MASTER_MODE},
    {"master_address", REMOTE_BD_ADDR},
    {"master_channel", REMOTE_SCN},
    {"enforce_authentication", SECURITY_MODE},
    {"enforce_encryption", SECURITY_MODE},
    {"scannable", SECURITY_MODE},
    {"pageable", SECURITY_MODE},
    {"pairable", SECURITY_MODE},
    {"connect_on_dtr", CONNECT_REASON},
    {"reconnect", CONNECT_REASON},
    {"disconnect_on_dtr_drop", DISCONNECT_REASON_MASTER},
    {"config_disable", CONFIG_DISABLE},
    {"connected_to", RS232_MODE},
    {"baud_rate", RS232_BAUD_RATE},
    {"parity", RS232_PARITY},
    {"stop_bits", RS232_STOP_BITS},
    {"data_bits", RS232_DATA_BITS},
    {"flow_control", RS232_FLOW_CTRL},
    {"ignore_rpn", RPN_MODE},
    {"send_rpn", RPN_MODE},
    {"ack_nak", ACK_NAK_ON_RECEIVE},
    {"low_latency", LOW_LATENCY},
    {"at_local", ATCMD_LOCAL_ENABLE},
    {"at_remote", ATCMD_REMOTE_ENABLE},
    {"at_data_timeout", ATCMD_DATA_TIMEOUT},
};

} // namespace

std::optional<std::uint16_t> SettingParameter(std::string_view key) {
    for (const TKeyParameter& k : kKeyParameters)
        if (key == k.key)
            return k.id;
    return std::nullopt;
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
    // None gives "unknown", which CompareConfigs also prints for a missing value.
    return "unknown";
}

// Keys come in kKeys order, limited to those the type holds; any other type gets an empty list.
std::vector<std::string> SettingKeys(std::uint8_t type) {
    std::vector<std::string> keys;
    for (const TKey& k : kKeys)
        if (HasKey(type, k.key))
            keys.emplace_back(k.key);
    return keys;
}

bool IsSecretSetting(std::string_view key) {
    return key == "pin";
}

bool IsReadOnlySetting(std::uint8_t type, std::string_view key) {
    // Only data_bits on a type 2 adapter is read-only; a backup may still restore it.
    return type == kType2 && key == "data_bits";
}

TSettingValue ReadSetting(const TAdapterConfig& config, std::string_view key) {
    if (!HasKey(config.type, key))
        return {};
    return config.type == kType1 ? ReadBlockSetting(config, key) : ReadParameterSetting(config, key);
}

std::vector<TSetting> ReadSettings(const TAdapterConfig& config) {
    std::vector<TSetting> settings;
    for (const std::string& key : SettingKeys(config.type))
        settings.push_back({key, ReadSetting(config, key)});
    return settings;
}

std::vector<std::string> UnknownSettings(const TAdapterConfig& config) {
    std::vector<std::string> keys;
    // Only type 2 is checked: there a None means the parameter is missing or its number could not
    // be decoded.
    if (config.type != kType2)
        return keys;
    for (const TSetting& setting : ReadSettings(config))
        if (setting.value.kind == TSettingValue::None)
            keys.push_back(setting.key);
    return keys;
}

bool ChangeSetting(TAdapterConfig& config, std::string_view key, std::string_view text, std::string& error,
                   TSettingOrigin origin) {
    if (!HasKey(config.type, key))
        return Fail(error, "unknown setting \"" + std::string(key) + "\" for a type " +
                               std::to_string(config.type) + " adapter");
    // A backup may restore a read-only key; only the user is refused.
    if (origin == TSettingOrigin::User && IsReadOnlySetting(config.type, key))
        return Fail(error, std::string(key) + ": this adapter reports it but takes no change");
    TParsed value;
    if (!ParseValue(key, text, origin, value, error))
        return false;
    // Changes are made on a copy, so a failure part way leaves config unchanged.
    TAdapterConfig changed = config;
    if (!(config.type == kType1 ? ChangeBlocks(changed, key, value, error)
                                : ChangeParameter(changed, key, value, error)))
        return false;
    config = std::move(changed);
    return true;
}

bool WritesExtendedBlock(const TAdapterConfig& config) {
    return config.type == kType1 && UsesNewSerialFormat(RecordOf(config).extFormatNumber);
}

std::vector<TDifference> CompareConfigs(const TAdapterConfig& expected, const TAdapterConfig& found) {
    std::vector<TDifference> differences;
    // With different types no key can be compared, so the type is the only difference reported.
    if (expected.type != found.type) {
        differences.push_back({"type", std::to_string(expected.type), std::to_string(found.type), false});
        return differences;
    }
    // Read-only keys and keys with no expected value are skipped: an expected configuration
    // without SECURITY_MODE reports nothing for the five security keys.
    for (const std::string& key : SettingKeys(expected.type)) {
        if (IsReadOnlySetting(expected.type, key))
            continue;
        const TSettingValue want = ReadSetting(expected, key);
        const TSettingValue got = ReadSetting(found, key);
        if (want.kind != TSettingValue::None && !(want == got))
            differences.push_back({key, want.ToText(), got.ToText(), IsSecretSetting(key)});
    }
    if (expected.type != kType1)
        return differences;
    auto compareBlock = [&](const char* name, const std::vector<std::uint8_t>& a,
                            const std::vector<std::uint8_t>& b, std::size_t secretFrom,
                            std::size_t secretEnd) {
        // Runs to the longer block; a byte beyond the shorter one counts as -1 and prints "none":
        // 0x05 expected with no byte found gives "0x05" and "none".
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const int x = i < a.size() ? a[i] : -1;
            const int y = i < b.size() ? b[i] : -1;
            if (x == y)
                continue;
            // "0x%02X" of a byte needs five chars with the zero, so eight always suffice.
            char want[8] = "none";
            char got[8] = "none";
            if (x >= 0)
                std::snprintf(want, sizeof want, "0x%02X", static_cast<unsigned>(x));
            if (y >= 0)
                std::snprintf(got, sizeof got, "0x%02X", static_cast<unsigned>(y));
            // Named by block and position, "block 12" for instance; secret when the byte lies in
            // [secretFrom, secretEnd).
            differences.push_back(
                {std::string(name) + " " + std::to_string(i), want, got, i >= secretFrom && i < secretEnd});
        }
    };
    compareBlock("block", expected.block, found.block, ConfigBlockField::kPin.offset,
                 ConfigBlockField::kPin.end());
    // The extended block is compared only when the expected configuration's format writes it.
    if (WritesExtendedBlock(expected))
        compareBlock("block_ext", expected.blockExt, found.blockExt, ConfigBlockExtField::kPinLength.offset,
                     ConfigBlockExtField::kPin.end());
    return differences;
}

std::string AddressText(const BD_ADDR& address) {
    return BdAddrToText(address);
}

std::optional<BD_ADDR> ParseAddressText(std::string_view text) {
    // 17 is six groups of two hex digits plus five dashes.
    if (text.size() != 17)
        return std::nullopt;
    BD_ADDR address{};
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != '-')
            return std::nullopt;
        unsigned value = 0;
        // Exactly two hex digits per group, in either case; a sign or a single digit fails.
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
        if (ec != std::errc() || end != text.data() + at + 2)
            return std::nullopt;
        // The first group is stored last: "00-1A-7D-DA-71-13" puts 0x00 in address[5] and 0x13 in
        // address[0].
        address[5 - group] = static_cast<std::uint8_t>(value);
    }
    return address;
}

std::string VersionText(std::uint32_t version) {
    // The top three bytes give the three parts and the lowest byte is dropped: 0x01020304 gives
    // "1.2.3".
    return std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFF) + "." +
           std::to_string(version >> 8 & 0xFF);
}

void StoreParameterReply(const TParameterReply& reply, std::map<std::uint16_t, TParameterValue>& parameters) {
    // An invalid reply changes nothing; a failed one erases the parameter, so reads then give None
    // and changes to it are refused.
    if (!reply.valid)
        return;
    if (!reply.Succeeded()) {
        parameters.erase(reply.id);
        return;
    }
    const TParameterInfo* info = FindParameter(reply.id);
    if (reply.id == REMOTE_BD_ADDR) {
        // Only a six-byte text is an address; the program ignores anything else.
        if (const std::optional<BD_ADDR> address = reply.RemoteAddress())
            parameters[reply.id] =
                TParameterValue{0, std::vector<std::uint8_t>(address->begin(), address->end())};
    } else if (info && info->form == TParameterForm::Text) {
        // A text parameter answered with anything but text keeps its earlier value.
        if (reply.valueKind == TParameterReply::Text)
            parameters[reply.id] =
                TParameterValue{0, std::vector<std::uint8_t>(reply.text.begin(), reply.text.end())};
    } else {
        // Every other parameter keeps the number only, with no bytes.
        parameters[reply.id] = TParameterValue{reply.value, {}};
    }
}
