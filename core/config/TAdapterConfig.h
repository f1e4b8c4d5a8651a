#ifndef TESSARLINK_CORE_CONFIG_TADAPTERCONFIG_H
#define TESSARLINK_CORE_CONFIG_TADAPTERCONFIG_H

#include "core/bt/BdAddr.h"
#include "core/config/ParameterTable.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One adapter's whole configuration as a front end without windows sees it: who the adapter is,
// and either the values of its numbered parameters (adapter type 2) or both configuration blocks
// as received (type 1). Named settings show and change it; a change goes through the same codecs
// and rules as the windows' (parameter table, PrepareConfigWrite), so what the companion and the
// backup file write is what the program would write. Texts are UTF-8. Standard C++ only.

struct TAdapterConfig {
    std::uint8_t type = 0;          // 1 configuration blocks, 2 numbered parameters
    std::string identity;           // the identity text (type 1501)
    std::uint32_t version = 0;      // as AdapterVersion() holds it
    std::optional<BD_ADDR> address; // the adapter's own address
    std::string moduleVersion;      // the Bluetooth module's version text

    // Type 2: each parameter the adapter answered with success. Numbers for the byte and word
    // forms, the element's bytes for texts (the name with its zero, the PIN without).
    std::map<std::uint16_t, TParameterValue> parameters;
    // Type 1: the configuration block and the extended block, full size.
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> blockExt;
};

// A setting's value. None: the adapter does not hold it (a parameter it refused, a field its
// block format lacks, a code that no choice stands for).
struct TSettingValue {
    enum Kind : std::uint8_t { None, Bool, Number, Text };
    Kind kind = None;
    bool flag = false;
    std::int64_t number = 0;
    std::string text;

    static TSettingValue Of(bool value) { return {Bool, value, 0, {}}; }
    static TSettingValue Of(std::int64_t value) { return {Number, false, value, {}}; }
    static TSettingValue Of(std::string value) { return {Text, false, 0, std::move(value)}; }
    // "true"/"false", the number, the text; "unknown" for None.
    std::string ToText() const;
    bool operator==(const TSettingValue&) const = default;
};

struct TSetting {
    std::string key;
    TSettingValue value;
};

// Keeps what a parameter answer says in parameters: a success stores the value (an address only
// when it is six bytes, a text only as a text element), a refusal removes what was there.
void StoreParameterReply(const TParameterReply& reply, std::map<std::uint16_t, TParameterValue>& parameters);

// The keys of an adapter type, in the order they are shown and written.
std::vector<std::string> SettingKeys(std::uint8_t type);
// Keys whose value is a secret: shown only on request, never traced.
bool IsSecretSetting(std::string_view key);
// Keys that can be read but never written (type 2: the data bits).
bool IsReadOnlySetting(std::uint8_t type, std::string_view key);

// Type 2: the parameter that holds a key's value.
std::optional<std::uint16_t> SettingParameter(std::string_view key);

// What a user may set, as ChangeSetting checks it and the windows offer it. A number's range
// (at_data_timeout 1 to 9999 ms, master_channel 1 to 30); for local_name and pin the length of
// their UTF-8 in bytes (0 to 247, 1 to 16). None for a key of another form or no key at all.
struct TSettingLimits {
    std::int64_t min = 0;
    std::int64_t max = 0;
};
std::optional<TSettingLimits> SettingLimits(std::string_view key);

// A choice's items in the order of the windows' combo boxes and radio groups, whose item
// numbers the codes of ParameterTable.h map: numbers (baud_rate, stop_bits, data_bits) or
// names (parity, flow_control, connected_to). Both empty for a key that is no choice.
struct TSettingChoices {
    std::span<const std::int64_t> numbers;
    std::span<const char* const> names;
};
TSettingChoices SettingChoices(std::string_view key);

// Every setting of the configuration, in SettingKeys order.
std::vector<TSetting> ReadSettings(const TAdapterConfig& config);
TSettingValue ReadSetting(const TAdapterConfig& config, std::string_view key);

// The settings the configuration holds no value for, in SettingKeys order: type 2 parameters
// the adapter refused to report, never answered, or answered with a value that no choice
// stands for. A type 1 configuration is its two whole blocks, read or not at all: none.
std::vector<std::string> UnknownSettings(const TAdapterConfig& config);

// Where a value comes from. A backup may hold what only the adapter sets (master channel 0: no
// target), a user's value must pass the windows' checks.
enum class TSettingOrigin : std::uint8_t { User, Backup };

// Changes one setting from its text, checked as the windows check it (the baud rates of the
// list, channel 1-30, the address text, the timeout range). The name and the PIN are UTF-8 and
// must fit the adapter's fields whole, counted in bytes (LocalNameFit, PinFit; a backup may
// hold an empty PIN, a user may not set one): nothing is ever cut. False with a message, the
// configuration unchanged, for an unknown key, a read-only one (a backup may set it: it
// describes the adapter), a value out of range, or one the adapter does not hold. The message
// never repeats a PIN nor tells its length.
bool ChangeSetting(TAdapterConfig& config, std::string_view key, std::string_view text, std::string& error,
                   TSettingOrigin origin = TSettingOrigin::User);

// One setting or block byte that two configurations do not share.
struct TDifference {
    std::string what; // a key, or "block 12" / "block_ext 77"
    std::string expected;
    std::string found;
    bool secret = false;
};
// What `found` lacks of `expected`: every written setting (not the read-only ones), and for type
// 1 every byte of the written blocks (the extended one from its new format on).
std::vector<TDifference> CompareConfigs(const TAdapterConfig& expected, const TAdapterConfig& found);

// The text forms of an address: "AB-CD-EF-12-34-56", most significant byte first. Parse takes
// exactly six groups of two hexadecimal digits.
std::string AddressText(const BD_ADDR& address);
std::optional<BD_ADDR> ParseAddressText(std::string_view text);

// "1.61.2" for AdapterVersion()'s form.
std::string VersionText(std::uint32_t version);

// Type 1: whether the extended block is written (its format number is new enough).
bool WritesExtendedBlock(const TAdapterConfig& config);

#endif
