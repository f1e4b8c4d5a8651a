// The backup file, the named settings over both adapter kinds, the comparison and the clone rule.

#include "core/common/TextConversion.h"
#include "core/config/ConfigBackup.h"
#include "core/config/ConfigBlockLayout.h"
#include "core/config/TAdapterConfig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Tests the backup module over both adapter kinds. FormatBackup turns a TAdapterConfig into
// sectioned text, and ParseBackup reads that text back or fills an error with a reason.
// ReadSetting and ChangeSetting view and edit named settings, CompareConfigs lists differences,
// UnknownSettings lists settings with no reported value, and ApplyCloneRule rewrites the source
// address for another adapter. A type 2 fixture holds a parameter map, while a type 1 fixture
// holds the two raw blocks, whose bytes must survive unchanged. kSource is the adapter a
// configuration comes from and kDestination the one a clone goes to.
const BD_ADDR kSource{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}; // AB-CD-EF-12-34-56
const BD_ADDR kDestination{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// A numeric parameter carries only the number; its byte payload stays empty.
TParameterValue Num(std::uint32_t n) {
    return {n, {}};
}
// The number is 0 and the bytes are the string's own bytes. A string built with an explicit length
// keeps its embedded zero bytes here.
TParameterValue Text(const std::string& text) {
    return {0, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// A type 2 adapter as it answers the read: every parameter of the read orders.
TAdapterConfig Type2() {
    TAdapterConfig c;
    c.type = 2;
    c.identity = "Orvel_Elektron Tessarlink Revision 2.1";
    c.version = 0x02010000;
    c.address = kSource;
    c.moduleVersion = "BTM \"4\"\x01";
    // REMOTE_BD_ADDR is built with a length of 6 so its zero byte stays. LOCAL_NAME holds 11
    // bytes: "Halle " is 6, the two-byte letter makes 8, " 3" makes 10, and the trailing zero
    // makes 11. The test at 139 shows it without that zero.
    c.parameters = {
        {MASTER_MODE, Num(1)},
        {REMOTE_BD_ADDR, Text(std::string("\x13\x71\xDA\x7D\x1A\x00", 6))},
        {LOCAL_NAME, Text(std::string("Halle \xC3\x9F 3\0", 11))},
        {REMOTE_SCN, Num(3)},
        {CONNECT_REASON, Num(5)},
        {DISCONNECT_REASON_MASTER, Num(1)},
        {PIN, Text("0815")},
        {SECURITY_MODE, Num(0x29)},
        {RS232_MODE, Num(2)},
        {RS232_BAUD_RATE, Num(kBaudRateCode1200)},
        {RPN_MODE, Num(3)},
        {RS232_PARITY, Num(0x18)},
        {RS232_STOP_BITS, Num(4)},
        {RS232_DATA_BITS, Num(2)},
        {RS232_FLOW_CTRL, Num(0)},
        {ACK_NAK_ON_RECEIVE, Num(1)},
        {LOW_LATENCY, Num(0)},
        {CONFIG_DISABLE, Num(1)},
        {ATCMD_LOCAL_ENABLE, Num(0)},
        {ATCMD_REMOTE_ENABLE, Num(1)},
        {ATCMD_DATA_TIMEOUT, Num(1234)},
    };
    return c;
}

// A type 1 adapter with odd bytes in every kept field and a block that the program's own write
// would not reproduce (flow byte 5, serial-format copy out of step): a restore must still write
// exactly these bytes.
TAdapterConfig Type1() {
    TAdapterConfig c;
    c.type = 1;
    c.identity = "Tavrix VEXO PLUG Revision 1.61.2";
    c.version = 0x013D0200;
    c.address = kSource;
    // Both blocks are sized to their layouts and zeroed first, so every byte not set below is a
    // known zero.
    c.block.assign(kConfigBlockSize, 0);
    c.blockExt.assign(kConfigBlockExtSize, 0);
    // Bytes 0-5 get 0x10 to 0x15; master_address shows them last byte first, as 15-14-13-12-11-10.
    for (std::size_t i = 0; i < 6; ++i)
        c.block[i] = static_cast<std::uint8_t>(0x10 + i);
    c.block[6] = 1;
    // With byte 7 zero, bytes 7-8 read as PSM 3 (the high byte comes first, as in ReceivedBlock).
    // Byte 9 is the channel 2 that the edit test replaces.
    c.block[8] = 3;
    c.block[9] = 2;
    // Bytes 10-12 are kept fields; the parity change test expects 0xAA to survive a write.
    c.block[10] = 0xAA;
    c.block[11] = 0xBB;
    c.block[12] = 0xCC;
    c.block[13] = '9';
    c.block[14] = '9';
    // Bytes 32-34 hold rate, format and flow. Flow 5 is a value the adapter itself only writes as
    // 0 or 1.
    c.block[32] = 7;
    c.block[33] = 0x10;
    c.block[34] = 5;
    const std::string name = "Halle 3";
    std::copy(name.begin(), name.end(), c.block.begin() + 35);
    c.blockExt[3] = 3; // new serial format
    // Bytes 4-53 hold their own index, so a moved or altered kept byte shows in a comparison.
    for (std::size_t i = 4; i < 54; ++i)
        c.blockExt[i] = static_cast<std::uint8_t>(i);
    c.blockExt[54] = 2;
    c.blockExt[55] = '9';
    c.blockExt[56] = '9';
    // Bytes 76-78 hold rate, format and flow in the extended layout; the reads at 155 and 156 show
    // 0x1B as even parity and 12 as hardware.
    c.blockExt[76] = 7;
    c.blockExt[77] = 0x1B;
    c.blockExt[78] = 12;
    // Byte 83 = 1 reads as connected_to "modem" (157). Byte 54 above is the PIN length that goes
    // with the two '9' bytes at 55-56.
    c.blockExt[83] = 1;
    c.blockExt[85] = 1;
    c.blockExt[87] = 0x55; // not a copy of 76
    c.blockExt[96] = 0x77;
    return c;
}

// Returns the setting in the form the edit dialogs show it.
std::string Setting(const TAdapterConfig& c, const char* key) {
    return ReadSetting(c, key).ToText();
}

std::string Repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// For each type, formatting and then parsing must reproduce every field and every raw block byte,
// and CompareConfigs must find nothing. A failure prints the formatted text.
TEST(ConfigBackup, FileRoundTripKeepsEveryValueAndEveryBlockByte) {
    for (const TAdapterConfig& original : {Type1(), Type2()}) {
        SCOPED_TRACE(static_cast<int>(original.type));
        TAdapterConfig parsed;
        std::string error;
        ASSERT_TRUE(ParseBackup(FormatBackup(original), parsed, error)) << error << FormatBackup(original);
        EXPECT_EQ(parsed.type, original.type);
        EXPECT_EQ(parsed.identity, original.identity);
        EXPECT_EQ(parsed.version, original.version);
        EXPECT_EQ(parsed.address, original.address);
        EXPECT_EQ(parsed.moduleVersion, original.moduleVersion);
        EXPECT_EQ(parsed.block, original.block);
        EXPECT_EQ(parsed.blockExt, original.blockExt);
        EXPECT_TRUE(CompareConfigs(original, parsed).empty());
        // Both the number and the bytes are compared, so a lost or added zero byte in a text
        // parameter shows.
        for (const auto& [id, value] : original.parameters) {
            ASSERT_TRUE(parsed.parameters.count(id)) << ParameterName(id);
            EXPECT_EQ(parsed.parameters[id].number, value.number) << ParameterName(id);
            EXPECT_EQ(parsed.parameters[id].bytes, value.bytes) << ParameterName(id);
        }
    }
}

TEST(ConfigBackup, SettingsReadAsTheWindowsShowThem) {
    const TAdapterConfig two = Type2();
    EXPECT_EQ(Setting(two, "local_name"), "Halle \xC3\x9F 3");
    // The stored bytes 13 71 DA 7D 1A 00 are shown last byte first, in upper-case hex joined by
    // dashes.
    EXPECT_EQ(Setting(two, "master_address"), "00-1A-7D-DA-71-13");
    EXPECT_EQ(Setting(two, "baud_rate"), "1200");
    EXPECT_EQ(Setting(two, "parity"), "even");
    EXPECT_EQ(Setting(two, "stop_bits"), "2");
    EXPECT_EQ(Setting(two, "data_bits"), "7");
    // 0x29: authentication, not scannable, not pairable.
    EXPECT_EQ(Setting(two, "enforce_authentication"), "true");
    EXPECT_EQ(Setting(two, "scannable"), "false");
    EXPECT_EQ(Setting(two, "pageable"), "true");
    EXPECT_EQ(Setting(two, "pairable"), "false");
    EXPECT_EQ(Setting(two, "connect_on_dtr"), "true");
    EXPECT_EQ(Setting(two, "reconnect"), "true");
    const TAdapterConfig one = Type1();
    // Type 1 settings come from the blocks, not from a parameter map.
    EXPECT_EQ(Setting(one, "master_address"), "15-14-13-12-11-10");
    EXPECT_EQ(Setting(one, "master_psm"), "3");
    EXPECT_EQ(Setting(one, "parity"), "even");
    EXPECT_EQ(Setting(one, "flow_control"), "hardware");
    EXPECT_EQ(Setting(one, "connected_to"), "modem");
    EXPECT_EQ(Setting(one, "pin"), "99");
}

TEST(ConfigBackup, AnEditedSettingInAType1FileChangesItsBlocks) {
    std::string text = FormatBackup(Type1());
    // 18 is the length of "master_channel = 2", so only the digit changes. Type 1 block bytes are
    // fixed at 2 (block[9]), so the 9 that comes back must come from the settings line.
    text.replace(text.find("master_channel = 2"), 18, "master_channel = 9");
    TAdapterConfig parsed;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, parsed, error)) << error;
    EXPECT_EQ(parsed.block[ConfigBlockField::kMasterServerChannel.offset], 9);
    EXPECT_EQ(Setting(parsed, "master_channel"), "9");
}

// Every damaged text must fail with an error containing the case's word. None of the errors may
// contain the 17-digit PIN that one case tries to set.
TEST(ConfigBackup, DamagedFilesAreRefusedWithAReason) {
    const std::string one = FormatBackup(Type1());
    const std::string two = FormatBackup(Type2());
    // A marker missing from the formatted text is reported, and the text is then returned
    // unchanged. This way a change of format cannot let a case silently test an undamaged file.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Block lines start with a three-digit offset, so renaming "010" to "020" leaves a gap. The
    // 17-byte PIN is eight two-byte letters plus "1". The 248-byte name is 243 'n' plus the kept
    // tail " \xC3\x9F 3" of 5 bytes.
    struct {
        const char* why;
        std::string text;
        const char* message;
    } const cases[] = {
        {"empty", "", "type"},
        {"cut inside the block", one.substr(0, one.find("[block_ext]")), "blocks"},
        {"cut inside the settings", two.substr(0, two.find("low_latency")), "missing"},
        {"unknown section", two + "[extra]\n", "unknown section"},
        {"unknown key", replaced(two, "ack_nak", "ack_nack"), "unknown setting"},
        {"key twice", two + "[settings]\n", "second time"},
        {"type 3", replaced(two, "type = 2", "type = 3"), "type"},
        {"blocks in a type 2 file", two + "[block]\n000 = 00\n", "type 2"},
        {"a gap in a block", replaced(one, "\n010 =", "\n020 ="), "line"},
        {"not hexadecimal", replaced(one, "\n010 = ", "\n010 = G0 "), "line"},
        {"a block too long", replaced(one, "\n120 = ", "\n120 = 00 "), "line"},
        {"an open quote", replaced(two, " 3\"\n", " 3\n"), "line"},
        {"a bad escape", replaced(two, "local_name = \"", "local_name = \"\\q"), "line"},
        {"baud rate off the list", replaced(two, "baud_rate = 1200", "baud_rate = 1201"), "baud_rate"},
        {"channel out of range", replaced(two, "master_channel = 3", "master_channel = 31"),
         "master_channel"},
        {"address cut", replaced(two, "00-1A-7D-DA-71-13", "00-1A-7D-DA-71"), "master_address"},
        {"PIN too long", replaced(two, "pin = \"0815\"", "pin = \"12345678901234567\""), "pin"},
        {"PIN of 17 bytes in 9 letters",
         replaced(two, "pin = \"0815\"", "pin = \"" + Repeat("\xC3\xA4", 8) + "1\""), "16 bytes"},
        {"name of 248 bytes",
         replaced(two, "local_name = \"Halle", "local_name = \"" + std::string(243, 'n')), "247 bytes"},
        {"name not UTF-8", replaced(two, "local_name = \"Halle", "local_name = \"\xFF"), "UTF-8"},
        {"name with a zero byte", replaced(two, "local_name = \"Halle", "local_name = \"\\x00"), "zero"},
        {"adapter address damaged", replaced(two, "address = AB-CD", "address = XY-CD"), "address"},
    };
    for (const auto& c : cases) {
        TAdapterConfig parsed;
        std::string error;
        EXPECT_FALSE(ParseBackup(c.text, parsed, error)) << c.why;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
        EXPECT_EQ(error.find("12345678901234567"), std::string::npos) << "a PIN is never repeated";
    }
}

// The second argument is the type of the adapter written to; the error names both types.
TEST(ConfigBackup, ABackupFitsOnlyItsOwnAdapterType) {
    std::string error;
    EXPECT_TRUE(BackupFitsAdapter(Type2(), 2, error));
    EXPECT_FALSE(BackupFitsAdapter(Type2(), 1, error));
    EXPECT_NE(error.find("type 2 adapter, this adapter is of type 1"), std::string::npos) << error;
}

TEST(ConfigBackup, ChangesAreCheckedAsTheWindowsCheckThem) {
    // Each case names the type, the key, the value to set and whether ChangeSetting must accept
    // it; limits are counted in bytes, not letters.
    struct {
        std::uint8_t type;
        const char* key;
        std::string value;
        bool accepted;
    } const cases[] = {
        // The fields hold bytes: 247 of them for the name (the zero is the 248th), 1 to 16 for the
        // PIN; a letter beyond ASCII takes two or more.
        {2, "local_name", "", true},
        {2, "local_name", std::string(247, 'n'), true},
        {2, "local_name", std::string(248, 'n'), false},
        {2, "local_name", Repeat("\xC3\xA4", 123) + "n", true}, // 247 bytes
        {2, "local_name", Repeat("\xC3\xA4", 124), false},      // 124 letters, 248 bytes
        {2, "local_name", "B\xFCro", false},                    // Latin-1, not UTF-8
        {2, "local_name", "\xE2\x82", false},                   // a character cut short
        {1, "local_name", std::string(247, 'n'), true},
        {1, "local_name", std::string(248, 'n'), false},
        {2, "pin", "1234567890123456", true},
        {2, "pin", "12345678901234567", false},
        {2, "pin", Repeat("\xC3\xA4", 8), true}, // 8 letters, 16 bytes
        {2, "pin", Repeat("\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", 2) + "\xC3\x84\xC3\x96",
         false}, // 16 letters, 32 bytes
        {2, "pin", "", false},
        {2, "pin",
         std::string("12\0"
                     "4",
                     4),
         false},
        {1, "pin", "1234567890123456", true},
        {1, "pin", Repeat("\xC3\xA4", 8) + "1", false},
        {1, "pin", "", false},
        {2, "master_channel", "1", true},
        {2, "master_channel", "30", true},
        {2, "master_channel", "0", false},
        {2, "master_channel", "31", false},
        {2, "master_channel", "x", false},
        {2, "master_address", "00-1a-7d-da-71-13", true},
        {2, "master_address", "00:1A:7D:DA:71:13", false},
        {2, "master_address", "0-1A-7D-DA-71-13", false},
        {2, "at_data_timeout", "9999", true},
        {2, "at_data_timeout", "0", false},
        {2, "at_data_timeout", "10000", false},
        {2, "baud_rate", "230400", true},
        {2, "baud_rate", "14400", false},
        {2, "stop_bits", "3", false},
        {2, "data_bits", "7", false},  // reported, never written
        {2, "master_psm", "3", false}, // type 1 only
        {2, "scannable", "maybe", false},
        {1, "master_psm", "65535", true},
        {1, "master_psm", "65536", false},
        {1, "data_bits", "7", true},
        {1, "scannable", "true", false}, // type 2 only
        {1, "flow_control", "xon", false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh fixture, and a copy is kept to prove that a refusal
        // changes nothing.
        TAdapterConfig config = c.type == 1 ? Type1() : Type2();
        const TAdapterConfig before = config;
        std::string error;
        EXPECT_EQ(ChangeSetting(config, c.key, c.value, error), c.accepted)
            << c.key << "=" << c.value << ": " << error;
        const std::string key = c.key;
        if (!c.accepted) {
            EXPECT_TRUE(CompareConfigs(before, config).empty()) << c.key << " left a change behind";
            // The empty PIN is skipped because std::string::find of an empty string returns 0,
            // which would fail the check.
            if (key == "pin" && !c.value.empty()) {
                EXPECT_EQ(error.find(c.value), std::string::npos) << "a PIN is never repeated";
            }
        } else if (key == "local_name" || key == "pin") {
            // What fits is held whole, never a shortened copy.
            EXPECT_EQ(Setting(config, c.key), c.value) << c.key;
        }
    }
}

// ParseBackup accepts an empty PIN from a backup, while ChangeSetting refuses the same value with
// the 1-to-16-bytes reason.
TEST(ConfigBackup, ABackupMayGiveBackAnEmptyPinThatAUserMayNotSet) {
    TAdapterConfig two = Type2();
    two.parameters[PIN] = Text("");
    TAdapterConfig parsed;
    std::string error;
    ASSERT_TRUE(ParseBackup(FormatBackup(two), parsed, error)) << error;
    EXPECT_EQ(Setting(parsed, "pin"), "");
    EXPECT_FALSE(ChangeSetting(two, "pin", "", error));
    EXPECT_NE(error.find("1 to 16 bytes"), std::string::npos) << error;
}

TEST(ConfigBackup, UnknownSettingsNameWhatTheAdapterDidNotReport) {
    TAdapterConfig two = Type2();
    EXPECT_TRUE(UnknownSettings(two).empty());
    // Removing the PIN and security mode parameters makes the PIN and the four security settings
    // unknown. A mode of 7 matches no connected_to choice, so that setting is unknown too.
    two.parameters.erase(PIN);
    two.parameters.erase(SECURITY_MODE);
    two.parameters[RS232_MODE] = Num(7); // no choice stands for it
    EXPECT_EQ(UnknownSettings(two),
              (std::vector<std::string>{"pin", "enforce_authentication", "enforce_encryption", "scannable",
                                        "pageable", "pairable", "connected_to"}));
    two.parameters.clear();
    // With no parameters left, every type 2 key listed by SettingKeys is unknown.
    EXPECT_EQ(UnknownSettings(two).size(), SettingKeys(2).size());
    // Type 1 holds whole blocks; a field its format lacks is no gap.
    TAdapterConfig one = Type1();
    // Format 2 has no connected_to field; it reads as "unknown" but is not counted as missing.
    one.blockExt[3] = 2;
    EXPECT_EQ(Setting(one, "connected_to"), "unknown");
    EXPECT_TRUE(UnknownSettings(one).empty());
}

TEST(ConfigBackup, AType1ChangeIsWhatTheProgramsApplyWrites) {
    TAdapterConfig config = Type1();
    std::string error;
    // The change goes through the program's own write. The flow byte 5 of the fixture comes back
    // as 1 because the extended block's 12 reads as hardware, and the serial-format copy is
    // brought back in step.
    ASSERT_TRUE(ChangeSetting(config, "parity", "odd", error)) << error;
    namespace X = ConfigBlockExtField;
    namespace B = ConfigBlockField;
    EXPECT_EQ(config.blockExt[X::kSerialFormat.offset], 0x0B);   // new layout: odd, 8 bits
    EXPECT_EQ(config.blockExt[X::kSerialCopy.offset + 1], 0x0B); // and its copy
    EXPECT_EQ(config.block[B::kSerialFormat.offset], 0x18);      // old layout: odd, 8 bits
    EXPECT_EQ(config.block[B::kFlowControl.offset], 1);          // hardware, as sent
    EXPECT_EQ(config.block[B::kKept10.offset], 0xAA);            // kept as received
    EXPECT_EQ(config.blockExt[X::kKept94.offset + 2], 0x77);
    EXPECT_EQ(Setting(config, "parity"), "odd");
}

TEST(ConfigBackup, DifferencesNameTheSettingAndTheByteAndMarkThePin) {
    TAdapterConfig expected = Type1();
    TAdapterConfig found = expected;
    // The record takes the PIN from the extended block, which comes last.
    found.blockExt[ConfigBlockExtField::kPin.offset] = '1';
    // Byte 40 lies inside the name that starts at 35, so it shows both as local_name and as the
    // raw "block 40". Named settings come before raw bytes in the list.
    found.block[40] ^= 0xFF;
    std::vector<std::string> what;
    for (const TDifference& d : CompareConfigs(expected, found)) {
        what.push_back(d.what);
        EXPECT_EQ(d.secret, d.what == "pin" || d.what == "block_ext 55") << d.what;
    }
    EXPECT_EQ(what, (std::vector<std::string>{"local_name", "pin", "block 40", "block_ext 55"}));

    TAdapterConfig two = Type2();
    TAdapterConfig lacking = two;
    lacking.parameters.erase(LOW_LATENCY);
    // Only the missing LOW_LATENCY counts; it is reported with the found value "unknown".
    lacking.parameters[RS232_DATA_BITS] = Num(3); // never written: not compared
    const auto differences = CompareConfigs(two, lacking);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences[0].what, "low_latency");
    EXPECT_EQ(differences[0].found, "unknown");
}

TEST(ConfigBackup, ACloneNeverCarriesTheSourceAdaptersOwnAddress) {
    // Type 2: the source as its own master-mode target, its address in its name.
    TAdapterConfig two = Type2();
    std::string error;
    // Both edits are needed for the two notes: one for the master target, one for the name.
    ASSERT_TRUE(ChangeSetting(two, "master_address", "AB-CD-EF-12-34-56", error));
    ASSERT_TRUE(ChangeSetting(two, "local_name", "Port ABCDEF123456 / AB-CD-EF-12-34-56", error));
    const auto notes = ApplyCloneRule(two, kDestination);
    EXPECT_EQ(notes.size(), 2u);
    // A target equal to the source's own address becomes FF-FF-FF-FF-FF-FF and is not turned into
    // the destination.
    EXPECT_EQ(Setting(two, "master_address"), "FF-FF-FF-FF-FF-FF");
    // The plain hex and the dashed forms are both replaced. kDestination bytes 01 to 06 show last
    // byte first, as 060504030201 and 06-05-04-03-02-01.
    EXPECT_EQ(Setting(two, "local_name"), "Port 060504030201 / 06-05-04-03-02-01");
    EXPECT_EQ(two.address, kDestination);

    // Type 1: the address in a kept field, in either byte order.
    TAdapterConfig one = Type1();
    // The source address is placed in stored order at 10-15 and reversed at 30-35, both inside the
    // kept bytes 4-53.
    std::copy(kSource.begin(), kSource.end(), one.blockExt.begin() + 10);
    std::copy(kSource.rbegin(), kSource.rend(), one.blockExt.begin() + 30);
    const TAdapterConfig before = one;
    ApplyCloneRule(one, kDestination);
    EXPECT_TRUE(std::equal(kDestination.begin(), kDestination.end(), one.blockExt.begin() + 10));
    EXPECT_TRUE(std::equal(kDestination.rbegin(), kDestination.rend(), one.blockExt.begin() + 30));
    // Every byte outside the two replaced ranges must stay as it was.
    for (std::size_t i = 0; i < one.blockExt.size(); ++i)
        if ((i < 10 || i >= 16) && (i < 30 || i >= 36)) {
            EXPECT_EQ(one.blockExt[i], before.blockExt[i]) << i;
        }
    // The block's target bytes 0x10 to 0x15 are not the source address, so they stay.
    EXPECT_EQ(one.block, before.block); // a master target of another device stays

    // Onto the adapter it came from, nothing changes.
    TAdapterConfig same = Type2();
    ASSERT_TRUE(ChangeSetting(same, "master_address", "AB-CD-EF-12-34-56", error));
    // With the source as destination, no notes are made and the target address stays.
    EXPECT_TRUE(ApplyCloneRule(same, kSource).empty());
    EXPECT_EQ(Setting(same, "master_address"), "AB-CD-EF-12-34-56");
}

// Switches the C library's locale to the first of the names it has; puts the previous one back.
class LocaleSwitch {
public:
    // The name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by later setlocale calls.
    LocaleSwitch() : previous_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleSwitch() { std::setlocale(LC_ALL, previous_.c_str()); }
    // Tries the names in order and stops at the first the C library accepts. If none is accepted,
    // it returns false with the locale unchanged.
    bool Use(std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name))
                return true;
        return false;
    }

private:
    std::string previous_;
};

// The configuration's texts are UTF-8 whatever the local character set: under an 8-bit one
// (a Windows ANSI code page) a file round trip, an edited file and a changed name must keep
// "\xC3\x9F" as it is, never encode its two bytes a second time.
TEST(ConfigBackup, TextsStayUtf8UnderAnEightBitLocalCharacterSet) {
    LocaleSwitch locale;
    // The test is skipped unless a locale was set and the single byte E4 converts to the two UTF-8
    // bytes C3 A4, which proves an 8-bit local character set.
    if (!locale.Use({"de_DE.CP1252", "de_DE.cp1252", "de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE",
                     "en_US.ISO-8859-1", "en_US.iso88591"}) ||
        LocalToDisplayUtf8("\xE4") != "\xC3\xA4")
        GTEST_SKIP() << "no Latin-1 locale";
    // The literal is split because 'e' is a hex digit: "\x9Fe" would be read as one escape. The
    // split literals at 437 and 444 do the same for '1'.
    const std::string strasse = "Stra\xC3\x9F"
                                "e";

    const TAdapterConfig two = Type2();
    TAdapterConfig parsed;
    std::string error;
    ASSERT_TRUE(ParseBackup(FormatBackup(two), parsed, error)) << error;
    EXPECT_EQ(parsed.parameters[LOCAL_NAME].bytes, two.parameters.at(LOCAL_NAME).bytes);
    EXPECT_TRUE(CompareConfigs(two, parsed).empty());

    TAdapterConfig one = Type1();
    ASSERT_TRUE(ChangeSetting(one, "local_name", strasse, error)) << error;
    ASSERT_TRUE(ChangeSetting(one, "pin",
                              "\xC3\x9F"
                              "1",
                              error));
    // A change of another value writes the name and the PIN back as they were.
    ASSERT_TRUE(ChangeSetting(one, "master_channel", "9", error)) << error;
    EXPECT_EQ(Setting(one, "local_name"), strasse);
    EXPECT_EQ(Setting(one, "pin"), "\xC3\x9F"
                                   "1");
    // The PIN is counted in bytes: C3, 9F and '1' make 3.
    EXPECT_EQ(one.blockExt[ConfigBlockExtField::kPinLength.offset], 3);
    std::string text = FormatBackup(one);
    // Editing the channel in the text makes the parse write the blocks from the settings, which
    // re-encodes the name.
    text.replace(text.find("master_channel = 9"), 18, "master_channel = 4");
    ASSERT_TRUE(ParseBackup(text, parsed, error)) << error;
    EXPECT_EQ(Setting(parsed, "local_name"), strasse);
    // "Stra\xC3\x9Fe" is 7 bytes, so 8 bytes from the name offset must be those bytes and a zero.
    EXPECT_EQ(std::string(parsed.block.begin() + ConfigBlockField::kLocalName.offset,
                          parsed.block.begin() + ConfigBlockField::kLocalName.offset + 8),
              strasse + '\0');

    TAdapterConfig changed = Type2();
    ASSERT_TRUE(ChangeSetting(changed, "local_name", strasse, error)) << error;
    EXPECT_EQ(Setting(changed, "local_name"), strasse);
    ASSERT_TRUE(ChangeSetting(changed, "pin", "\xC3\x9F", error));
    // The PIN parameter holds the two UTF-8 bytes, not a local-character-set byte.
    EXPECT_EQ(changed.parameters[PIN].bytes, (std::vector<std::uint8_t>{0xC3, 0x9F}));
}

} // namespace
