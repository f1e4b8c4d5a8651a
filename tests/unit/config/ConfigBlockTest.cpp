/*
 * Tests TConfigRecord, which stores a received configuration block and extended block and produces
 * them again. It reads name and PIN as UTF-8 and converts between record fields and the items of
 * the RS-232 and main dialogs. Stored blocks must come back byte-identical, apart from fields a
 * dialog rewrites. Fields that both blocks carry take the values of whichever block was stored
 * last. The fixture blocks hold non-zero bytes in kept fields and behind zeros, so any byte that
 * is lost or zeroed shows in a comparison.
 */
#include "core/config/ConfigBlock.h"

#include "tests/support/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// With kFlowVersion the selection offers a flow-control item; with kOldVersion it has none (the
// last RS232SelectionFromRecord case).
constexpr std::uint32_t kFlowVersion = 0x013C0300;
constexpr std::uint32_t kOldVersion = 0x013C0200;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pads with zeros up to size; resize also cuts a longer input.
Bytes Padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

// A configuration block as an adapter sends it, with non-zero bytes in the fields the tool keeps
// and behind the PIN's zero. Byte 34 is 0 or 1 and the name area is zero behind the name, as the
// adapter writes them.
Bytes ReceivedBlock() {
    // PSM 00 03 is stored high byte first and reads as 3. The name ends with a two-byte UTF-8
    // letter, so LocalNameUtf8 must return those bytes unconverted.
    return Padded(Cat({
                      Hex("563412EFCDAB"),                       // 0: target address
                      Hex("01 0003 05"),                         // 6: master mode, PSM 3, channel 5
                      Hex("A5 5A C3"),                           // 10: kept
                      Hex("'1234' 00 E1E2E3E4E5E6E7E8E9EAEBEC"), // 13: PIN and what lies behind it
                      Hex("01 01 07 10 01"),                     // 30: security, rate, format, flow
                      Hex("'Tessarlink M' C3BC 'ller'"),         // 35: local name
                  }),
                  kConfigBlockSize);
}

// An extended block: every byte non-zero and different from its neighbours.
Bytes ReceivedExtBlock(std::uint32_t formatNumber) {
    Bytes b(kConfigBlockExtSize);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>((i * 37 + 11) % 255 + 1);
    // The first four bytes hold the format number, high byte first; format 3 is 00 00 00 03.
    b[0] = static_cast<std::uint8_t>(formatNumber >> 24);
    b[1] = static_cast<std::uint8_t>(formatNumber >> 16);
    b[2] = static_cast<std::uint8_t>(formatNumber >> 8);
    b[3] = static_cast<std::uint8_t>(formatNumber);
    // The PIN field is 17 bytes (5 digits, a zero, 11 filler bytes), filling 55-71 with the length
    // at 54.
    const Bytes pin = Hex("'98765' 00 F1F2F3F4F5F6F7F8F9FAFB");
    b[54] = 5;
    std::copy(pin.begin(), pin.end(), b.begin() + 55);
    b[76] = 7;    // 115200
    b[77] = 0x1B; // even parity, 8 data bits
    b[78] = 12;   // hardware flow control
    b[83] = 2;    // PC
    b[85] = 1;
    b[86] = 0;
    // Bytes 87-93 become a copy of 76-82, as the written blocks keep them.
    std::copy(b.begin() + 76, b.begin() + 83, b.begin() + 87);
    return b;
}

template <std::size_t N> Bytes AsBytes(const std::array<std::uint8_t, N>& block) {
    return Bytes(block.begin(), block.end());
}

// The extended block is stored second, so the shared fields end with its values.
TConfigRecord Received(const Bytes& block, const Bytes& ext) {
    TConfigRecord record;
    const ExactBuffer b(block);
    const ExactBuffer e(ext);
    EXPECT_TRUE(record.StoreConfigBlock(b.data(), b.size()));
    EXPECT_TRUE(record.StoreConfigBlockExt(e.data(), e.size()));
    return record;
}

TEST(ConfigBlockTest, ReceivedBlocksGoBackByteIdentical) {
    const Bytes block = ReceivedBlock();
    TConfigRecord record;
    ASSERT_TRUE(record.StoreConfigBlock(block.data(), block.size()));
    EXPECT_EQ(HexText(record.ConfigBlockBytes().data(), kConfigBlockSize),
              HexText(block.data(), block.size()));
    EXPECT_EQ(record.LocalNameUtf8(), "Tessarlink M\xC3\xBCller");
    EXPECT_EQ(record.PinUtf8(), "1234");
    EXPECT_EQ(record.masterPsm, 3);

    // The same record takes each extended block in turn. The format number is read from the
    // block's first four bytes, including a value far above 3.
    for (std::uint32_t format : {2u, 3u, 0x01020304u}) {
        SCOPED_TRACE(format);
        const Bytes ext = ReceivedExtBlock(format);
        ASSERT_TRUE(record.StoreConfigBlockExt(ext.data(), ext.size()));
        EXPECT_EQ(record.extFormatNumber, format);
        EXPECT_EQ(HexText(record.ConfigBlockExtBytes().data(), kConfigBlockExtSize),
                  HexText(ext.data(), ext.size()));
    }
}

// The fields both blocks carry take the values of the block that came last.
TEST(ConfigBlockTest, TheLastBlockSetsTheSharedFields) {
    const Bytes block = ReceivedBlock();
    const Bytes ext = ReceivedExtBlock(3);
    const TConfigRecord record = Received(block, ext);
    const Bytes written = AsBytes(record.ConfigBlockBytes());

    // The expected block takes the extended block's 17 PIN bytes and its rate and format. Its flow
    // byte is 1, the block's form of the extended block's 12.
    Bytes expected = block;
    std::copy(ext.begin() + 55, ext.begin() + 72, expected.begin() + 13); // PIN
    expected[32] = ext[76];
    expected[33] = ext[77];
    expected[34] = 1; // 12 in the extended block
    EXPECT_EQ(HexText(written.data(), written.size()), HexText(expected.data(), expected.size()));
    EXPECT_EQ(record.PinUtf8(), "98765");
}

// A short block fills what it holds; every field beyond it reads as zero, whatever was there.
// A longer one is taken up to the layout's size.
TEST(ConfigBlockTest, ShortAndLongPayloads) {
    const Bytes block = ReceivedBlock();
    const Bytes ext = ReceivedExtBlock(3);
    // Every shorter length is refused, yet the bytes it holds are stored and all later fields are
    // zeroed. 290 tests a block one byte short.
    for (std::size_t length : {0u, 1u, 8u, 20u, 34u, 35u, 40u, 290u}) {
        SCOPED_TRACE(length);
        TConfigRecord record = Received(block, ext);
        const ExactBuffer part(Bytes(block.begin(), block.begin() + static_cast<long>(length)));
        EXPECT_FALSE(record.StoreConfigBlock(part.data(), part.size()));
        const Bytes expected =
            Padded(Bytes(block.begin(), block.begin() + static_cast<long>(length)), block.size());
        EXPECT_EQ(HexText(record.ConfigBlockBytes().data(), kConfigBlockSize),
                  HexText(expected.data(), expected.size()));
    }
    for (std::size_t length : {0u, 3u, 4u, 60u, 96u}) {
        SCOPED_TRACE(length);
        TConfigRecord record = Received(block, ext);
        const ExactBuffer part(Bytes(ext.begin(), ext.begin() + static_cast<long>(length)));
        EXPECT_FALSE(record.StoreConfigBlockExt(part.data(), part.size()));
        const Bytes expected =
            Padded(Bytes(ext.begin(), ext.begin() + static_cast<long>(length)), ext.size());
        EXPECT_EQ(HexText(record.ConfigBlockExtBytes().data(), kConfigBlockExtSize),
                  HexText(expected.data(), expected.size()));
    }

    TConfigRecord record;
    // A null pointer is refused whatever length comes with it.
    EXPECT_FALSE(record.StoreConfigBlock(nullptr, 100));
    // Extra bytes past the layout are ignored and the call succeeds.
    const ExactBuffer longer(Cat({block, Bytes(20, 0xEE)}));
    EXPECT_TRUE(record.StoreConfigBlock(longer.data(), longer.size()));
    EXPECT_EQ(AsBytes(record.ConfigBlockBytes()), block);
    const ExactBuffer longerExt(Cat({ext, Bytes(3, 0xEE)}));
    EXPECT_TRUE(record.StoreConfigBlockExt(longerExt.data(), longerExt.size()));
    EXPECT_EQ(AsBytes(record.ConfigBlockExtBytes()), ext);
}

TEST(ConfigBlockTest, ReceivedNameKeepsAtMost248Bytes) {
    const std::string a247(247, 'a');
    const struct {
        const char* name;
        Bytes area; // bytes 35-290
        std::string kept;
    } cases[] = {
        {"no zero at all", Bytes(256, 'a'), std::string(248, 'a')},
        {"zero at 248", Padded(Bytes(248, 'b'), 256), std::string(248, 'b')},
        {"character cut by the limit", Padded(Cat({Bytes(247, 'a'), Hex("C3BC 'x'")}), 256), a247},
        {"three-byte character cut", Padded(Cat({Bytes(246, 'a'), Hex("E282AC")}), 256),
         std::string(246, 'a')},
        {"character ending at the limit", Padded(Cat({Bytes(246, 'a'), Hex("C3BC 'x'")}), 256),
         std::string(246, 'a') + "\xC3\xBC"},
        {"empty", Bytes(256, 0), ""},
    };
    // A name of 247 'a' followed by C3 BC puts BC at byte 248, past the limit, so the cut C3 is
    // dropped too. 246 'a' followed by C3 BC ends exactly at 248 bytes and is kept whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TConfigRecord record;
        const ExactBuffer block(Cat({Bytes(35, 0), c.area}));
        record.StoreConfigBlock(block.data(), block.size());
        EXPECT_EQ(record.LocalNameUtf8(), c.kept);
        const auto written = record.ConfigBlockBytes();
        // The written block holds the kept name followed by a zero, whatever the received area
        // held beyond it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()) + 35), c.kept);
    }
}

TEST(SerialFormatTest, OldAndNewLayouts) {
    const struct {
        int parityItem;
        int dataBitsItem;
        std::uint8_t oldLayout;
        std::uint8_t newLayout;
    } cases[] = {
        {0, 1, 0x10, 0x03}, // None, 8
        {0, 0, 0x00, 0x02}, // None, 7
        {1, 1, 0x18, 0x0B}, // Odd, 8
        {1, 0, 0x08, 0x0A}, // Odd, 7
        {2, 1, 0x18, 0x1B}, // Even, 8: the old layout has no room for "even"
        {2, 0, 0x08, 0x1A}, // Even, 7
        {kNoItem, kNoItem, 0x10, 0x03},
    };
    // The old layout packs parity and data bits into one code and the new one into another.
    // Without a chosen item, both fall back to the codes for None and 8 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parityItem << "/" << c.dataBitsItem);
        EXPECT_EQ(SerialFormatOldLayout(c.parityItem, c.dataBitsItem), c.oldLayout);
        EXPECT_EQ(SerialFormatNewLayout(c.parityItem, c.dataBitsItem), c.newLayout);
    }
}

TEST(RS232SelectionTest, FromTheRecord) {
    // Each case sets the extended format, the firmware version and the three record bytes, and
    // gives the items expected. Below format 3 the 1200 code selects the 2400 item, and the old
    // layout reads only 0x08 and 0x18 as odd.
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint32_t version;
        std::uint8_t baud;
        std::uint8_t serial;
        std::uint8_t flow;
        int baudItem;
        int parityItem;
        int dataBitsItem;
        std::optional<int> flowItem;
    } cases[] = {
        {"115200 8N1, hardware", 3, kFlowVersion, 7, 0x03, 12, 8, 0, 1, 0},
        {"1200 from format 3 on", 3, kFlowVersion, 0xE0, 0x1B, 0, 0, 2, 1, 1},
        {"1200 shows 2400 below format 3", 2, kFlowVersion, 0xE0, 0x10, 1, 1, 0, 1, 0},
        {"unknown rate selects nothing", 3, kFlowVersion, 9, 0x0A, 0, kNoItem, 1, 0, 1},
        {"new layout without data bits", 3, kFlowVersion, 0, 0x1C, 0, 1, 2, kNoItem, 1},
        {"old layout odd, 7 bits", 2, kFlowVersion, 3, 0x08, 1, 4, 1, 0, 0},
        {"old layout reads 0x18 as odd", 2, kFlowVersion, 3, 0x18, 1, 4, 1, 1, 0},
        {"old layout other parity codes are none", 2, kFlowVersion, 3, 0x1B, 1, 4, 0, 1, 0},
        {"old layout data-bits item beyond the list", 2, kFlowVersion, 3, 0x20, 1, 4, 0, kNoItem, 0},
        {"no flow control below 1.60.3", 3, kOldVersion, 7, 0x03, 12, 8, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TConfigRecord record;
        record.extFormatNumber = c.format;
        record.baudRate = c.baud;
        record.serialFormat = c.serial;
        record.flowControl = c.flow;
        const TRS232Selection s = RS232SelectionFromRecord(record, c.version);
        EXPECT_EQ(s.baudRateItem, c.baudItem);
        EXPECT_EQ(s.parityItem, c.parityItem);
        EXPECT_EQ(s.dataBitsItem, c.dataBitsItem);
        EXPECT_EQ(s.flowControlItem, c.flowItem);
    }
}

// Below format 3 these three fields give no value at all; from format 3 on, a connectedTo outside
// the list gives kNoItem.
TEST(RS232SelectionTest, ExtendedControlsOnlyFromFormat3) {
    TConfigRecord record;
    record.connectedTo = 1;
    record.ignoreRpn = 1;
    record.sendRpn = 0;
    record.extFormatNumber = 2;
    TRS232Selection s = RS232SelectionFromRecord(record, kFlowVersion);
    EXPECT_FALSE(s.connectedToItem);
    EXPECT_FALSE(s.ignoreRpn);
    EXPECT_FALSE(s.sendRpn);

    record.extFormatNumber = 3;
    s = RS232SelectionFromRecord(record, kFlowVersion);
    EXPECT_EQ(s.connectedToItem, 1);
    EXPECT_EQ(s.ignoreRpn, true);
    EXPECT_EQ(s.sendRpn, false);
    record.connectedTo = 7;
    EXPECT_EQ(RS232SelectionFromRecord(record, kFlowVersion).connectedToItem, kNoItem);
}

// The windows as the adapter's blocks filled them: baud 115200, "Even", "8", "Hardware", PC.
TRS232Items ItemsOf(const TRS232Selection& s) {
    // Items the selection leaves empty become kNoItem, 0 or false, as in a window with nothing
    // chosen.
    TRS232Items items;
    items.baudRateItem = s.baudRateItem;
    items.parityItem = s.parityItem;
    items.dataBitsItem = s.dataBitsItem;
    items.flowControlItem = s.flowControlItem.value_or(kNoItem);
    items.connectedToItem = s.connectedToItem.value_or(0);
    items.ignoreRpn = s.ignoreRpn.value_or(false);
    items.sendRpn = s.sendRpn.value_or(false);
    return items;
}

// Item 0 ("Hardware") writes 1 in block byte 34 and 12 in extended byte 78 and in its copy at 89.
// Item 1 writes 0 in both.
TEST(ConfigWriteTest, HardwareFlowControlIsOneAndTwelve) {
    TConfigRecord record = Received(ReceivedBlock(), ReceivedExtBlock(3));
    TRS232Items items = ItemsOf(RS232SelectionFromRecord(record, kFlowVersion));
    items.flowControlItem = 0;
    const TConfigWrite write = PrepareConfigWrite(record, items, MainSettingsFromRecord(record));
    ASSERT_TRUE(write.extBlock);
    EXPECT_EQ(write.block[34], 1);
    EXPECT_EQ((*write.extBlock)[78], 12);
    EXPECT_EQ((*write.extBlock)[89], 12); // the copy of 78

    // Either block read back selects "Hardware" again.
    TConfigRecord again;
    // Each block is stored alone to prove that it maps back to item 0 by itself.
    again.StoreConfigBlock(write.block.data(), write.block.size());
    EXPECT_EQ(RS232SelectionFromRecord(again, kFlowVersion).flowControlItem, 0);
    again.StoreConfigBlockExt(write.extBlock->data(), write.extBlock->size());
    EXPECT_EQ(RS232SelectionFromRecord(again, kFlowVersion).flowControlItem, 0);

    items.flowControlItem = 1;
    const TConfigWrite none = PrepareConfigWrite(record, items, MainSettingsFromRecord(record));
    EXPECT_EQ(none.block[34], 0);
    EXPECT_EQ((*none.extBlock)[78], 0);
}

// From format 3 on both blocks are written, the extended one with the new layout in 77 and 88
// and the other with the old layout in 33; below format 3 only the configuration block.
// Afterwards the record holds the layout that showing the dialog reads for the format.
TEST(ConfigWriteTest, SerialFormatLayoutsByFormatNumber) {
    for (std::uint32_t format : {2u, 3u}) {
        SCOPED_TRACE(format);
        const Bytes block = ReceivedBlock();
        const Bytes ext = ReceivedExtBlock(format);
        TConfigRecord record = Received(block, ext);
        TRS232Items items = ItemsOf(RS232SelectionFromRecord(record, kFlowVersion));
        items.parityItem = 2; // "Even"
        items.dataBitsItem = 1;
        const TConfigWrite write = PrepareConfigWrite(record, items, MainSettingsFromRecord(record));

        // The old layout has no code for even, so even with 8 bits is written as 0x18.
        EXPECT_EQ(write.block[33], 0x18);
        if (format >= 3) {
            ASSERT_TRUE(write.extBlock);
            const auto& e = *write.extBlock;
            EXPECT_EQ(e[77], 0x1B);
            EXPECT_EQ(e[88], 0x1B);
            EXPECT_EQ(Bytes(e.begin() + 87, e.begin() + 94),
                      Bytes({e[76], e[77], e[78], e[79], e[80], e[81], e[82]}));
            EXPECT_EQ(record.serialFormat, 0x1B);
            // Every kept byte of the extended block goes back as received.
            for (std::size_t i = 0; i < kConfigBlockExtSize; ++i) {
                // Kept bytes are those outside the PIN (54-71), rate, format and flow (76-78), 83,
                // 85-86 and the copy at 87-93.
                const bool kept =
                    (i >= 4 && i < 54) || (i >= 72 && i < 76) || (i >= 79 && i < 83) || i == 84 || i >= 94;
                if (kept) {
                    EXPECT_EQ(e[i], ext[i]) << "byte " << i;
                }
            }
        } else {
            EXPECT_FALSE(write.extBlock);
            // Below format 3 the record keeps the old-layout code, which is what showing the
            // dialog reads for that format.
            EXPECT_EQ(record.serialFormat, 0x18);
        }
        EXPECT_EQ(Bytes(write.block.begin() + 10, write.block.begin() + 13),
                  Bytes(block.begin() + 10, block.begin() + 13));
        EXPECT_EQ(RS232SelectionFromRecord(record, kFlowVersion).dataBitsItem, 1);
    }
}

TEST(ConfigWriteTest, UnchangedWindowsWriteWhatWasReceived) {
    const Bytes block = ReceivedBlock();
    const Bytes ext = ReceivedExtBlock(3);
    TConfigRecord record = Received(block, ext);
    const TConfigWrite write = PrepareConfigWrite(
        record, ItemsOf(RS232SelectionFromRecord(record, kFlowVersion)), MainSettingsFromRecord(record));
    ASSERT_TRUE(write.extBlock);
    // The PIN field is written zero-filled behind the PIN; everything else is as received.
    Bytes expectedExt = ext;
    // The PIN is 5 bytes, so 60-71 come out zero, unlike the received filler.
    std::fill(expectedExt.begin() + 55 + 5, expectedExt.begin() + 72, 0);
    EXPECT_EQ(HexText(write.extBlock->data(), write.extBlock->size()),
              HexText(expectedExt.data(), expectedExt.size()));
    EXPECT_EQ(write.localNameUtf8, "Tessarlink M\xC3\xBCller");
}

TEST(ConfigWriteTest, RateWithoutItemKeepsTheRecordsCode) {
    TConfigRecord record;
    record.baudRate = 0x2A;
    TRS232Items items;
    items.baudRateItem = kNoItem;
    // With no item chosen, the received code stays unchanged. Items 0 and 9 map to the codes 0xE0
    // and 8.
    CollectRS232Settings(record, items);
    EXPECT_EQ(record.baudRate, 0x2A);
    items.baudRateItem = 0;
    CollectRS232Settings(record, items);
    EXPECT_EQ(record.baudRate, 0xE0);
    items.baudRateItem = 9;
    CollectRS232Settings(record, items);
    EXPECT_EQ(record.baudRate, 8);
}

TEST(ConfigWriteTest, TakeRS232DialogStoresTheNewLayoutFromFormat3) {
    TRS232Items items;
    items.baudRateItem = 8;
    items.parityItem = 1;
    items.dataBitsItem = 0;
    items.flowControlItem = 0;
    items.connectedToItem = 2;
    items.ignoreRpn = true;
    items.sendRpn = true;

    TConfigRecord record;
    record.extFormatNumber = 3;
    // From format 3 the serial format gets the new code 0x0A. The copy holds rate 7 (item 8), that
    // format and flow 12, and zeros where the record held zeros.
    TakeRS232Dialog(record, items);
    EXPECT_EQ(record.serialFormat, 0x0A);
    EXPECT_EQ(record.serialCopy, (std::array<std::uint8_t, 7>{7, 0x0A, 12, 0, 0, 0, 0}));
    EXPECT_EQ(record.connectedTo, 2);
    EXPECT_EQ(record.ignoreRpn, 1);
    EXPECT_EQ(record.sendRpn, 1);

    record.extFormatNumber = 2;
    // Below format 3 the same items store the old code 0x08 in the format and in the copy.
    TakeRS232Dialog(record, items);
    EXPECT_EQ(record.serialFormat, 0x08);
    EXPECT_EQ(record.serialCopy[1], 0x08);
}

// Forces the "C" locale for each test so the name and PIN conversions do not depend on the
// machine. The member's destructor restores the previous locale.
class MainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(locale.Use({"C"})); }
    LocaleSwitch locale;
};

TEST_F(MainSettingsTest, CollectedNameAndPinFitTheirFields) {
    TConfigRecord record = Received(ReceivedBlock(), ReceivedExtBlock(3));
    TMainSettings settings = MainSettingsFromRecord(record);
    EXPECT_EQ(settings.localName, "Tessarlink M\xC3\xBCller");
    EXPECT_EQ(settings.pin, "98765");
    EXPECT_TRUE(settings.masterMode);
    EXPECT_EQ(settings.target.psm, 3);
    EXPECT_EQ(settings.target.serverChannel, 5);
    EXPECT_EQ(BdAddrToText(settings.target.address), "AB-CD-EF-12-34-56");

    // A 248-byte name is cut to 247 bytes and a 16-byte PIN is kept whole with a zero at index 16.
    settings.localName = std::string(248, 'n');
    settings.pin = "1234567890123456";
    settings.enforceAuthentication = false;
    CollectMainSettings(record, settings);
    EXPECT_EQ(record.LocalNameUtf8(), std::string(247, 'n'));
    EXPECT_EQ(record.pinLength, 16);
    EXPECT_EQ(record.PinUtf8(), "1234567890123456");
    EXPECT_EQ(record.pin[16], 0);
    EXPECT_EQ(record.enforceAuthentication, 0);

    const auto block = record.ConfigBlockBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 35), std::string(247, 'n'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 13), "1234567890123456");
    const auto ext = record.ConfigBlockExtBytes();
    // The extended block stores the length 16 at 54 and the PIN with its zero in the 17 bytes from
    // 55.
    EXPECT_EQ(ext[54], 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ext.data()) + 55, 17),
              std::string("1234567890123456\0", 17));

    // Shown again: all sixteen characters.
    EXPECT_EQ(MainSettingsFromRecord(record).pin, "1234567890123456");

    // Empty values are taken here, leaving PIN length 0, although ChangeSetting refuses an empty
    // PIN.
    settings.pin = "";
    settings.localName = "";
    CollectMainSettings(record, settings);
    EXPECT_EQ(record.pinLength, 0);
    EXPECT_EQ(record.PinUtf8(), "");
    EXPECT_EQ(record.LocalNameUtf8(), "");
}

// A PIN field without its zero shows its first 16 bytes.
TEST_F(MainSettingsTest, PinWithoutZeroShowsSixteenBytes) {
    // Only 30 bytes reach StoreConfigBlock, so it fails. It still fills bytes 13-29, a PIN field
    // of 17 '5' with no zero, and only the first 16 are shown.
    const Bytes block = Cat({Bytes(13, 0), Bytes(17, '5')});
    TConfigRecord record;
    record.StoreConfigBlock(block.data(), block.size());
    EXPECT_EQ(MainSettingsFromRecord(record).pin, std::string(16, '5'));
}

} // namespace
