/*
 * Checks the exact bytes that TFrameWriter sends through a TFrameSink for each kind of frame, and
 * the free helpers that build and read frame headers. A recording sink keeps every WriteData call
 * as its own entry, so the tests can see both the bytes and how many writes one send takes. A
 * table of sender cases runs as one parameterized test. Each case is compared write by write, and
 * the frame's length field is checked against the bytes that follow the 4-byte header. Other tests
 * cover limits and refusals: name and PIN truncation, oversized L2CAP payloads, null buffers, a
 * missing or failing sink, and keeping the PIN out of the trace file.
 */
#include "core/wire/TlFrames.h"
#include "core/wire/FrameSink.h"

#include "core/common/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins the parts in the order given; the expected frames below are built from a header literal
// plus address, text or padding parts.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Fills 0, 1, 2, ... in uint8_t, so past 255 the values wrap to 0; the config blocks are longer
// than 256 bytes (0x123 for WriteConfig), so they wrap.
Bytes Counting(std::size_t count) {
    Bytes bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// The device shown as 00-0A-3A-12-34-56: stored and sent least significant byte first.
const BD_ADDR kAddress = {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// The same six bytes in wire order, for splicing into expected frames with Cat.
const Bytes kAddressBytes(kAddress.begin(), kAddress.end());

// Keeps one entry per WriteData call, even when failing, so a test can count the calls a sender
// made and still see a refused write.
class RecordingSink : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        writes.emplace_back(data, data + count);
        // When failing, 0 is returned while the bytes stay recorded; the writer is expected to
        // report 0 to its caller in that case.
        return failing ? 0 : count;
    }

    std::vector<Bytes> writes;
    bool failing = false;
};

// Every test gets a fresh recorder and a fresh writer that sends to it.
class TlFramesTest : public ::testing::Test {
protected:
    // Declared before frames, so it is constructed first and destroyed last, and the pointer
    // frames holds stays valid for the whole test.
    RecordingSink sink;
    TFrameWriter frames{&sink};
};

// One sender case: send calls a single writer method and returns its count; writes lists the
// expected bytes of each WriteData call in order.
struct SenderCase {
    const char* name;
    std::function<int(TFrameWriter&)> send;
    std::vector<Bytes> writes;
};

// gtest uses this overload to show a failing parameter by its name instead of dumping the
// std::function and byte vectors.
void PrintTo(const SenderCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<SenderCase> SenderCases() {
    const Bytes block = Counting(kConfigBlockSize);
    const Bytes blockExt = Counting(kConfigBlockExtSize);
    const Bytes uuid = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                        0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    // An SDP service search request for L2CAP with transaction id 1.
    const Bytes pdu = {0x02, 0x00, 0x01, 0x00, 0x08, 0x35, 0x03, 0x19, 0x01, 0x00, 0x00, 0x40, 0x00};

    // Expected lengths, traced: a PIN reply is 1 flag + 6 address + 17 PIN bytes = 24 (0x18); a
    // service search is 6 + 16 + 1 = 23 (0x17); an HCI command with P parameter bytes carries
    // length P + 4.
    return {
        // Frames without payload: the type, then a zero length.
        {"Startup21", &TFrameWriter::Startup21, {{0x00, 0x15, 0x00, 0x00}}},
        {"ServiceQueryDone", &TFrameWriter::ServiceQueryDone, {{0x00, 0x0B, 0x00, 0x00}}},
        {"DisconnectRfcomm", &TFrameWriter::DisconnectRfcomm, {{0x00, 0x0D, 0x00, 0x00}}},
        {"ReadConfig", &TFrameWriter::ReadConfig, {{0x01, 0xF4, 0x00, 0x00}}},
        {"CloseConfigSession", &TFrameWriter::CloseConfigSession, {{0x01, 0xF6, 0x00, 0x00}}},
        {"Startup503", &TFrameWriter::Startup503, {{0x01, 0xF7, 0x00, 0x00}}},
        {"ReadConfigExt", &TFrameWriter::ReadConfigExt, {{0x01, 0xFB, 0x00, 0x00}}},
        {"ReadPairedDevices", &TFrameWriter::ReadPairedDevices, {{0x07, 0xE4, 0x00, 0x00}}},

        // HCI commands: frame type 4, length P + 4, opcode and P big-endian.
        {"HciReadBdAddr", &TFrameWriter::HciReadBdAddr, {{0x00, 0x04, 0x00, 0x04, 0x10, 0x09, 0x00, 0x00}}},
        {"HciVendorVersion",
         &TFrameWriter::HciVendorVersion,
         {{0x00, 0x04, 0x00, 0x04, 0xFC, 0x0F, 0x00, 0x00}}},
        {"HciReadLocalName",
         [](TFrameWriter& frames) { return frames.SendHciCommand(HCI_READ_LOCAL_NAME); },
         {{0x00, 0x04, 0x00, 0x04, 0x0C, 0x14, 0x00, 0x00}}},
        {"HciInquiryEightSeconds",
         [](TFrameWriter& frames) {
             // 8 seconds gives 800 hundredths / 128 = 6.25, so the inquiry length byte (index 11)
             // is 6.
             frames.SetInquiryDuration(8);
             return frames.HciInquiry();
         },
         {{0x00, 0x04, 0x00, 0x09, 0x04, 0x01, 0x00, 0x05, 0x33, 0x8B, 0x9E, 0x06, 0x00}}},
        {"HciChangeLocalName",
         [](TFrameWriter& frames) { return frames.HciChangeLocalName("Plug"); },
         {{0x00, 0x04, 0x00, 0x09, 0x0C, 0x13, 0x00, 0x05, 'P', 'l', 'u', 'g', 0x00}}},
        {"HciChangeLocalNameEmpty",
         [](TFrameWriter& frames) { return frames.HciChangeLocalName(""); },
         {{0x00, 0x04, 0x00, 0x05, 0x0C, 0x13, 0x00, 0x01, 0x00}}},
        {"HciChangeLocalNameNull",
         [](TFrameWriter& frames) { return frames.HciChangeLocalName(nullptr); },
         {{0x00, 0x04, 0x00, 0x05, 0x0C, 0x13, 0x00, 0x01, 0x00}}},
        {"HciChangeLocalNameUtf8",
         [](TFrameWriter& frames) { return frames.HciChangeLocalName("Gr\xC3\xBC\xC3\x9F"); },
         {{0x00, 0x04, 0x00, 0x0B, 0x0C, 0x13, 0x00, 0x07, 'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 0x00}}},
        {"HciRemoteNameRequest",
         [](TFrameWriter& frames) { return frames.HciRemoteNameRequest(kAddress, 0x01, 0x02); },
         {Cat({{0x00, 0x04, 0x00, 0x0E, 0x04, 0x19, 0x00, 0x0A}, kAddressBytes, {0x01, 0x02, 0x00, 0x00}})}},

        // Connections.
        {"ConnectL2cap",
         [](TFrameWriter& frames) { return frames.ConnectL2cap(kAddress, 0x1001, 0x01, 0x02, 0x01); },
         {Cat({{0x00, 0x01, 0x00, 0x10, 0x10, 0x01},
               kAddressBytes,
               {0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x01}})}},
        {"L2capData",
         [pdu](TFrameWriter& frames) {
             // The PDU is 13 bytes (0x0D); with 2 bytes of channel and 2 of length the frame
             // length is 17 (0x11).
             return frames.L2capData(0x0040, static_cast<std::uint16_t>(pdu.size()), pdu.data());
         },
         {Cat({{0x00, 0x02, 0x00, 0x11, 0x00, 0x40, 0x00, 0x0D}, pdu})}},
        {"L2capDataEmpty",
         [](TFrameWriter& frames) { return frames.L2capData(0x0041, 0, nullptr); },
         {{0x00, 0x02, 0x00, 0x04, 0x00, 0x41, 0x00, 0x00}}},
        {"DisconnectL2cap",
         [](TFrameWriter& frames) { return frames.DisconnectL2cap(0x0040); },
         {{0x00, 0x03, 0x00, 0x02, 0x00, 0x40}}},
        {"ConnectRfcomm",
         [](TFrameWriter& frames) { return frames.ConnectRfcomm(kAddress, 5, 0x01, 0x00, 0x01); },
         {Cat({{0x00, 0x0C, 0x00, 0x11, 0x00, 0x03, 0x05},
               kAddressBytes,
               {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01}})}},

        // PIN replies: flag, address, 17-byte field that always ends in zero.
        {"PinReplyFourDigits",
         [](TFrameWriter& frames) { return frames.PinReply(true, kAddress, "1234"); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x01}, kAddressBytes, Text("1234"), Zeros(13)})}},
        {"PinReplyRefused",
         [](TFrameWriter& frames) { return frames.PinReply(false, kAddress, "1234"); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x00}, kAddressBytes, Zeros(17)})}},
        {"PinReplyEmpty",
         [](TFrameWriter& frames) { return frames.PinReply(true, kAddress, ""); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x01}, kAddressBytes, Zeros(17)})}},
        {"PinReplyNull",
         [](TFrameWriter& frames) { return frames.PinReply(true, kAddress, nullptr); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x01}, kAddressBytes, Zeros(17)})}},
        {"PinReplySixteenCharacters",
         [](TFrameWriter& frames) { return frames.PinReply(true, kAddress, "0123456789ABCDEF"); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x01}, kAddressBytes, Text("0123456789ABCDEF"), Zeros(1)})}},
        {"PinReplyTooLongIsCut",
         [](TFrameWriter& frames) { return frames.PinReply(true, kAddress, "0123456789ABCDEFGHIJ"); },
         {Cat({{0x00, 0x06, 0x00, 0x18, 0x01}, kAddressBytes, Text("0123456789ABCDEF"), Zeros(1)})}},

        // Service search through the adapter.
        {"ServiceSearchNoFilter",
         [](TFrameWriter& frames) { return frames.ServiceSearch(kAddress, nullptr, 1); },
         {Cat({{0x00, 0x14, 0x00, 0x17}, kAddressBytes, Zeros(16), {0x01}})}},
        {"ServiceSearchFilter",
         [uuid](TFrameWriter& frames) { return frames.ServiceSearch(kAddress, uuid.data(), 0); },
         {Cat({{0x00, 0x14, 0x00, 0x17}, kAddressBytes, uuid, {0x00}})}},

        // Configuration blocks and pairings.
        {"WriteConfig",
         [block](TFrameWriter& frames) { return frames.WriteConfig(block.data()); },
         {Cat({{0x01, 0xF5, 0x01, 0x23}, block})}},
        {"WriteConfigExt",
         [blockExt](TFrameWriter& frames) { return frames.WriteConfigExt(blockExt.data()); },
         {Cat({{0x01, 0xFC, 0x00, 0x61}, blockExt})}},
        {"RemovePairedDevice",
         [](TFrameWriter& frames) { return frames.RemovePairedDevice(kAddress); },
         {{0x07, 0xE7, 0x00, 0x06, 0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00}}},

        // Numbered parameters: id big-endian, then one data element.
        {"ParameterSetByte",
         [](TFrameWriter& frames) { return frames.ParameterSetByte(0x0101, 1); },
         {{0x08, 0x34, 0x00, 0x04, 0x01, 0x01, 0x08, 0x01}}},
        {"ParameterSetWord",
         [](TFrameWriter& frames) { return frames.ParameterSetWord(0x0212, 0x1234); },
         {{0x08, 0x34, 0x00, 0x05, 0x02, 0x12, 0x09, 0x12, 0x34}}},
        {"ParameterSetTextTwoWrites",
         [](TFrameWriter& frames) {
             // The terminator is part of the text, so sizeof gives 5; the frame length is 2 id + 1
             // type + 1 count + 5 = 9.
             const std::uint8_t name[] = {'P', 'l', 'u', 'g', 0};
             return frames.ParameterSetText(0x0104, name, sizeof name);
         },
         {{0x08, 0x34, 0x00, 0x09, 0x01, 0x04, 0x25, 0x05}, {'P', 'l', 'u', 'g', 0x00}}},
        {"ParameterSetTextEmpty",
         [](TFrameWriter& frames) { return frames.ParameterSetText(0x0115, nullptr, 0); },
         {{0x08, 0x34, 0x00, 0x04, 0x01, 0x15, 0x25, 0x00}}},
        {"ParameterGet",
         [](TFrameWriter& frames) { return frames.ParameterGet(0x0115); },
         {{0x08, 0x35, 0x00, 0x02, 0x01, 0x15}}},
    };
}

// Uses the fixture so every parameter gets a fresh sink and writer.
class SenderTest : public TlFramesTest, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SenderTest, WritesExactBytes) {
    const SenderCase& c = GetParam();
    const int written = c.send(frames);

    // ASSERT stops here on a count mismatch, so the indexing below never runs past sink.writes.
    ASSERT_EQ(sink.writes.size(), c.writes.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
        EXPECT_EQ(sink.writes[i], c.writes[i]) << "write " << i;
        total += c.writes[i].size();
    }
    // The return value must be the total over all writes; for the two-write text case that is 8 +
    // 5 = 13.
    EXPECT_EQ(written, static_cast<int>(total));

    // Whatever is written, the frame's length field matches what follows the header.
    Bytes frame;
    // The writes are joined first, because a frame can be sent in more than one write and its
    // length field covers them all.
    for (const Bytes& write : sink.writes)
        frame.insert(frame.end(), write.begin(), write.end());
    // Guards the header read below when a case wrote fewer than 4 bytes.
    ASSERT_GE(frame.size(), kFrameHeaderSize);
    EXPECT_EQ(TlFrameLength(frame.data()), frame.size() - kFrameHeaderSize);
}

// The name generator turns each case name into the test name, so the names must stay unique and
// made only of letters and digits.
INSTANTIATE_TEST_SUITE_P(AllSenders, SenderTest, ::testing::ValuesIn(SenderCases()),
                         [](const ::testing::TestParamInfo<SenderCase>& info) { return info.param.name; });

// Before any set the duration is 10, which gives 1000 / 128 = 7.8, truncated to 7; likewise 1 s
// gives 0.78 → 0, and 255 s gives 199.2 → 199.
TEST_F(TlFramesTest, InquiryLengthIsDurationDividedBy128Hundredths) {
    EXPECT_EQ(frames.InquiryDuration(), 10);
    const struct {
        std::uint8_t seconds;
        std::uint8_t length;
    } cases[] = {{10, 7}, {8, 6}, {1, 0}, {2, 1}, {32, 25}, {255, 199}};
    for (const auto& c : cases) {
        // Only the frame from this iteration's inquiry must be checked.
        sink.writes.clear();
        frames.SetInquiryDuration(c.seconds);
        EXPECT_EQ(frames.InquiryDuration(), c.seconds);
        frames.HciInquiry();
        ASSERT_EQ(sink.writes.size(), 1u);
        // 13 bytes = 4-byte header + 2 opcode + 2 parameter length + 5 parameters; index 11 is the
        // length byte.
        ASSERT_EQ(sink.writes[0].size(), 13u);
        EXPECT_EQ(sink.writes[0][11], c.length) << int{c.seconds} << " s";
    }
}

// Expects a Change_Local_Name frame and returns the name bytes it carries, without the terminator.
Bytes LocalNameOf(const Bytes& frame) {
    EXPECT_GE(frame.size(), 9u);
    if (frame.size() < 9)
        return {};
    // The parameter length sits big-endian in bytes 6 and 7, after the 4-byte frame header and the
    // 2-byte opcode.
    const std::size_t paramLength = std::size_t{frame[6]} << 8 | frame[7];
    EXPECT_EQ(frame.size(), 8 + paramLength);
    // The frame length covers the opcode and parameter length (4 bytes) plus the parameters; for
    // "Plug" that is 5 + 4 = 9.
    EXPECT_EQ(TlFrameLength(frame.data()), paramLength + 4);
    EXPECT_EQ(frame.back(), 0);
    // Drops the 8 header bytes in front and the terminator at the end.
    return Bytes(frame.begin() + 8, frame.end() - 1);
}

// At most 247 name bytes plus the terminator fit, so a name is cut back to a whole UTF-8
// character: 246 'a' plus a two-byte character would need 248 bytes, so the character is dropped
// whole; 82 three-byte characters are 246 bytes, while 83 would be 249.
TEST_F(TlFramesTest, LongLocalNameIsCutAtCharacterBoundary) {
    const std::string umlaut = "\xC3\xA4";   // two bytes
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    const struct {
        const char* what;
        std::string name;
        std::string sent;
    } cases[] = {
        {"exactly 247 bytes", std::string(247, 'a'), std::string(247, 'a')},
        {"248 letters", std::string(248, 'a'), std::string(247, 'a')},
        {"300 letters", std::string(300, 'a'), std::string(247, 'a')},
        {"two-byte character ends at the limit", std::string(245, 'a') + umlaut + "bc",
         std::string(245, 'a') + umlaut},
        {"two-byte character across the limit", std::string(246, 'a') + umlaut + "bc", std::string(246, 'a')},
        {"three-byte character across the limit", std::string(245, 'a') + euro + "b", std::string(245, 'a')},
        {"three-byte characters only",
         [&] {
             std::string s;
             for (int i = 0; i < 90; ++i)
                 s += euro;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 82; ++i)
                 s += euro;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.writes.clear();
        frames.HciChangeLocalName(c.name.c_str());
        ASSERT_EQ(sink.writes.size(), 1u);
        EXPECT_EQ(LocalNameOf(sink.writes[0]), Text(c.sent));
        // 8 header bytes plus at most 248 parameter bytes.
        EXPECT_LE(sink.writes[0].size(), 8u + 248u);
    }
}

// The frame length must hold 4 + data in 16 bits: 0xFFFC + 4 = 0x10000 overflows and is refused,
// while 0xFFFB + 4 = 0xFFFF still fits.
TEST_F(TlFramesTest, L2capDataRefusesPayloadBeyondSixteenBits) {
    const Bytes data(0xFFFF, 0x5A);

    EXPECT_EQ(frames.L2capData(0x0040, 0xFFFC, data.data()), 0);
    EXPECT_EQ(frames.L2capData(0x0040, 0xFFFF, data.data()), 0);
    // A nonzero count with no data is refused as well.
    EXPECT_EQ(frames.L2capData(0x0040, 4, nullptr), 0);
    // None of the three refusals reached the sink.
    EXPECT_TRUE(sink.writes.empty());

    // The largest that fits: 4 bytes of channel and length plus 65531 data bytes.
    EXPECT_EQ(frames.L2capData(0x0040, 0xFFFB, data.data()), 4 + 0xFFFF);
    ASSERT_EQ(sink.writes.size(), 1u);
    const Bytes& frame = sink.writes[0];
    // Length field FF FF, channel 0x0040, data length 0xFFFB; the return value counts the 4 header
    // bytes as well.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8),
              (Bytes{0x00, 0x02, 0xFF, 0xFF, 0x00, 0x40, 0xFF, 0xFB}));
    EXPECT_EQ(frame.back(), 0x5A);
}

// A null buffer returns 0 before any header is written, even for a text parameter with a nonzero
// count.
TEST_F(TlFramesTest, MissingBuffersSendNothing) {
    EXPECT_EQ(frames.WriteConfig(nullptr), 0);
    EXPECT_EQ(frames.WriteConfigExt(nullptr), 0);
    EXPECT_EQ(frames.ParameterSetText(0x0104, nullptr, 3), 0);
    EXPECT_TRUE(sink.writes.empty());
}

// With the header write failing, the text body is never sent: only the 8-byte header write is
// recorded, and 0 is returned.
TEST_F(TlFramesTest, TextParameterSendsNoBytesAfterFailedHeader) {
    sink.failing = true;
    const std::uint8_t pin[] = {'9', '8', '7', '6'};

    EXPECT_EQ(frames.ParameterSetText(0x0115, pin, sizeof pin), 0);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0].size(), 8u);
}

// After SetSink(nullptr), every path, from the raw Write to the two-part text parameter, returns
// 0, and the old recorder gets nothing.
TEST_F(TlFramesTest, WithoutSinkNothingIsWritten) {
    frames.SetSink(nullptr);
    const std::uint8_t frame[] = {0x00, 0x15, 0x00, 0x00};

    EXPECT_EQ(frames.Write(sizeof frame, frame), 0);
    EXPECT_EQ(frames.Startup21(), 0);
    EXPECT_EQ(frames.PinReply(true, kAddress, "1234"), 0);
    EXPECT_EQ(frames.ParameterSetText(0x0104, frame, sizeof frame), 0);
    EXPECT_TRUE(sink.writes.empty());
}

// A failing sink still receives one write per call, but each call reports 0.
TEST_F(TlFramesTest, FailedWriteIsReportedAsZero) {
    sink.failing = true;

    EXPECT_EQ(frames.HciReadBdAddr(), 0);
    EXPECT_EQ(frames.PinReply(true, kAddress, "1234"), 0);
    EXPECT_EQ(sink.writes.size(), 2u);
}

TEST_F(TlFramesTest, HeadersAndBuiltFrames) {
    std::uint8_t header[8] = {};
    // TlSetHeader writes type and length big-endian and returns the 4 bytes it wrote.
    EXPECT_EQ(TlSetHeader(header, TL_PARAMETER_GET, 0x1234), 4);
    EXPECT_EQ(Bytes(header, header + 4), (Bytes{0x08, 0x35, 0x12, 0x34}));
    EXPECT_EQ(TlFrameType(header), TL_PARAMETER_GET);
    EXPECT_EQ(TlFrameLength(header), 0x1234);

    // The HCI header is 8 bytes; its frame length is 10 + 4 = 14 (0x0E).
    EXPECT_EQ(TlSetHciHeader(header, HCI_REMOTE_NAME_REQUEST, 10), 8);
    EXPECT_EQ(Bytes(header, header + 8), (Bytes{0x00, 0x04, 0x00, 0x0E, 0x04, 0x19, 0x00, 0x0A}));

    const Bytes payload = {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
    EXPECT_EQ(TlBuildFrame(TL_EV_LOCAL_BD_ADDR, payload), Cat({{0x07, 0xD1, 0x00, 0x06}, payload}));
    // Both the vector and the pointer/count overloads of TlBuildFrame are covered; an empty
    // payload gives a bare 4-byte header.
    EXPECT_EQ(TlBuildFrame(TL_EV_PAIRED_LIST_END, {}), (Bytes{0x07, 0xE6, 0x00, 0x00}));
    EXPECT_EQ(TlBuildFrame(TL_EV_CONFIG_BLOCK, nullptr, 0), (Bytes{0x05, 0xDC, 0x00, 0x00}));

    const Bytes largest(0xFFFF, 1);
    const Bytes built = TlBuildFrame(TL_EV_L2CAP_DATA, largest);
    ASSERT_EQ(built.size(), 4u + 0xFFFF);
    EXPECT_EQ(TlFrameLength(built.data()), 0xFFFF);
    // A payload that the length field cannot describe yields no frame at all.
    EXPECT_TRUE(TlBuildFrame(TL_EV_L2CAP_DATA, Bytes(0x10000, 1)).empty());
    // A null pointer with a nonzero count also yields an empty result.
    EXPECT_TRUE(TlBuildFrame(TL_EV_L2CAP_DATA, nullptr, 3).empty());
}

TEST_F(TlFramesTest, PinNeverReachesTheTrace) {
    const std::string path = ::testing::TempDir() + "tlframes-pin-trace.log";
    // Removes any file a previous run left, so only this run's output is read.
    std::remove(path.c_str());
    // The trace destination comes from this environment variable; TraceReopen applies it.
    setenv("TESSARLINK_TRACE", path.c_str(), 1);
    TraceReopen();
    ASSERT_TRUE(TraceEnabled());

    const char* pin = "93751846";
    frames.PinReply(true, kAddress, pin);
    // The same PIN also goes out as a text parameter, the second path by which it could reach the
    // trace.
    frames.ParameterSetText(0x0115, reinterpret_cast<const std::uint8_t*>(pin), 8);
    // The marker shows that the trace file was written at all, so an absent PIN means something.
    Trace("marker\n");

    // The variable is cleared and the trace reopened before reading, so later tests do not trace
    // into this file.
    unsetenv("TESSARLINK_TRACE");
    TraceReopen();
    std::ifstream in(path);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());

    EXPECT_NE(trace.find("marker"), std::string::npos);
    EXPECT_EQ(trace.find(pin), std::string::npos);
}

} // namespace
