/*
 * Tests the parameter layer: decoding an adapter's parameter reply from raw bytes, the table of
 * parameter names, forms and read and write orders, the conversions between received numbers and
 * dialog controls, and the byte limits for names and PINs. Reply tests build bytes with Hex and
 * decode them through Decode, which copies them into an exactly sized buffer so that a read past
 * the payload stands out. Text tests switch the locale through the fixture's LocaleSwitch, and the
 * Latin-1 test skips itself where no such locale exists. The other tests compare fixed inputs with
 * their expected results, as tables where there are many cases.
 */
#include "core/common/TextConversion.h"
#include "core/config/ParameterTable.h"

#include "tests/support/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Copies the bytes into an ExactBuffer before decoding, so the decoder sees a pointer and length
// with nothing readable behind the last byte.
TParameterReply Decode(const Bytes& bytes) {
    const ExactBuffer payload(bytes);
    return DecodeParameterReply(payload.data(), payload.size());
}

// One row of the reply table: the input as hex text and every field of the expected reply,
// including whether RemoteAddress must yield an address.
struct ReplyCase {
    const char* name;
    const char* hex;
    bool valid;
    std::uint16_t id;
    bool hasStatus;
    bool status;
    TParameterReply::TValueKind kind;
    std::uint32_t value;
    std::string text;
    bool sixByteText;
};

using Kind = TParameterReply;

// The rows read left to right as the reply is laid out: a two-byte id, then a status element whose
// second byte is the outcome, then one value element. Fewer than two bytes make the reply invalid,
// and a status element cut short leaves hasStatus false but the reply valid. A value is decoded
// only behind a status: "0101 08 01 08 05" keeps Kind::None. Unsigned values are big-endian, as in
// 01F4 giving 500. Wider unsigned forms report Unsigned with value 0, and a value or text longer
// than what remains yields None.
TEST(ParameterReplyTest, DecodesEveryReplyForm) {
    const ReplyCase cases[] = {
        {"empty", "", false, 0, false, false, Kind::None, 0, "", false},
        {"one byte", "01", false, 0, false, false, Kind::None, 0, "", false},
        {"id only", "0101", true, 0x0101, false, false, Kind::None, 0, "", false},
        {"set confirmed", "0101 28 01", true, 0x0101, true, true, Kind::None, 0, "", false},
        {"set refused", "0101 28 00", true, 0x0101, true, false, Kind::None, 0, "", false},
        {"any nonzero status is success", "0101 28 7F", true, 0x0101, true, true, Kind::None, 0, "", false},
        {"Boolean cut off", "0101 28", true, 0x0101, false, false, Kind::None, 0, "", false},
        {"no Boolean: the value is not looked at", "0101 08 01 08 05", true, 0x0101, false, false, Kind::None,
         0, "", false},
        {"uint8", "0101 28 01 08 05", true, 0x0101, true, true, Kind::Unsigned, 5, "", false},
        {"uint16", "0212 28 01 09 01F4", true, 0x0212, true, true, Kind::Unsigned, 500, "", false},
        {"uint32", "0201 28 01 0A 00010002", true, 0x0201, true, true, Kind::Unsigned, 0x10002, "", false},
        {"uint64 reads as 0", "0201 28 01 0B 0102030405060708", true, 0x0201, true, true, Kind::Unsigned, 0,
         "", false},
        {"uint128 reads as 0", "0201 28 01 0C 0102030405060708090A0B0C0D0E0F10", true, 0x0201, true, true,
         Kind::Unsigned, 0, "", false},
        {"uint16 cut off", "0212 28 01 09 01", true, 0x0212, true, true, Kind::None, 0, "", false},
        {"signed integer is no value", "0201 28 01 10 07", true, 0x0201, true, true, Kind::None, 0, "",
         false},
        {"Boolean as value is no value", "0201 28 01 28 01", true, 0x0201, true, true, Kind::None, 0, "",
         false},
        {"status false still decodes", "0201 28 00 08 07", true, 0x0201, true, false, Kind::Unsigned, 7, "",
         false},
        {"text8 with its zero", "0104 28 01 25 05 'Plug' 00", true, 0x0104, true, true, Kind::Text, 0,
         std::string("Plug\0", 5), false},
        {"text16", "0104 28 01 26 0003 'abc'", true, 0x0104, true, true, Kind::Text, 0, "abc", false},
        {"text32", "0104 28 01 27 00000002 'ab'", true, 0x0104, true, true, Kind::Text, 0, "ab", false},
        {"empty text ending the payload", "0115 28 01 25 00", true, 0x0115, true, true, Kind::Text, 0, "",
         false},
        {"text longer than the payload", "0104 28 01 25 09 'abc'", true, 0x0104, true, true, Kind::None, 0,
         "", false},
        {"text length field cut off", "0104 28 01 26 00", true, 0x0104, true, true, Kind::None, 0, "", false},
        {"huge text32 length", "0104 28 01 27 FFFFFFFF 'a'", true, 0x0104, true, true, Kind::None, 0, "",
         false},
        {"remote address of 6 bytes", "0103 28 01 25 06 563412000A00", true, 0x0103, true, true, Kind::Text,
         0, std::string("\x56\x34\x12\x00\x0A\x00", 6), true},
        {"remote address of 5 bytes", "0103 28 01 25 05 563412000A", true, 0x0103, true, true, Kind::Text, 0,
         std::string("\x56\x34\x12\x00\x0A", 5), false},
        {"6 bytes in a text16 are no address", "0103 28 01 26 0006 563412000A00", true, 0x0103, true, true,
         Kind::Text, 0, std::string("\x56\x34\x12\x00\x0A\x00", 6), false},
        {"bytes behind the value are ignored", "0101 28 01 08 01 FF FF", true, 0x0101, true, true,
         Kind::Unsigned, 1, "", false},
    };
    // Each row runs under its own trace name, so a failing field names the row it came from.
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TParameterReply r = Decode(Hex(c.hex));
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.hasStatus, c.hasStatus);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.valueKind, c.kind);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.sixByteText, c.sixByteText);
        // RemoteAddress must exist for exactly the rows with sixByteText set: a six-byte text8
        // yields one, but the same six bytes as text16 or as five bytes do not.
        EXPECT_EQ(r.RemoteAddress().has_value(), c.sixByteText);
    }
    // A null pointer is invalid even with a nonzero length.
    EXPECT_EQ(DecodeParameterReply(nullptr, 8).valid, false);
}

// The address bytes 56 34 12 EF CD AB come out as text from the last byte to the first,
// "AB-CD-EF-12-34-56", so the decoded address keeps the bytes in the order they arrived.
TEST(ParameterReplyTest, RemoteAddressKeepsTheAdapterByteOrder) {
    const TParameterReply r = Decode(Hex("0103 28 01 25 06 563412EFCDAB"));
    ASSERT_TRUE(r.RemoteAddress());
    EXPECT_EQ(BdAddrToText(*r.RemoteAddress()), "AB-CD-EF-12-34-56");
}

// Every cut of a reply decodes from a buffer of exactly its size: a read past it is a fault
// that AddressSanitizer reports.
TEST(ParameterReplyTest, EveryShortenedReplyStaysInsideItsPayload) {
    // Each reply is complete in its last element: a text8 with a trailing zero, a text32, a uint32
    // and a uint128.
    const Bytes replies[] = {
        Hex("0104 28 01 25 05 'Plug' 00"),
        Hex("0104 28 01 27 00000004 'Plug'"),
        Hex("0201 28 01 0A 00010002"),
        Hex("0201 28 01 0C 0102030405060708090A0B0C0D0E0F10"),
    };
    for (const Bytes& reply : replies) {
        // Every prefix from empty up to one byte short of the whole reply is decoded; the whole
        // reply itself is not part of this loop.
        for (std::size_t length = 0; length < reply.size(); ++length) {
            SCOPED_TRACE(HexText(reply.data(), length));
            // The cast to long lets the length serve as an iterator offset without a
            // sign-conversion warning.
            const TParameterReply r = Decode(Bytes(reply.begin(), reply.begin() + static_cast<long>(length)));
            // With a two-byte id and a two-byte status, a prefix of 3 bytes is valid without
            // status and one of 4 has its status; no prefix ever reaches a value.
            EXPECT_EQ(r.valid, length >= 2);
            EXPECT_EQ(r.hasStatus, length >= 4);
            // Only the whole element counts as a value.
            EXPECT_EQ(r.valueKind, TParameterReply::None);
            EXPECT_EQ(r.value, 0u);
        }
    }
}

// A set needs reading back unless its reply carries a status with a nonzero outcome: "28 01"
// confirms it, while a refusal, a reply with only the id, or a reply whose second element is not
// the status all count as unconfirmed.
TEST(ParameterReplyTest, AFailedOrUnconfirmedSetIsReadBack) {
    EXPECT_FALSE(SetConfirmNeedsReread(Decode(Hex("0101 28 01"))));
    EXPECT_TRUE(SetConfirmNeedsReread(Decode(Hex("0101 28 00"))));
    EXPECT_TRUE(SetConfirmNeedsReread(Decode(Hex("0101"))));
    EXPECT_TRUE(SetConfirmNeedsReread(Decode(Hex("0101 08 01"))));
    // Nothing to read back without an id.
    EXPECT_FALSE(SetConfirmNeedsReread(Decode(Hex("01"))));
}

// Gaps in the identifier ranges, such as 0x0105 or 0x0213, and ids outside them get the same
// placeholder name as 0x0000 and 0xFFFF.
TEST(ParameterTableTest, NamesByIdentifier) {
    const struct {
        std::uint16_t id;
        const char* name;
    } cases[] = {
        {0x0100, "VERSION"},       {0x0101, "MASTER_MODE"},    {0x0104, "LOCAL_NAME"},
        {0x0105, "?????"},         {0x0108, "?????"},          {0x0109, "REMOTE_SCN"},
        {0x0116, "SECURITY_MODE"}, {0x0117, "?????"},          {0x0200, "RS232_MODE"},
        {0x0209, "?????"},         {0x020A, "CONFIG_DISABLE"}, {0x0212, "ATCMD_DATA_TIMEOUT"},
        {0x0213, "?????"},         {0x0000, "?????"},          {0xFFFF, "?????"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ParameterName(c.id), c.name) << std::hex << c.id;
}

// The orders must request and send exactly the parameters that the table marks for them, each
// once, and keep the local address uncounted.
TEST(ParameterTableTest, OrdersAgreeWithTheTable) {
    // Keeps the ids of an order in their sequence, so duplicates survive for the size check below.
    auto ids = [](std::span<const TParameterStep> steps) {
        std::vector<std::uint16_t> v;
        for (const TParameterStep& s : steps)
            v.push_back(s.id);
        return v;
    };
    // Collects the ids whose row has the given mark in the given column, through a pointer to that
    // column of TParameterInfo.
    auto marked = [](char TParameterInfo::*column, char mark) {
        std::set<std::uint16_t> s;
        for (const TParameterInfo& info : ParameterTable())
            if (info.*column == mark)
                s.insert(info.id);
        return s;
    };
    // Each order is paired with the ids the table marks for it and its expected length; equal sets
    // together with equal sizes rule out both missing and repeated steps.
    const struct {
        const char* name;
        std::vector<std::uint16_t> order;
        std::set<std::uint16_t> expected;
        std::size_t size;
    } orders[] = {
        {"general read", ids(GeneralReadOrder()), marked(&TParameterInfo::read, 'G'), 12},
        {"serial read", ids(SerialReadOrder()), marked(&TParameterInfo::read, 'S'), 10},
        {"general write", ids(GeneralWriteOrder()), marked(&TParameterInfo::write, 'A'), 12},
        {"serial write", ids(SerialWriteOrder()), marked(&TParameterInfo::write, 'S'), 8},
    };
    // For the general read, 12 steps must match the 12 ids marked 'G' in the read column, with no
    // id twice.
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.order.size(), o.size);
        EXPECT_EQ(std::set<std::uint16_t>(o.order.begin(), o.order.end()), o.expected);
    }

    // The one pause of the read: after the local address, before the remote one.
    const auto general = GeneralReadOrder();
    EXPECT_EQ(general[0].id, MASTER_MODE);
    EXPECT_EQ(general[1].id, LOCAL_BD_ADDR);
    EXPECT_EQ(general[2].id, REMOTE_BD_ADDR);
    EXPECT_EQ(general[2].pauseBeforeMs, 100u);
    unsigned pauses = 0;
    // The pause is counted over all four orders, so a pause added to any step elsewhere fails the
    // check.
    for (auto order : {GeneralReadOrder(), SerialReadOrder(), GeneralWriteOrder(), SerialWriteOrder()})
        for (const TParameterStep& s : order)
            pauses += s.pauseBeforeMs != 0;
    EXPECT_EQ(pauses, 1u);

    // The two read orders hold 12 + 10 = 22 steps, and 21 of them must count their answer, so
    // exactly one read step is left uncounted.
    unsigned counted = 0;
    for (auto order : {GeneralReadOrder(), SerialReadOrder()})
        for (const TParameterStep& s : order)
            counted += ParameterAnswerCounted(s.id);
    EXPECT_EQ(counted, 21u);

    // Every serial write step must be of byte form, and the word and text forms are each pinned by
    // one known parameter.
    for (const TParameterStep& s : SerialWriteOrder())
        EXPECT_EQ(FindParameter(s.id)->form, TParameterForm::Byte) << ParameterName(s.id);
    EXPECT_EQ(FindParameter(ATCMD_DATA_TIMEOUT)->form, TParameterForm::Word);
    EXPECT_EQ(FindParameter(REMOTE_BD_ADDR)->form, TParameterForm::Text);
}

// Received modes map bit by bit: bit 0 sets authentication, bit 1 encryption, bit 4 clears
// pageable, bits 3 and 5 clear the other two, and bit 2 changes nothing. So 0x00 shows the last
// three checked, and 0x38 shows all five clear.
TEST(ParameterValuesTest, SecurityModeBothWays) {
    const struct {
        std::uint32_t mode;
        TSecurityControls controls;
    } received[] = {
        {0x00, {false, false, true, true, true}},
        {0x38, {false, false, false, false, false}},
        {0x03, {true, true, true, true, true}},
        {0x04, {false, false, true, true, true}}, // bit 2 means nothing
        {0x10, {false, false, true, false, true}},
        {0xFF, {true, true, false, false, false}},
    };
    for (const auto& c : received) {
        SCOPED_TRACE(c.mode);
        const TSecurityControls got = SecurityControlsFrom(c.mode);
        EXPECT_EQ(got.authentication, c.controls.authentication);
        EXPECT_EQ(got.encryption, c.controls.encryption);
        EXPECT_EQ(got.scannable, c.controls.scannable);
        EXPECT_EQ(got.pageable, c.controls.pageable);
        EXPECT_EQ(got.pairable, c.controls.pairable);
    }
    // The reverse turns each unchecked box of the last three into a set bit: authentication,
    // encryption, scannable and pairable with pageable off give 0x01 + 0x02 + 0x10 = 0x13.
    EXPECT_EQ(SecurityModeFrom(false, false, true, true, true), 0x00);
    EXPECT_EQ(SecurityModeFrom(false, false, false, false, false), 0x38);
    EXPECT_EQ(SecurityModeFrom(true, true, true, false, true), 0x13);
    // Every combination of the boxes comes back as it was sent, and bit 2 is never sent.
    for (unsigned bits = 0; bits < 32; ++bits) {
        const TSecurityControls c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                                  (bits & 16) != 0};
        const std::uint8_t mode = SecurityModeFrom(c);
        EXPECT_EQ(mode & ~0x3B, 0);
        EXPECT_EQ(SecurityModeFrom(SecurityControlsFrom(mode)), mode);
    }
}

// DTR connect is bit 0 and reconnect bit 2, so both give 0x05, and 0x02 sets neither control.
TEST(ParameterValuesTest, ConnectReasonAndRpnMode) {
    EXPECT_EQ(ConnectReasonFrom(true, false), 0x01);
    EXPECT_EQ(ConnectReasonFrom(false, true), 0x04);
    EXPECT_EQ(ConnectReasonFrom(true, true), 0x05);
    EXPECT_EQ(ConnectReasonFrom(false, false), 0x00);
    const TConnectReasonControls fromTwo = ConnectReasonControlsFrom(0x02);
    EXPECT_FALSE(fromTwo.connectOnDtr);
    EXPECT_FALSE(fromTwo.reconnect);
    const TConnectReasonControls fromFive = ConnectReasonControlsFrom(0x05);
    EXPECT_TRUE(fromFive.connectOnDtr);
    EXPECT_TRUE(fromFive.reconnect);

    // Both RPN flags give 3, and the value 2 sets sendRpn alone.
    EXPECT_EQ(RpnModeFrom(true, true), 3);
    const TRpnControls rpn = RpnControlsFrom(2);
    EXPECT_FALSE(rpn.ignoreRpn);
    EXPECT_TRUE(rpn.sendRpn);
}

// Code 0xE0 is item 0 and codes 0 to 8 are items 1 to 9. Any other code, including 0x1E0, has no
// item, so the code is not cut down to its low byte. Sending reverses this, and item 10 or no item
// gives no code.
TEST(ParameterValuesTest, BaudRateCodesAndItems) {
    const struct {
        std::uint32_t code;
        int item;
    } received[] = {
        {0xE0, 0},    {0, 1},          {3, 4},          {7, 8},           {8, 9},
        {9, kNoItem}, {0xDF, kNoItem}, {0xE1, kNoItem}, {0x1E0, kNoItem},
    };
    for (const auto& c : received)
        EXPECT_EQ(BaudRateItemFromCode(c.code), c.item) << c.code;

    const struct {
        int item;
        std::optional<std::uint8_t> code;
    } sent[] = {
        {0, 0xE0}, {1, 0}, {8, 7}, {9, 8}, {10, std::nullopt}, {kNoItem, std::nullopt},
    };
    for (const auto& c : sent)
        EXPECT_EQ(BaudRateCodeFromItem(c.item), c.code) << c.item;
}

// Only bits 3 to 5 of the parity value count: 0x0B and 0x1C act as 0x08 and 0x18, while 0x10, 0x28
// and 0x38 fall back to item 0. With no item, 0x00 is sent.
TEST(ParameterValuesTest, LineSettingItems) {
    const struct {
        std::uint32_t value;
        int item;
    } parity[] = {
        {0x00, 0}, {0x08, 1}, {0x18, 2}, {0x10, 0}, {0x38, 0}, {0x0B, 1}, {0x1C, 2}, {0x28, 0},
    };
    for (const auto& c : parity)
        EXPECT_EQ(ParityItemFromValue(c.value), c.item) << c.value;
    EXPECT_EQ(ParityValueFromItem(0), 0x00);
    EXPECT_EQ(ParityValueFromItem(1), 0x08);
    EXPECT_EQ(ParityValueFromItem(2), 0x18);
    EXPECT_EQ(ParityValueFromItem(kNoItem), 0x00);

    // Stop bits: 0 is item 0 and any other tried value, 4 or 1, is item 1, which is sent back as
    // 4.
    EXPECT_EQ(StopBitsItemFromValue(0), 0);
    EXPECT_EQ(StopBitsItemFromValue(4), 1);
    EXPECT_EQ(StopBitsItemFromValue(1), 1);
    EXPECT_EQ(StopBitsValueFromItem(1), 4);
    EXPECT_EQ(StopBitsValueFromItem(0), 0);
    EXPECT_EQ(StopBitsValueFromItem(kNoItem), 0);

    // Data bits: only 2 gives item 0, so 3 and 0 both give item 1.
    EXPECT_EQ(DataBitsItemFromValue(2), 0);
    EXPECT_EQ(DataBitsItemFromValue(3), 1);
    EXPECT_EQ(DataBitsItemFromValue(0), 1);

    // Flow control: only 1 gives item 0, so 0 and 12 give item 1; with no item, 0 is sent.
    EXPECT_EQ(FlowControlItemFromValue(1), 0);
    EXPECT_EQ(FlowControlItemFromValue(0), 1);
    EXPECT_EQ(FlowControlItemFromValue(12), 1);
    EXPECT_EQ(FlowControlValueFromItem(0), 1);
    EXPECT_EQ(FlowControlValueFromItem(1), 0);
    EXPECT_EQ(FlowControlValueFromItem(kNoItem), 0);

    // Connected-to values 0 to 2 are their own items, 3 has none, and with no item 0 is sent.
    EXPECT_EQ(ConnectedToItemFromValue(0), 0);
    EXPECT_EQ(ConnectedToItemFromValue(2), 2);
    EXPECT_EQ(ConnectedToItemFromValue(3), kNoItem);
    EXPECT_EQ(ConnectedToValueFromItem(1), 1);
    EXPECT_EQ(ConnectedToValueFromItem(2), 2);
    EXPECT_EQ(ConnectedToValueFromItem(kNoItem), 0);
}

// Turns sent bytes into a string so comparisons print readable text on failure.
std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The fixture's LocaleSwitch holds the locale each test selects.
class ParameterTextTest : public ::testing::Test {
protected:
    LocaleSwitch locale;
};

// The local set of the C locale is UTF-8 here, so the local texts below are UTF-8 already.
TEST_F(ParameterTextTest, LocalNameFitsTheNameFieldWholeCharactersOnly) {
    // The cases rely on the C locale passing UTF-8 through unchanged.
    ASSERT_TRUE(locale.Use({"C"}));
    // The name field holds 247 text bytes and a zero. A text is cut only between whole UTF-8
    // characters: 246 letters and a two-byte character make 248 bytes, so the character is
    // dropped, while 245 letters and a two-byte character fit exactly. An empty name is sent as
    // the zero alone, and a 60-byte name is kept in full.
    const std::string a247(247, 'a');
    const struct {
        const char* name;
        std::string local;
        std::string sent;
    } cases[] = {
        {"empty: the zero alone", "", std::string(1, '\0')},
        {"umlauts", "B\xC3\xBCro \xC3\xA4\xC3\xB6", std::string("B\xC3\xBCro \xC3\xA4\xC3\xB6\0", 11)},
        {"247 bytes fill the field", a247, a247 + '\0'},
        {"248 letters lose one", std::string(248, 'a'), a247 + '\0'},
        {"two-byte character would pass the field", std::string(246, 'a') + "\xC3\xBC",
         std::string(246, 'a') + '\0'},
        {"two-byte character just fits", std::string(245, 'a') + "\xC3\xBC",
         std::string(245, 'a') + "\xC3\xBC" + '\0'},
        {"three-byte character not split", std::string(245, 'a') + "\xE2\x82\xAC",
         std::string(245, 'a') + '\0'},
        {"longer than 59 bytes is kept", std::string(60, 'b'), std::string(60, 'b') + '\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> sent = LocalNameForAdapter(c.local);
        EXPECT_EQ(AsText(sent), c.sent);
        EXPECT_LE(sent.size(), kLocalNameMaxBytes);
    }
}

TEST_F(ParameterTextTest, LocalNameFromALatin1Locale) {
    // The test skips unless one of the Latin-1 names is accepted and a local 0xE4 really converts
    // to its two UTF-8 bytes.
    if (!locale.Use({"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE", "en_US.ISO-8859-1", "en_US.iso88591"}) ||
        LocalToDisplayUtf8("\xE4") != "\xC3\xA4")
        GTEST_SKIP() << "no Latin-1 locale";
    // Each local umlaut becomes two UTF-8 bytes, so 247 of them fit only 123 times (246 bytes)
    // before the zero, 247 bytes in all.
    EXPECT_EQ(AsText(LocalNameForAdapter("B\xFCro")), std::string("B\xC3\xBCro\0", 6));
    // 247 local characters of two UTF-8 bytes each: 123 of them fit.
    EXPECT_EQ(LocalNameForAdapter(std::string(247, '\xE4')).size(), 123u * 2 + 1);
    EXPECT_EQ(AsText(PinForAdapter("\xE4\xF6\xFC")), "\xC3\xA4\xC3\xB6\xC3\xBC");
    // The edits count what is sent, not the local bytes: 124 umlauts are 248 bytes of UTF-8.
    EXPECT_EQ(AdapterBytesOfLocalText("B\xFCro"), 5u);
    EXPECT_GT(AdapterBytesOfLocalText(std::string(124, '\xE4')), kLocalNameMaxTextBytes);
    // Eight local umlauts come to 16 UTF-8 bytes, exactly the PIN's limit.
    EXPECT_EQ(AdapterBytesOfLocalText(std::string(8, '\xE4')), kPinMaxBytes);
}

// A PIN gets no trailing zero and keeps at most 16 bytes, dropping any character that would cross
// byte 16: 15 sevens and a two-byte character keep only the sevens.
TEST_F(ParameterTextTest, PinKeepsSixteenBytes) {
    ASSERT_TRUE(locale.Use({"C"}));
    const struct {
        const char* name;
        std::string local;
        std::string sent;
    } cases[] = {
        {"empty: no bytes", "", ""},
        {"sixteen characters, no zero", "1234567890123456", "1234567890123456"},
        {"four digits", "0000", "0000"},
        {"umlauts within 16 bytes",
         "\xC3\xA4\xC3\xB6\xC3\xBC"
         "12",
         "\xC3\xA4\xC3\xB6\xC3\xBC"
         "12"},
        {"a character crossing byte 16 is left out", std::string(15, '7') + "\xC3\xBC", std::string(15, '7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsText(PinForAdapter(c.local)), c.sent);
    }
    // Sixteen umlauts take 32 bytes: the first eight fit.
    std::string umlauts;
    for (int i = 0; i < 16; ++i)
        umlauts += "\xC3\xA4";
    EXPECT_EQ(AsText(PinForAdapter(umlauts)), umlauts.substr(0, 16));
}

// Both a PIN sent and one received with the PIN capacity must pass through without their digits
// appearing in the captured trace.
TEST(ParameterTextTraceTest, ThePinNeverReachesTheTrace) {
    TraceCapture trace;
    EXPECT_EQ(AsText(PinForAdapter("8472910365")), "8472910365");
    EXPECT_EQ(LocalTextFromAdapter("5519283746", kPinShowCapacity), "5519283746");
    const std::string text = trace.Text();
    EXPECT_EQ(text.find("8472910365"), std::string::npos);
    EXPECT_EQ(text.find("5519283746"), std::string::npos);
}

// A received text ends at its first zero and fits the capacity with room for one more byte:
// "abcdef" at 4 keeps 3 bytes, "ab" plus a two-byte character at 4 keeps "ab" because the
// character would need the last byte, and capacity 0 gives nothing.
TEST_F(ParameterTextTest, ReceivedTextsInTheLocalSet) {
    ASSERT_TRUE(locale.Use({"C"}));
    EXPECT_EQ(LocalTextFromAdapter(std::string("B\xC3\xBCro\0junk", 9), 256), "B\xC3\xBCro");
    EXPECT_EQ(LocalTextFromAdapter("abcdef", 4), "abc");
    EXPECT_EQ(LocalTextFromAdapter("ab\xC3\xBC", 4), "ab");
    EXPECT_EQ(LocalTextFromAdapter("abc", 0), "");
}

TEST(MasterModeDetailsTest, TargetSetAndMatches) {
    const BD_ADDR address = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
    const BD_ADDR other = {0x57, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
    const BD_ADDR none = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const BD_ADDR zero = {};

    // A fresh record holds the all-0xFF address, zero psm and channel, and counts as no target, so
    // even that address does not match it.
    TMasterModeDetails details;
    EXPECT_EQ(details.Address(), none);
    EXPECT_EQ(details.psm, 0);
    EXPECT_EQ(details.serverChannel, 0);
    EXPECT_FALSE(details.TargetSet());
    EXPECT_FALSE(details.TargetMatches(none));

    details.SetAddress(address);
    EXPECT_TRUE(details.TargetSet());
    EXPECT_TRUE(details.TargetMatches(address));
    EXPECT_FALSE(details.TargetMatches(other));

    // SetAddress takes six raw frame bytes as well as a BD_ADDR, and the raw bytes then match the
    // equal BD_ADDR.
    const std::uint8_t frameBytes[] = {0x57, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
    details.SetAddress(frameBytes);
    EXPECT_TRUE(details.TargetMatches(other));

    // The defaults button writes six zero bytes: a target, though no device has that address.
    details.SetAddress(zero);
    EXPECT_TRUE(details.TargetSet());
    EXPECT_TRUE(details.TargetMatches(zero));
}

// Kind 2 uses parameter messages, while kinds 0 and 1 fill their windows from the configuration
// block. Block flow control shows from 0x013C0300 but not 0x013C0200. For kind 1 firmware counts
// as current from 0x013D0000 but not at 0x013C0300, and kinds 2 and 0 count as current even with
// version 0.
TEST(AdapterSwitchTest, KindAndVersionChooseThePaths) {
    EXPECT_TRUE(UsesParameterMessages(2));
    EXPECT_FALSE(UsesParameterMessages(1));
    EXPECT_FALSE(UsesParameterMessages(0));
    EXPECT_FALSE(FillsWindowsFromConfigBlock(2));
    EXPECT_TRUE(FillsWindowsFromConfigBlock(1));
    EXPECT_TRUE(FillsWindowsFromConfigBlock(0));
    EXPECT_FALSE(ShowsBlockFlowControl(0x013C0200));
    EXPECT_TRUE(ShowsBlockFlowControl(0x013C0300));
    EXPECT_FALSE(IsCurrentFirmwareFor(1, 0x013C0300));
    EXPECT_TRUE(IsCurrentFirmwareFor(1, 0x013D0000));
    EXPECT_TRUE(IsCurrentFirmwareFor(2, 0x02010000));
    EXPECT_TRUE(IsCurrentFirmwareFor(2, 0));
    EXPECT_TRUE(IsCurrentFirmwareFor(0, 0));
}

} // namespace
