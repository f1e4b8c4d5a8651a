// The named settings against what they stand for: the keys and their order, the parameter
// numbers a change writes, the messages a refused value gives, and the block settings read back.

#include "core/config/ConfigBlockLayout.h"
#include "core/config/TAdapterConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A value that is only a number, with empty bytes; byte-held parameters such as the address, name
// and PIN are written as number 0 with their bytes.
TParameterValue Num(std::uint32_t n) {
    return {n, {}};
}

// Every parameter a type 2 adapter answers, with boxes of the packed ones both set and clear.
TAdapterConfig Type2() {
    TAdapterConfig c;
    c.type = 2;
    // Built with its length so that the trailing zero byte is kept; the name is still shown as
    // Halle 3, without it.
    const std::string name("Halle 3\0", 8);
    // These numbers fix what each key shows: the address bytes run lowest first and show as
    // 00-1A-7D-DA-71-13, channel 0x103 shows 3, data bits 2 shows 7, stop bits 4 shows 2, RS232
    // mode 2 shows pc, and RPN mode 3 makes both RPN settings true. Each type 2 key must find its
    // parameter here, since the key test expects every one to read back as something.
    c.parameters = {
        {MASTER_MODE, Num(1)},
        {REMOTE_BD_ADDR, {0, {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}},
        {LOCAL_NAME, {0, std::vector<std::uint8_t>(name.begin(), name.end())}},
        {REMOTE_SCN, Num(0x103)},
        {CONNECT_REASON, Num(5)},
        {DISCONNECT_REASON_MASTER, Num(1)},
        {PIN, {0, {'0', '8', '1', '5'}}},
        {SECURITY_MODE, Num(0x29)},
        {RS232_MODE, Num(2)},
        {RS232_BAUD_RATE, Num(kBaudRateCode1200)},
        {RPN_MODE, Num(3)},
        {RS232_PARITY, Num(kParityEven)},
        {RS232_STOP_BITS, Num(4)},
        {RS232_DATA_BITS, Num(2)},
        {RS232_FLOW_CTRL, Num(1)},
        {CONFIG_DISABLE, Num(0)},
        {ACK_NAK_ON_RECEIVE, Num(7)},
        {LOW_LATENCY, Num(0)},
        {ATCMD_LOCAL_ENABLE, Num(1)},
        {ATCMD_REMOTE_ENABLE, Num(0)},
        {ATCMD_DATA_TIMEOUT, Num(250)},
    };
    return c;
}

// Zeroed blocks; the extended block's format number decides whether the RS232 dialog's newer
// values are there.
TAdapterConfig Type1(std::uint8_t formatNumber) {
    TAdapterConfig c;
    c.type = 1;
    // Zero bytes of the layout's full sizes, so that each offset the settings read or write lies
    // inside the blocks.
    c.block.assign(kConfigBlockSize, 0);
    c.blockExt.assign(kConfigBlockExtSize, 0);
    // Type1(3) is used as the new format and Type1(0) as the old one, in which connected_to,
    // ignore_rpn and send_rpn are absent.
    c.blockExt[3] = formatNumber;
    // Once through the windows' Apply, so that each value is one the windows show (zero bytes
    // select no data bits).
    std::string error;
    // An EXPECT rather than an ASSERT, because Type1 returns a value; a failure here marks
    // whichever test called Type1 as failed.
    EXPECT_TRUE(ChangeSetting(c, "data_bits", "8", error)) << error;
    return c;
}

std::string Shown(const TAdapterConfig& config, const char* key) {
    // Shown texts are also fed back to ChangeSetting, so each text ToText gives has to be one the
    // setter takes.
    return ReadSetting(config, key).ToText();
}

TEST(AdapterConfig, KeysComeInTheirOrderWithTheirParameter) {
    // Only type 1 has master_psm; type 2 adds the scan, page, pair, DTR, configuration, stop bits,
    // acknowledgement, latency and AT keys; types 0 and 3 have none.
    EXPECT_EQ(SettingKeys(1),
              (std::vector<std::string>{"local_name", "pin", "master_mode", "master_address", "master_psm",
                                        "master_channel", "enforce_authentication", "enforce_encryption",
                                        "connected_to", "baud_rate", "parity", "data_bits", "flow_control",
                                        "ignore_rpn", "send_rpn"}));
    EXPECT_EQ(SettingKeys(2), (std::vector<std::string>{"local_name",
                                                        "pin",
                                                        "master_mode",
                                                        "master_address",
                                                        "master_channel",
                                                        "enforce_authentication",
                                                        "enforce_encryption",
                                                        "scannable",
                                                        "pageable",
                                                        "pairable",
                                                        "connect_on_dtr",
                                                        "reconnect",
                                                        "disconnect_on_dtr_drop",
                                                        "config_disable",
                                                        "connected_to",
                                                        "baud_rate",
                                                        "parity",
                                                        "stop_bits",
                                                        "data_bits",
                                                        "flow_control",
                                                        "ignore_rpn",
                                                        "send_rpn",
                                                        "ack_nak",
                                                        "low_latency",
                                                        "at_local",
                                                        "at_remote",
                                                        "at_data_timeout"}));
    EXPECT_TRUE(SettingKeys(0).empty());
    EXPECT_TRUE(SettingKeys(3).empty());

    const TAdapterConfig two = Type2();
    for (const std::string& key : SettingKeys(2)) {
        // Several keys share one parameter, such as the five held in SECURITY_MODE, so erasing it
        // removes theirs too; only this key is checked each time.
        const auto id = SettingParameter(key);
        ASSERT_TRUE(id) << key;
        // Each key reads its own parameter: without it, the setting is unknown.
        TAdapterConfig without = two;
        without.parameters.erase(*id);
        EXPECT_NE(ReadSetting(two, key).kind, TSettingValue::None) << key;
        EXPECT_EQ(ReadSetting(without, key).kind, TSettingValue::None) << key;
        std::string error;
        // The value is the one Type2 shows, so the missing parameter is the only reason left to
        // refuse it; even the Backup origin does not get past that.
        EXPECT_FALSE(ChangeSetting(without, key, Shown(two, key.c_str()), error, TSettingOrigin::Backup))
            << key;
        EXPECT_EQ(error, key + ": this adapter does not hold this setting");
    }
    // master_psm, a type 1 key, has no parameter number, and key lookup is case-sensitive.
    EXPECT_FALSE(SettingParameter("master_psm"));
    EXPECT_FALSE(SettingParameter("PIN"));

    for (const std::string& key : SettingKeys(2)) {
        EXPECT_EQ(IsSecretSetting(key), key == "pin") << key;
        // IsReadOnlySetting(1, key) is asked with type 2's keys, including ones type 1 lacks, and
        // is false for every one; data_bits is read-only on type 2 alone.
        EXPECT_EQ(IsReadOnlySetting(2, key), key == "data_bits") << key;
        EXPECT_FALSE(IsReadOnlySetting(1, key)) << key;
    }
}

TEST(AdapterConfig, Type2ValuesReadAndWriteTheirParameter) {
    // In SECURITY_MODE 0x29 bit 0 is authentication and bit 1 encryption, and a set bit 4 means
    // not pageable: authentication off clears bit 0 (0x28), encryption on sets bit 1 (0x2B),
    // pageable false sets bit 4 (0x39).
    struct {
        const char* key;
        const char* shown; // as Type2() holds it
        const char* value;
        std::uint16_t id;
        // The whole parameter number after the change, not just the changed bit: CONNECT_REASON 5
        // holds connect_on_dtr in bit 0 and reconnect in bit 2 (5 becomes 4 or 1), RPN_MODE 3
        // holds ignore_rpn in bit 0 and send_rpn in bit 1 (3 becomes 2 or 1).
        std::uint32_t written;
    } const cases[] = {
        {"master_mode", "true", "off", MASTER_MODE, 0},
        {"master_channel", "3", "30", REMOTE_SCN, 30},
        // SECURITY_MODE 0x29: authentication, not scannable (bit 3), not pairable (bit 5).
        {"enforce_authentication", "true", "false", SECURITY_MODE, 0x28},
        {"enforce_encryption", "false", "true", SECURITY_MODE, 0x2B},
        {"scannable", "false", "true", SECURITY_MODE, 0x21},
        {"pageable", "true", "false", SECURITY_MODE, 0x39},
        {"pairable", "false", "yes", SECURITY_MODE, 0x09},
        {"connect_on_dtr", "true", "0", CONNECT_REASON, 4},
        {"reconnect", "true", "no", CONNECT_REASON, 1},
        {"disconnect_on_dtr_drop", "true", "FALSE", DISCONNECT_REASON_MASTER, 0},
        {"config_disable", "false", "on", CONFIG_DISABLE, 1},
        {"connected_to", "pc", "Modem", RS232_MODE, 1},
        {"baud_rate", "1200", "2400", RS232_BAUD_RATE, 0},
        {"baud_rate", "1200", "230400", RS232_BAUD_RATE, 8},
        {"parity", "even", "odd", RS232_PARITY, kParityOdd},
        {"parity", "even", "none", RS232_PARITY, 0},
        {"stop_bits", "2", "1", RS232_STOP_BITS, 0},
        {"flow_control", "hardware", "none", RS232_FLOW_CTRL, 0},
        {"ignore_rpn", "true", "false", RPN_MODE, 2},
        {"send_rpn", "true", "false", RPN_MODE, 1},
        {"ack_nak", "true", "0", ACK_NAK_ON_RECEIVE, 0},
        {"low_latency", "false", "1", LOW_LATENCY, 1},
        {"at_local", "true", "false", ATCMD_LOCAL_ENABLE, 0},
        {"at_remote", "false", "true", ATCMD_REMOTE_ENABLE, 1},
        {"at_data_timeout", "250", "9999", ATCMD_DATA_TIMEOUT, 9999},
    };
    for (const auto& c : cases) {
        // Boolean values are taken as true and false, yes and no, on and off, 1 and 0, and FALSE
        // in capitals too.
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Each case starts from a fresh Type2, so no change carries into the next one.
        TAdapterConfig config = Type2();
        EXPECT_EQ(Shown(config, c.key), c.shown);
        std::string error;
        // baud_rate writes the adapter's code, not the rate: 2400 writes 0 and 230400 writes 8,
        // while the code Type2 holds shows as 1200.
        ASSERT_TRUE(ChangeSetting(config, c.key, c.value, error)) << error;
        EXPECT_EQ(config.parameters.at(c.id).number, c.written);
        // Nothing but that parameter changed.
        const TAdapterConfig before = Type2();
        // The same count shows ChangeSetting added no parameter; the loop then shows it touched no
        // other one, in number or bytes.
        ASSERT_EQ(config.parameters.size(), before.parameters.size());
        for (const auto& [id, value] : before.parameters) {
            if (id == c.id)
                continue;
            EXPECT_EQ(config.parameters.at(id).number, value.number) << id;
            EXPECT_EQ(config.parameters.at(id).bytes, value.bytes) << id;
        }
    }

    TAdapterConfig config = Type2();
    // Data bits parameter 2 shows as 7, and the change to 8 writes 3. data_bits is read-only on
    // type 2, and only the Backup origin gets this write through: the same change with the default
    // origin is refused in RefusedValuesSayWhatIsTaken.
    EXPECT_EQ(Shown(config, "data_bits"), "7");
    EXPECT_EQ(Shown(config, "local_name"), "Halle 3");
    EXPECT_EQ(Shown(config, "master_address"), "00-1A-7D-DA-71-13");
    std::string error;
    ASSERT_TRUE(ChangeSetting(config, "data_bits", "8", error, TSettingOrigin::Backup)) << error;
    EXPECT_EQ(config.parameters.at(RS232_DATA_BITS).number, 3u);
    // The address text is taken in lower case and stored lowest byte first, reversed from how it
    // reads.
    ASSERT_TRUE(ChangeSetting(config, "master_address", "ab-cd-ef-12-34-56", error)) << error;
    EXPECT_EQ(config.parameters.at(REMOTE_BD_ADDR).bytes,
              (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}));
    ASSERT_TRUE(ChangeSetting(config, "local_name", "Lager", error)) << error;
    // The name is stored with a zero byte after it, six bytes for Lager, while the PIN is stored
    // without one.
    EXPECT_EQ(config.parameters.at(LOCAL_NAME).bytes,
              (std::vector<std::uint8_t>{'L', 'a', 'g', 'e', 'r', 0}));
    ASSERT_TRUE(ChangeSetting(config, "pin", "4711", error)) << error;
    EXPECT_EQ(config.parameters.at(PIN).bytes, (std::vector<std::uint8_t>{'4', '7', '1', '1'}));
}

TEST(AdapterConfig, RefusedValuesSayWhatIsTaken) {
    // Numbers must be plain decimal, so a plus sign is refused; texts are measured in bytes; keys
    // must match exactly in case, and the message for an unknown key names the adapter type.
    struct {
        std::uint8_t type;
        const char* key;
        std::string value;
        const char* message;
    } const cases[] = {
        {2, "master_mode", "maybe", "master_mode: true or false"},
        {1, "send_rpn", "", "send_rpn: true or false"},
        {2, "master_channel", "0", "master_channel: a server channel from 1 to 30"},
        {2, "master_channel", "+3", "master_channel: a server channel from 1 to 30"},
        {1, "master_psm", "-1", "master_psm: a number from 0 to 65535"},
        {2, "at_data_timeout", "10000", "at_data_timeout: milliseconds from 1 to 9999"},
        {2, "baud_rate", "14400",
         "baud_rate: one of 1200, 2400, 4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400"},
        {2, "parity", "mark", "parity: one of none, odd, even"},
        {1, "flow_control", "xon", "flow_control: one of hardware, none"},
        {2, "connected_to", "2", "connected_to: one of auto, modem, pc"},
        {2, "stop_bits", "1.5", "stop_bits: 1 or 2"},
        {1, "data_bits", "9", "data_bits: 7 or 8"},
        {2, "data_bits", "8", "data_bits: this adapter reports it but takes no change"},
        {2, "master_address", "00:1A:7D:DA:71:13",
         "master_address: six two-digit hexadecimal groups joined by \"-\", for instance 00-1A-7D-DA-71-13"},
        {2, "local_name", std::string(248, 'n'),
         "local_name: at most 247 bytes of UTF-8, this name has 248 (a letter beyond ASCII takes 2 to 4 "
         "bytes)"},
        {1, "local_name", "B\xFCro",
         "local_name: not UTF-8 text (or a zero byte in it); the adapter holds UTF-8"},
        {2, "pin", "", "pin: 1 to 16 bytes of UTF-8 (a letter beyond ASCII takes 2 to 4 bytes)"},
        {1, "pin", std::string(17, '7'),
         "pin: 1 to 16 bytes of UTF-8 (a letter beyond ASCII takes 2 to 4 bytes)"},
        {2, "pin", "\xC3", "pin: not UTF-8 text (or a zero byte in it); the adapter holds UTF-8"},
        {2, "master_psm", "3", "unknown setting \"master_psm\" for a type 2 adapter"},
        {1, "at_local", "true", "unknown setting \"at_local\" for a type 1 adapter"},
        {2, "Pin", "1234", "unknown setting \"Pin\" for a type 2 adapter"},
    };
    for (const auto& c : cases) {
        // Type1(3) is the new format, so connected_to and the RPN keys exist there and are refused
        // only for their value; each case gets a fresh configuration.
        TAdapterConfig config = c.type == 1 ? Type1(3) : Type2();
        std::string error;
        EXPECT_FALSE(ChangeSetting(config, c.key, c.value, error)) << c.key;
        EXPECT_EQ(error, c.message) << c.key;
    }
}

TEST(AdapterConfig, Type1ValuesReadBackFromTheBlocks) {
    struct {
        const char* key;
        const char* value;
        const char* shown;
    } const cases[] = {
        {"local_name", "Lager \xC3\x9F", "Lager \xC3\x9F"},
        {"pin", "4711", "4711"},
        {"master_mode", "on", "true"},
        {"master_address", "ab-cd-ef-12-34-56", "AB-CD-EF-12-34-56"},
        {"master_psm", "4097", "4097"},
        {"master_channel", "30", "30"},
        {"enforce_authentication", "yes", "true"},
        {"enforce_encryption", "true", "true"},
        {"connected_to", "modem", "modem"},
        {"baud_rate", "57600", "57600"},
        {"parity", "even", "even"},
        {"data_bits", "7", "7"},
        {"flow_control", "hardware", "hardware"},
        {"ignore_rpn", "true", "true"},
        {"send_rpn", "true", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The shown text can differ from what was written: on reads back as true, and lower-case
        // hex as upper-case.
        TAdapterConfig config = Type1(3);
        std::string error;
        ASSERT_TRUE(ChangeSetting(config, c.key, c.value, error, TSettingOrigin::Backup)) << error;
        EXPECT_EQ(Shown(config, c.key), c.shown);
        // The other values stay as the windows showed them.
        for (const std::string& other : SettingKeys(1)) {
            if (other != c.key) {
                EXPECT_EQ(Shown(config, other.c_str()), Shown(Type1(3), other.c_str())) << other;
            }
        }
    }

    // Before the new format the blocks do not hold the RS232 dialog's newer values.
    for (const char* key : {"connected_to", "ignore_rpn", "send_rpn"}) {
        // With format number 0 reading gives None, and a change, even to a valid value, is refused
        // with a message naming the format.
        TAdapterConfig old = Type1(0);
        EXPECT_EQ(ReadSetting(old, key).kind, TSettingValue::None) << key;
        std::string error;
        EXPECT_FALSE(ChangeSetting(old, key, key == std::string("connected_to") ? "pc" : "true", error));
        EXPECT_EQ(error, std::string(key) + ": this adapter's configuration format does not hold it");
    }
}

// The windows take their ranges, lengths and combo box items from the table: it holds the
// adapter's rules, and what it offers is what a change takes.
TEST(AdapterConfig, TableStatesTheWindowsLimitsAndChoices) {
    struct {
        const char* key;
        std::int64_t min;
        std::int64_t max;
    } const limits[] = {
        {"at_data_timeout", 1, 9999},
        {"master_channel", 1, 30},
        {"master_psm", 0, 0xFFFF},
        {"local_name", 0, 247},
        {"pin", 1, 16},
    };
    // local_name's lower bound is 0, so an empty name is allowed, while a PIN needs at least one
    // byte.
    for (const auto& l : limits) {
        SCOPED_TRACE(l.key);
        const std::optional<TSettingLimits> got = SettingLimits(l.key);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->min, l.min);
        EXPECT_EQ(got->max, l.max);
    }
    // Keys with choices, booleans, the address, a wrongly cased key and an empty key have no
    // range.
    for (const char* key : {"baud_rate", "master_mode", "master_address", "Pin", ""})
        EXPECT_FALSE(SettingLimits(key)) << key;

    // Type 2 takes each range's ends and nothing beyond; the texts count bytes.
    for (const char* key : {"at_data_timeout", "master_channel", "local_name", "pin"}) {
        SCOPED_TRACE(key);
        const TSettingLimits l = *SettingLimits(key);
        // For texts n is a length, and the value is n copies of '7', one byte each; for numbers n
        // is written in decimal.
        const bool text = key == std::string("local_name") || key == std::string("pin");
        const auto value = [&](std::int64_t n) {
            return text ? std::string(static_cast<std::size_t>(n), '7') : std::to_string(n);
        };
        for (const std::int64_t n : {l.min, l.max}) {
            TAdapterConfig config = Type2();
            std::string error;
            EXPECT_TRUE(ChangeSetting(config, key, value(n), error)) << n << ": " << error;
        }
        for (const std::int64_t n : {l.min - 1, l.max + 1}) {
            // local_name's minimum is 0, so min - 1 would be a negative length; that end is
            // skipped.
            if (n < 0)
                continue;
            TAdapterConfig config = Type2();
            std::string error;
            EXPECT_FALSE(ChangeSetting(config, key, value(n), error)) << n;
        }
    }

    using Numbers = std::vector<std::int64_t>;
    const auto numbers = [](const char* key) {
        const auto n = SettingChoices(key).numbers;
        // Copied into a vector of int64 so it compares with the literal lists whatever container
        // and element type SettingChoices uses.
        return Numbers(n.begin(), n.end());
    };
    EXPECT_EQ(numbers("baud_rate"),
              (Numbers{1200, 2400, 4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400}));
    EXPECT_EQ(numbers("data_bits"), (Numbers{7, 8}));
    EXPECT_EQ(numbers("stop_bits"), (Numbers{1, 2}));
    // Only the counts of names are fixed here; they match the lists the refusal messages give for
    // these keys.
    EXPECT_EQ(SettingChoices("parity").names.size(), 3u);
    EXPECT_EQ(SettingChoices("flow_control").names.size(), 2u);
    EXPECT_EQ(SettingChoices("connected_to").names.size(), 3u);
    // Free text, numeric ranges, booleans and unknown keys offer no choices.
    for (const char* key : {"pin", "at_data_timeout", "master_mode", "nothing"}) {
        EXPECT_TRUE(SettingChoices(key).numbers.empty()) << key;
        EXPECT_TRUE(SettingChoices(key).names.empty()) << key;
    }

    // Every rate of the list has its code, and the code selects that rate again; 1200 is 0xE0.
    for (int item = 0; item < static_cast<int>(SettingChoices("baud_rate").numbers.size()); ++item) {
        // The item is the position in the rate list: code from item and item from code must
        // round-trip for each rate, and item 0, the first rate 1200, has kBaudRateCode1200.
        const std::optional<std::uint8_t> code = BaudRateCodeFromItem(item);
        ASSERT_TRUE(code) << item;
        EXPECT_EQ(BaudRateItemFromCode(*code), item);
    }
    EXPECT_EQ(BaudRateCodeFromItem(0), kBaudRateCode1200);
    // One past the last item has no code.
    EXPECT_FALSE(BaudRateCodeFromItem(static_cast<int>(SettingChoices("baud_rate").numbers.size())));
    // Both data_bits items, 0 and 1, survive the trip to a value and back.
    for (int item = 0; item < 2; ++item)
        EXPECT_EQ(DataBitsItemFromValue(DataBitsValueFromItem(item)), item);
}

} // namespace
