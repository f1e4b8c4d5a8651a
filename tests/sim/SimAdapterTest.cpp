// The simulated adapter driven over its pty the way a program does: plain termios on the slave.

#include "tests/support/SimTestSupport.h"
#include "core/bt/SdpElements.h"
#include "core/bt/ServiceRecord.h"
#include "core/sdp/AdapterSearch.h"
#include "core/sdp/SdpClient.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimAdapter.h"
#include "sim/TSimParameters.h"
#include "sim/TSimSdpServer.h"
#include "sim/TSimServices.h"
#include "sim/TSimWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace simtest;

const Bytes kPnpPrefix{'(', 0x01, 0x24, 'T', 'V', 'X', '2', '0', '0', '1'};

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::size_t RawAnswers(const TSimAdapter& adapter) {
    const auto log = adapter.Log();
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const TSimLogEntry& entry) {
        return entry.kind == TSimLogEntry::Kind::Raw &&
               entry.direction == TSimLogEntry::Direction::FromAdapter;
    }));
}

TEST_F(SimAdapterTest, SearchIdentifiesShakesHandsAndAnswersFrames) {
    Start();
    // Opening the slave at 1200 baud is the cue for the adapter to send its plug-and-play answer
    // unasked. No request is written before the read.
    Port port(adapter_->PortName(), B1200);
    ASSERT_TRUE(port.IsOpen());
    // The answer is complete once its last byte is ')'. ReadUntil checks the predicate on
    // everything received so far, so a ')' arriving in a later chunk still ends the wait.
    ASSERT_TRUE(port.ReadUntil([](const Bytes& bytes) { return !bytes.empty() && bytes.back() == ')'; }));
    // Takes every byte received, so nothing of the plug-and-play answer is left to be mistaken for
    // the start of the handshake answer read next.
    const Bytes answer = port.Take(port.Received().size());
    EXPECT_TRUE(StartsWith(answer, kPnpPrefix)) << ToText(answer);
    // The program gives up on an answer of 512 bytes or more, so a well-formed answer must stay
    // below that bound.
    EXPECT_LT(answer.size(), 512u);
    // Identifying alone does not enter frame mode; only a correct handshake does, as checked once
    // its answer is in.
    EXPECT_FALSE(adapter_->InFrameMode());

    // The handshake runs at 115200 baud. The adapter must follow the speed change on its side of
    // the pty without a reopen.
    port.SetSpeed(B115200);
    // The request in uneven pieces, as a driver may deliver it.
    port.Write(ToBytes("HRRB"));
    // Together with the write above and the one below, this makes 4 + 7 + 4 = 15 bytes. The
    // adapter must join the pieces into one request rather than judge each write alone.
    port.Write(ToBytes(" IOPD N"));
    port.Write(ToBytes("VSHG"));
    // The handshake answer is exactly kSimHandshakeLength bytes; reading that count, not a
    // terminator, is how the program takes it.
    ASSERT_TRUE(port.ReadCount(kSimHandshakeLength));
    EXPECT_EQ(ToText(port.Take(kSimHandshakeLength)), "VEXO PLUG READY");
    // The switch to frame mode happens with the handshake answer, so the very next bytes must be
    // parsed as frames.
    EXPECT_TRUE(adapter_->InFrameMode());

    // In frame mode an HCI Read_BD_ADDR is answered by the local-address frame, not an HCI event,
    // because this scenario leaves localAddressViaHci off.
    port.Write(HciCommand(HCI_READ_BD_ADDR));
    const auto frame = port.ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, TL_EV_LOCAL_BD_ADDR);
    const BD_ADDR& address = TSimScenario::Default().localAddress;
    // The payload is the six address bytes in the array's own order, with no reordering between
    // the scenario and the wire.
    EXPECT_EQ(frame->payload, Bytes(address.begin(), address.end()));
    // One plug-and-play answer for the one switch to 1200 baud, then the handshake answer.
    EXPECT_EQ(RawAnswers(*adapter_), 2u);
}

TEST_F(SimAdapterTest, ReopenAtUnchangedSpeedIdentifiesAgainWithoutStaleBytes) {
    TSimScenario scenario = TSimScenario::Default();
    // With this fault the plug-and-play answer is 600 bytes long (see the Faults instantiation),
    // so 88 bytes are still pending when the program stops at 512.
    scenario.fault = TSimFault::OverlongPnp;
    Start(scenario);
    // The port is held by pointer so it can be closed and a fresh one opened on the same name
    // while the adapter keeps running.
    auto port = std::make_unique<Port>(adapter_->PortName(), B1200);
    // The program gives up after 512 bytes and closes; the rest must not reach the next open.
    ASSERT_TRUE(port->ReadCount(512));
    // The close happens with bytes of the overlong answer still undelivered.
    port->Close();
    // The reopen is at the same 1200 baud as before. No speed change signals the adapter, so it
    // must notice the new open itself.
    port = std::make_unique<Port>(adapter_->PortName(), B1200);
    // Reading just the prefix length is enough. Had the 88 stale bytes survived, they would sit in
    // front and the prefix check below would fail.
    ASSERT_TRUE(port->ReadCount(kPnpPrefix.size()));
    EXPECT_TRUE(StartsWith(port->Received(), kPnpPrefix)) << ToText(port->Received());
}

// One row per plug-and-play fault, with the shape the answer must take.
struct PnpFaultCase {
    TSimFault fault;
    const char* id;     // the seven identifier characters expected
    bool closingParen;  // ends with ")"
    std::size_t length; // 0: any length below 512
};

// The parameterised fixture reuses the simulator's Start, port helpers and teardown from
// SimAdapterTest.
class SimPnpFaultTest : public SimAdapterTest, public ::testing::WithParamInterface<PnpFaultCase> {};

TEST_P(SimPnpFaultTest, AnswerHasTheFaultsShape) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.fault = GetParam().fault;
    Start(scenario);
    Port port(adapter_->PortName(), B1200);
    // Waits until the adapter has logged anything it sent, so the answer's length can be taken
    // from the log instead of guessed.
    ASSERT_TRUE(adapter_->WaitFor(
        [](const std::vector<TSimLogEntry>& log) {
            return std::any_of(log.begin(), log.end(), [](const TSimLogEntry& entry) {
                return entry.direction == TSimLogEntry::Direction::FromAdapter;
            });
        },
        3s));
    // The size of the last log entry's payload is the number of bytes the port must deliver. This
    // works for answers without a closing ')', where ReadUntil has nothing to stop on.
    const std::size_t sent = adapter_->Log().back().payload.size();
    // Waiting for the exact count, then asserting equality below, catches an answer that is cut
    // short as well as one with extra bytes.
    ASSERT_TRUE(port.ReadCount(sent));
    const Bytes& answer = port.Received();
    ASSERT_EQ(answer.size(), sent);
    // Offsets 3 to 9 hold the seven identifier characters, the same positions as in kPnpPrefix.
    EXPECT_EQ(ToText(Bytes(answer.begin() + 3, answer.begin() + 10)), GetParam().id);
    // Counting every ')' rather than looking only at the last byte rejects an answer with a stray
    // parenthesis inside.
    const auto parens = std::count(answer.begin(), answer.end(), ')');
    EXPECT_EQ(parens, GetParam().closingParen ? 1 : 0);
    if (GetParam().closingParen) {
        EXPECT_EQ(answer.back(), ')');
    }
    // A length of 0 in the case row means no exact length is required, only the bound below 512.
    if (GetParam().length) {
        EXPECT_EQ(answer.size(), GetParam().length);
    } else {
        EXPECT_LT(answer.size(), 512u);
    }
}

// WrongIdentifier keeps the shape but changes the id; NoClosingParen drops only the ')';
// OverlongPnp keeps the id but runs to 600 bytes with no ')'.
INSTANTIATE_TEST_SUITE_P(Faults, SimPnpFaultTest,
                         ::testing::Values(PnpFaultCase{TSimFault::WrongIdentifier, "TVX9999", true, 0},
                                           PnpFaultCase{TSimFault::NoClosingParen, "TVX2001", false, 0},
                                           PnpFaultCase{TSimFault::OverlongPnp, "TVX2001", false, 600}));

// Each block restarts the simulator through Start with its own scenario, so no state carries from
// one fault into the next.
TEST_F(SimAdapterTest, HandshakeFaults) {
    {
        SCOPED_TRACE("noise before the V");
        TSimScenario scenario = TSimScenario::Default();
        // OpenDirect skips the speed switch and identification, so the handshake request is the
        // first thing the adapter sees.
        scenario.fault = TSimFault::NoiseBeforeV;
        Start(scenario);
        auto port = OpenDirect();
        port->Write(ToBytes(kSimHandshakeRequest));
        // std::find returns end() when no 'V' has arrived yet. The distance is then 0, so the wait
        // goes on until 15 bytes from the first 'V' onwards are in.
        ASSERT_TRUE(port->ReadUntil([](const Bytes& bytes) {
            const auto v = std::find(bytes.begin(), bytes.end(), 'V');
            return std::distance(v, bytes.end()) >= 15;
        }));
        const Bytes& answer = port->Received();
        const auto v = std::find(answer.begin(), answer.end(), 'V');
        // At least one noise byte must come before the 'V', otherwise the fault did not take
        // effect.
        EXPECT_GT(v - answer.begin(), 0);
        EXPECT_EQ(ToText(Bytes(v, answer.end())), "VEXO PLUG READY");
        EXPECT_TRUE(adapter_->InFrameMode());
    }
    {
        SCOPED_TRACE("one wrong byte");
        TSimScenario scenario = TSimScenario::Default();
        // The answer differs from the correct one in its last byte only. The test checks that the
        // adapter does not then treat the session as in frame mode.
        scenario.fault = TSimFault::WrongHandshake;
        Start(scenario);
        auto port = OpenDirect();
        port->Write(ToBytes(kSimHandshakeRequest));
        ASSERT_TRUE(port->ReadCount(kSimHandshakeLength));
        EXPECT_EQ(ToText(port->Received()), "VEXO PLUG READX");
        EXPECT_FALSE(adapter_->InFrameMode());
    }
    {
        SCOPED_TRACE("silence");
        TSimScenario scenario = TSimScenario::Default();
        // The adapter reads everything but answers nothing, neither raw bytes nor frames.
        scenario.fault = TSimFault::Silence;
        Start(scenario);
        auto port = OpenDirect();
        port->Write(ToBytes(kSimHandshakeRequest));
        // The HCI command and the frame follow the request at once, without waiting for a
        // handshake answer. A silent adapter still has to parse them as frames.
        port->Write(HciCommand(HCI_READ_BD_ADDR));
        port->Write(Frame(TL_STARTUP_21));
        // Once the second frame is in, any answer to the request or the first frame is too.
        ASSERT_TRUE(adapter_->WaitForFrame(TL_STARTUP_21, 3s));
        // Two frames, because the handshake request is raw bytes and is not counted among the
        // frames.
        EXPECT_EQ(adapter_->FramesToAdapter().size(), 2u);
        // Together with the raw count below, this shows the adapter stayed completely silent, not
        // just frame-silent.
        EXPECT_TRUE(adapter_->FramesFromAdapter().empty());
        EXPECT_EQ(RawAnswers(*adapter_), 0u);
    }
}

// One way of running the opening sequence: the adapter type (1 or 2), whether the address comes as
// an HCI event, paced output, and byte-by-byte delivery. The name becomes the test's suffix.
struct OpeningCase {
    const char* name;
    int adapterType;
    bool hciAddress;
    bool pace;
    bool byteByByte;
};

// The parameterised fixture for the opening sequence.
class SimOpeningTest : public SimAdapterTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(SimOpeningTest, OpeningSequenceGetsIdentityAddressVersionAndBlocks) {
    const OpeningCase& c = GetParam();
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = c.adapterType;
    scenario.localAddressViaHci = c.hciAddress;
    scenario.paceOutput = c.pace;
    // A search-mode flag of 1 makes the adapter report it in the TL_EV_SEARCH_MODE frame that
    // follows the identity.
    scenario.searchModeFlag = 1;
    // This text comes back inside the vendor version answer, including its CR LF.
    scenario.moduleVersion = "BTM 1.2\r\n";
    Start(scenario);
    // The command-line form: frames at once, no handshake.
    auto port = OpenDirect();
    Bytes opening;
    // The five requests are joined into one buffer, so they can go out either in one write or one
    // byte at a time.
    for (const Bytes& frame : {Frame(TL_STARTUP_21), HciCommand(HCI_READ_BD_ADDR), Frame(TL_STARTUP_503),
                               Frame(TL_READ_CONFIG), HciCommand(HCI_VENDOR_VERSION)})
        opening.insert(opening.end(), frame.begin(), frame.end());
    // In the byte-by-byte form, every frame header and payload reaches the adapter split at each
    // byte boundary, the hardest case for its frame parser.
    if (c.byteByByte) {
        // Each byte read on its own before the next is written.
        for (std::size_t i = 0; i < opening.size(); ++i) {
            // A write of one byte, built from a one-element initializer list.
            port->Write({opening[i]});
            // Waiting until the adapter has taken i + 1 bytes ensures each byte is read alone, not
            // coalesced with the next one in the pty.
            ASSERT_TRUE(adapter_->WaitForBytesToAdapter(i + 1, 3s));
        }
    } else {
        port->Write(opening);
    }

    // A copy of the address, so the expected payloads do not depend on the scenario object staying
    // unchanged.
    const BD_ADDR address = scenario.localAddress;
    const Bytes addressBytes(address.begin(), address.end());
    std::vector<ReceivedFrame> expected;
    // The address answer takes one of two forms: an HCI Command Complete inside TL_EV_HCI_EVENT,
    // or the adapter's own local-address frame.
    if (c.hciAddress)
        expected.push_back({TL_EV_HCI_EVENT, SimCommandComplete(HCI_READ_BD_ADDR, 0, addressBytes)});
    else
        expected.push_back({TL_EV_LOCAL_BD_ADDR, addressBytes});
    // Type 1 and type 2 adapters identify with different texts; any type other than 1 gets the
    // second text.
    const std::string identity =
        c.adapterType == 1 ? "Tavrix VEXO PLUG Revision 1.61.2" : "Orvel_Elektron Tessarlink Revision 2.1";
    Bytes identityPayload = ToBytes(identity);
    // The identity payload ends with a terminating zero, which ToBytes does not add.
    identityPayload.push_back(0);
    // The identity follows the whole opening sequence, the first block right behind it.
    expected.push_back(
        {TL_EV_HCI_EVENT,
         {0x0E, 14, 0x01, 0x0F, 0xFC, 0x00, 'B', 'T', 'M', ' ', '1', '.', '2', '\r', '\n', 0x00}});
    // The version answer pushed just above has a length byte of 14. That is 4 bytes before the
    // text, the 9 bytes of "BTM 1.2\r\n", and one zero. The identity then follows it.
    expected.push_back({TL_EV_IDENTITY, identityPayload});
    expected.push_back({TL_EV_SEARCH_MODE, {1}});
    // Only a type 1 adapter sends its configuration block unasked after the search-mode frame.
    if (c.adapterType == 1)
        expected.push_back({TL_EV_CONFIG_BLOCK, SimDefaultConfigBlock(scenario)});
    // The frames are read in order. ASSERT stops at the first missing one, so a hang does not
    // produce a cascade of follow-up failures.
    for (const ReceivedFrame& want : expected) {
        const auto got = port->ReadFrame();
        ASSERT_TRUE(got) << "waiting for type " << want.type;
        EXPECT_EQ(got->type, want.type);
        EXPECT_EQ(got->payload, want.payload) << "type " << want.type;
    }
    // The HCI form has a length byte of 10: one byte before the two opcode bytes, the status, and
    // the six address bytes in array order.
    if (c.hciAddress) {
        EXPECT_EQ(expected.front().payload, (Bytes{0x0E, 10, 0x01, 0x09, 0x10, 0x00, address[0], address[1],
                                                   address[2], address[3], address[4], address[5]}));
    }

    // The identity comes once a session; the extended block only from a type 1 adapter.
    port->Write(Frame(TL_READ_CONFIG));
    // On a type 2 adapter the extended block read gets no answer, as the checks below show.
    port->Write(Frame(TL_READ_CONFIG_EXT));
    // A second STARTUP_21 would bring the identity again if the adapter did not keep it to once a
    // session.
    port->Write(Frame(TL_STARTUP_21));
    // Waiting for the second STARTUP_21 means both reads ahead of it have been handled. Any answer
    // to them is already on its way.
    ASSERT_TRUE(adapter_->WaitForFrame(TL_STARTUP_21, 3s, 2));
    // Only a type 1 adapter answers both reads: the plain block first, then the 97-byte extended
    // block.
    if (c.adapterType == 1) {
        auto block = port->ReadFrame();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->type, TL_EV_CONFIG_BLOCK);
        block = port->ReadFrame();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->type, TL_EV_CONFIG_BLOCK_EXT);
        EXPECT_EQ(block->payload.size(), 97u);
    }
    // Nothing is left over: no second identity and, for type 2, no answer to either read.
    EXPECT_TRUE(port->Received().empty());
    // The adapter's own count of sent frames must match what was read. That rules out frames the
    // port did not see as whole frames.
    EXPECT_EQ(adapter_->FramesFromAdapter().size(), expected.size() + (c.adapterType == 1 ? 2 : 0));
}

// The lambda turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Types, SimOpeningTest,
                         ::testing::Values(OpeningCase{"type2", 2, false, false, false},
                                           OpeningCase{"type2_byte_by_byte", 2, false, false, true},
                                           OpeningCase{"type1_hci_address_paced", 1, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both inquiry paths run in one test, each under a fresh Start of its own scenario.
TEST_F(SimAdapterTest, InquiryReportsEveryDeviceThenTheEnd) {
    for (bool viaHci : {false, true}) {
        SCOPED_TRACE(viaHci ? "HCI events" : "2002 and 2003");
        TSimScenario scenario = TSimScenario::Default();
        scenario.inquiryViaHci = viaHci;
        Start(scenario);
        auto port = OpenInFrameMode();
        // The same inquiry parameters as kInquiry below.
        port->Write(HciCommand(HCI_INQUIRY, {0x33, 0x8B, 0x9E, 0x06, 0x00}));
        // The adapter reports the scenario's devices in their listed order, one frame per device.
        for (const TSimDevice& device : scenario.devices) {
            const auto frame = port->ReadFrame();
            ASSERT_TRUE(frame);
            // Each response is 14 bytes: 6 address bytes, the three page scan modes, the class
            // with its lowest byte first, then the clock offset with its high byte first.
            Bytes entry(device.address.begin(), device.address.end());
            entry.insert(entry.end(), {device.pageScanRepetitionMode, device.pageScanPeriodMode,
                                       device.pageScanMode, static_cast<std::uint8_t>(device.classOfDevice),
                                       static_cast<std::uint8_t>(device.classOfDevice >> 8),
                                       static_cast<std::uint8_t>(device.classOfDevice >> 16),
                                       static_cast<std::uint8_t>(device.clockOffset >> 8),
                                       static_cast<std::uint8_t>(device.clockOffset)});
            // On the HCI path each response is wrapped as a one-response event. The 15 is the
            // count byte plus the 14 response bytes.
            if (viaHci) {
                EXPECT_EQ(frame->type, TL_EV_HCI_EVENT);
                entry.insert(entry.begin(), {0x02, 15, 0x01});
            } else {
                EXPECT_EQ(frame->type, TL_EV_INQUIRY_RESULT);
            }
            EXPECT_EQ(frame->payload, entry);
        }
        // After the last device comes exactly one end-of-inquiry frame.
        const auto end = port->ReadFrame();
        ASSERT_TRUE(end);
        EXPECT_EQ(end->type, viaHci ? TL_EV_HCI_EVENT : TL_EV_INQUIRY_COMPLETE);
        // The HCI end carries an event code, a length of 1 and status 0. The frame path carries
        // the status byte 0 alone.
        EXPECT_EQ(end->payload, viaHci ? (Bytes{0x01, 0x01, 0x00}) : (Bytes{0x00}));
    }
}

TEST_F(SimAdapterTest, RemoteNameRequestAnswersNameOrPageTimeout) {
    Start();
    auto port = OpenInFrameMode();
    // The printer is among the default scenario's devices. The stranger is not, so it cannot
    // answer.
    const BD_ADDR printer{0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00};
    const BD_ADDR stranger{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    // Both requests are written before any answer is read, so the answers must keep the order of
    // the requests.
    for (const BD_ADDR& address : {printer, stranger}) {
        Bytes parameters(address.begin(), address.end());
        // The address is followed by the four further parameter bytes the program sends with a
        // name request.
        parameters.insert(parameters.end(), {0x01, 0x00, 0x00, 0x00});
        port->Write(HciCommand(HCI_REMOTE_NAME_REQUEST, parameters));
    }
    // A known device's answer: status 0, the address, the name's UTF-8 bytes unchanged, then a
    // terminating zero.
    Bytes known{0x00, 0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00};
    for (char c : std::string("Drucker B\xC3\xBCro"))
        known.push_back(static_cast<std::uint8_t>(c));
    known.push_back(0);
    // The stranger's answer: status 0x04, its address, and an empty name, which is just the zero.
    const Bytes unknown{0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00};
    for (const Bytes& want : {known, unknown}) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, TL_EV_REMOTE_NAME);
        EXPECT_EQ(frame->payload, want);
    }
}

// The blocks and the name written during a configuration session must be kept, read back
// unchanged, and survive until the session is closed.
TEST_F(SimAdapterTest, WrittenBlocksAndNameAreKeptAndReadBack) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = 1;
    Start(scenario);
    auto port = OpenInFrameMode();
    // The block is 291 bytes and the extended block 97, the sizes a type 1 adapter reports. The
    // patterns make the comparison check each position, not only the size.
    Bytes block(291);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Bytes ext(97);
    for (std::size_t i = 0; i < ext.size(); ++i)
        ext[i] = static_cast<std::uint8_t>(0xFF - i);
    // The name travels with a terminating zero. LocalName returns it without that zero.
    Bytes name = ToBytes("Neuer Name");
    name.push_back(0);
    // The end of the opening sequence: the version answer and the identity.
    port->Write(HciCommand(HCI_VENDOR_VERSION));
    // Both frames of the version request are read before the writes, so they cannot be mixed up
    // with the answers to the reads below.
    for (const std::uint16_t type : {TL_EV_HCI_EVENT, TL_EV_IDENTITY}) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, type);
    }
    // In the program's order: the name, the extended block, the block, then a read-back.
    port->Write(HciCommand(HCI_CHANGE_LOCAL_NAME, name));
    // The extended block goes first and the plain block second, and both reads come back in the
    // opposite order. A mix-up between the two shows at once.
    port->Write(Frame(TL_WRITE_CONFIG_EXT, ext));
    port->Write(Frame(TL_WRITE_CONFIG, block));
    port->Write(Frame(TL_READ_CONFIG));
    port->Write(Frame(TL_READ_CONFIG_EXT));
    // Once the last read request has been seen, the adapter has taken all three writes before it.
    // Its stored state can be checked without a race.
    ASSERT_TRUE(adapter_->WaitForFrame(TL_READ_CONFIG_EXT, 3s));
    // The stored name has lost the zero that terminated it on the wire.
    EXPECT_EQ(adapter_->LocalName(), "Neuer Name");
    EXPECT_EQ(adapter_->ConfigBlock(), block);
    EXPECT_EQ(adapter_->ConfigBlockExt(), ext);
    // Two answer frames are expected. Their order is checked as a whole afterwards, so a swap
    // fails one clear comparison.
    std::vector<std::uint16_t> types;
    for (int i = 0; i < 2; ++i) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        types.push_back(frame->type);
        if (frame->type == TL_EV_CONFIG_BLOCK) {
            EXPECT_EQ(frame->payload, block);
        }
        if (frame->type == TL_EV_CONFIG_BLOCK_EXT) {
            EXPECT_EQ(frame->payload, ext);
        }
    }
    // The plain block is answered first, following the order of the read requests.
    EXPECT_EQ(types, (std::vector<std::uint16_t>{TL_EV_CONFIG_BLOCK, TL_EV_CONFIG_BLOCK_EXT}));

    // Closing the session: the adapter takes the handshake again.
    port->Write(Frame(TL_CLOSE_CONFIG_SESSION));
    // Waiting for the close frame to be seen ensures the session state has changed before it is
    // checked.
    ASSERT_TRUE(adapter_->WaitForFrame(TL_CLOSE_CONFIG_SESSION, 3s));
    // Closing a session drops frame mode, so the adapter expects the raw handshake again.
    EXPECT_TRUE(adapter_->SessionClosed());
    EXPECT_FALSE(adapter_->InFrameMode());
    // The same handshake as at the start must work in the same adapter session without a reopen.
    port->Write(ToBytes(kSimHandshakeRequest));
    ASSERT_TRUE(port->ReadCount(kSimHandshakeLength));
    EXPECT_EQ(ToText(port->Take(kSimHandshakeLength)), kSimHandshakeAnswer);
}

// Frames sent from two threads must each reach the port whole. Bytes from one frame must never
// appear inside another.
TEST_F(SimAdapterTest, FramesFromOtherThreadsNeverInterleave) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.paceOutput = true; // many small writes: the most chances to interleave
    Start(scenario);
    auto port = OpenInFrameMode();
    // 60 frames from each thread, so 120 are read back below.
    constexpr int kFramesPerThread = 60;
    // SendFrame is called with type 1004 and a 37-byte payload of one fill byte. The filler tells
    // which thread sent each frame.
    auto sender = [this](std::uint8_t fill) {
        for (int i = 0; i < kFramesPerThread; ++i)
            adapter_->SendFrame(1004, Bytes(37, fill));
    };
    // The two senders run at the same time. Paced output splits each frame into many writes, which
    // gives interleaving every chance.
    std::thread a(sender, 0xAA);
    std::thread b(sender, 0xBB);
    a.join();
    b.join();
    // The frames of the two threads may arrive in any order. Only their integrity is checked.
    for (int i = 0; i < 2 * kFramesPerThread; ++i) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->type, 1004);
        ASSERT_EQ(frame->payload.size(), 37u);
        // A frame whose 37 bytes all equal the first one holds no byte from the other thread. An
        // interleaved frame would also shift every later header, which the ASSERTs above catch.
        EXPECT_EQ(std::count(frame->payload.begin(), frame->payload.end(), frame->payload[0]), 37);
    }
}

TEST_F(SimAdapterTest, HangUpIsSeenByTheProgram) {
    Start();
    auto port = OpenInFrameMode();
    // The adapter side of the pty hangs up while the port is still open.
    adapter_->HangUp();
    // The program must see the hang-up itself, within three seconds, rather than block waiting for
    // data.
    EXPECT_TRUE(port->WaitForHangUp(3000ms));
    // A send after the hang-up has nowhere to go, and must return.
    adapter_->SendFrame(TL_EV_LOCAL_BD_ADDR, Bytes(6, 1)); // goes nowhere, must not hang or crash
    // Stop must still return after a hang-up.
    adapter_->Stop();
}

// The log file shows every frame, but every PIN is masked: the one in a PIN reply, the one written
// in the block, and the scenario's own.
TEST_F(SimAdapterTest, LogFileShowsEveryFrameButNoPin) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = 1;
    scenario.pin = "4711";
    // mkstemp replaces the trailing XXXXXX in place, so the string holds the unique path once the
    // call returns.
    std::string pattern = ::testing::TempDir() + "simlogXXXXXX";
    const int fd = mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    // Only the name is needed. The descriptor is closed so the adapter can open the file by path.
    close(fd);
    const char* path = pattern.c_str();
    scenario.logFile = path;
    Start(scenario);
    auto port = OpenInFrameMode();
    // A PIN reply whose first seven bytes are logged as they are; the PIN digits "9876" follow
    // them.
    Bytes pinReply{0x01, 0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00, '9', '8', '7', '6'};
    // The payload is padded with zeros to 24 bytes, the length the log line shows.
    pinReply.resize(24, 0);
    port->Write(Frame(TL_PIN_REPLY, pinReply));
    // The default block with "5555" written at offset 13, where the block keeps its PIN, so the
    // block's PIN must be masked as well.
    Bytes block = SimDefaultConfigBlock(scenario);
    std::copy_n("5555", 4, block.begin() + 13);
    port->Write(Frame(TL_WRITE_CONFIG, block));
    port->Write(Frame(TL_READ_CONFIG));
    port->Write(Frame(TL_READ_CONFIG_EXT));
    ASSERT_TRUE(adapter_->WaitForFrame(TL_READ_CONFIG_EXT, 3s));
    // The last log entry must be the extended block's answer before stopping. Stop would otherwise
    // cut the log short.
    ASSERT_TRUE(adapter_->WaitFor(
        [](const std::vector<TSimLogEntry>& log) {
            return !log.empty() && log.back().type == TL_EV_CONFIG_BLOCK_EXT;
        },
        3s));
    // Stopping closes the log file before it is read.
    adapter_->Stop();

    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path);
    // The handshake appears in the log as raw lines of 15 bytes: "->" for what the program sent
    // and "<-" for the adapter's answer.
    EXPECT_NE(text.find("-> raw len 15: 48 52 52 42"), std::string::npos) << text;
    EXPECT_NE(text.find("<- raw len 15: 56 45 58 4F"), std::string::npos);
    // In the PIN reply everything after the seventh byte is replaced by "***", and the line ends
    // there.
    EXPECT_NE(text.find("-> type 6 len 24: 01 13 71 DA 7D 1A 00 ***\n"), std::string::npos);
    // The hex of the digits of all three PINs must appear nowhere in the file, in any line.
    for (const char* pin : {"39 38 37 36", "35 35 35 35", "34 37 31 31"})
        EXPECT_EQ(text.find(pin), std::string::npos) << pin;
    // Counting lines shows one line per log entry. Masking neither adds nor splits lines.
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        ++count;
    EXPECT_EQ(count, static_cast<int>(adapter_->Log().size()));
}

// FromArguments parses the options into an existing scenario and reports a failure through the
// error string.
TEST(SimScenarioTest, ArgumentsSetTheScenario) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    // Each option sets one field. Flags such as "--hci-address", "--no-devices" and "--pace" take
    // no value.
    ASSERT_TRUE(
        TSimScenario::FromArguments({"--type", "1", "--address", "00-1a-7D-DA-71-13", "--pnp-id", "TVX1010",
                                     "--fault", "wrong-handshake", "--search-mode", "0", "--hci-address",
                                     "--no-devices", "--pace", "--module-version", "X 1", "--log", "f.log"},
                                    scenario, error))
        << error;
    EXPECT_EQ(scenario.adapterType, 1);
    EXPECT_EQ(scenario.EffectiveVersion(), "1.61.2");
    EXPECT_EQ(scenario.IdentityText(), "Tavrix VEXO PLUG Revision 1.61.2");
    // The address is written most significant byte first and is accepted in mixed case, but is
    // stored least significant byte first. So "00-1a-7D-DA-71-13" becomes 13 71 DA 7D 1A 00.
    EXPECT_EQ(scenario.localAddress, (BD_ADDR{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}));
    EXPECT_EQ(scenario.pnpIdentifier, "TVX1010");
    EXPECT_EQ(scenario.fault, TSimFault::WrongHandshake);
    EXPECT_EQ(scenario.searchModeFlag, 0);
    EXPECT_TRUE(scenario.localAddressViaHci);
    EXPECT_TRUE(scenario.devices.empty());
    EXPECT_TRUE(scenario.paceOutput);
    EXPECT_EQ(scenario.moduleVersion, "X 1");
    EXPECT_EQ(scenario.logFile, "f.log");

    // A second call on the same scenario overrides just the fields it names.
    ASSERT_TRUE(
        TSimScenario::FromArguments({"--version", "1.60.3", "--identity", "Irgendwas"}, scenario, error));
    // An explicit version replaces the type's default, and an explicit identity replaces the whole
    // identity text.
    EXPECT_EQ(scenario.EffectiveVersion(), "1.60.3");
    EXPECT_EQ(scenario.IdentityText(), "Irgendwas");
}

// Parameters, as the program sends them: a get is the id; a set is the id and an element.
Bytes IdBytes(std::uint16_t id) {
    // The id goes out high byte first, so 0x0115 becomes 01 15.
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// A get carries just the id, so with the 4-byte frame header it is a 6-byte frame.
Bytes ParameterGet(std::uint16_t id) {
    return Frame(TL_PARAMETER_GET, IdBytes(id));
}

// A set carries the id followed by the element as given. A malformed element is sent unchanged.
Bytes ParameterSet(std::uint16_t id, const Bytes& element) {
    Bytes payload = IdBytes(id);
    payload.insert(payload.end(), element.begin(), element.end());
    return Frame(TL_PARAMETER_SET, payload);
}

// SimTextElement prefixes 0x25 and a one-byte length, so Text("0000") is 25 04 followed by the
// four digits.
Bytes Text(const std::string& text) {
    return SimTextElement(ToBytes(text));
}

// Takes its first argument by value, so a temporary can be extended and returned without an extra
// copy.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads frames until one of type `last` (included); the frames in order.
std::vector<ReceivedFrame> ReadFramesThrough(Port& port, std::uint16_t last) {
    // Also stops when ReadFrame times out, returning what came so far. Callers check the count,
    // which exposes a missing last frame.
    std::vector<ReceivedFrame> frames;
    while (const auto frame = port.ReadFrame()) {
        frames.push_back(*frame);
        if (frame->type == last)
            break;
    }
    return frames;
}

// A parameter's default element and the element the program writes in its place, both in wire
// form.
struct ParameterCase {
    const char* name;
    std::uint16_t id;
    Bytes held;    // the default element
    Bytes written; // what the program sets
};

// A get, a set and a second get for each parameter form. The request log, the stored value and the
// byte count are tracked all the way through.
TEST_F(SimAdapterTest, ParameterGetSetGetRoundTripInEveryForm) {
    // The "name with its zero" case keeps the string's eleventh byte, its terminating zero, inside
    // the element.
    const ParameterCase cases[] = {
        {"byte", SimParam::RS232_BAUD_RATE, {0x08, 7}, {0x08, 0xE0}},
        {"word", SimParam::ATCMD_DATA_TIMEOUT, {0x09, 0x00, 100}, {0x09, 0x27, 0x0F}},
        {"name with its zero", SimParam::LOCAL_NAME, Text(std::string("Tessarlink", 11)),
         Text(std::string("Neu", 4))},
        {"address", SimParam::REMOTE_BD_ADDR, SimTextElement(Bytes(6, 0xFF)),
         SimTextElement({0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00})},
        {"pin", SimParam::PIN, Text("0000"), Text("4711")},
        {"empty pin", SimParam::PIN, Text("4711"), Text("")},
    };
    Start();
    auto port = OpenInFrameMode();
    // A running total of bytes written to the adapter, starting with the handshake that
    // OpenInFrameMode sent, so WaitForBytesToAdapter can wait for an exact point in the stream.
    std::size_t sent = kSimHandshakeLength;
    std::vector<TSimParameterRequest> requests;
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        port->Write(ParameterGet(c.id));
        // Each get adds 6 bytes: the 4-byte header and the 2-byte id.
        sent += 6;
        auto answer = port->ReadFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, TL_EV_PARAMETER_ANSWER);
        // A successful answer is the id, then 0x28 0x01, then the held element.
        EXPECT_EQ(answer->payload, Concat(Concat(IdBytes(c.id), {0x28, 0x01}), c.held));

        const Bytes set = ParameterSet(c.id, c.written);
        // Only a text with at least one byte is split. An empty text is 25 00, just two bytes,
        // with nothing to hold back.
        if (c.written[0] == 0x25 && c.written.size() > 2) {
            // The program writes a text as header, id, 0x25 and n, then the n bytes.
            port->Write(Bytes(set.begin(), set.begin() + 8));
            // 8 bytes is the header, the id, 0x25 and the length. The text bytes are not sent yet.
            ASSERT_TRUE(adapter_->WaitForBytesToAdapter(sent + 8, 3s));
            // The set is already listed as a request once its header part is in.
            EXPECT_EQ(adapter_->ParameterRequests().size(), requests.size() + 1);
            // The stored value stays the old one until the whole text has arrived.
            EXPECT_EQ(adapter_->ParameterValue(c.id), c.held);
            // The rest of the set, the n text bytes, completes the request.
            port->Write(Bytes(set.begin() + 8, set.end()));
        } else {
            port->Write(set);
        }
        // The whole set counts toward the total, whether it went in one write or two.
        sent += set.size();
        answer = port->ReadFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, TL_EV_PARAMETER_SET_CONFIRM);
        EXPECT_EQ(answer->payload, Concat(IdBytes(c.id), {0x28, 0x01}));
        // The value is stored exactly as written, element type and length included.
        EXPECT_EQ(adapter_->ParameterValue(c.id), c.written);

        port->Write(ParameterGet(c.id));
        sent += 6;
        answer = port->ReadFrame();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payload, Concat(Concat(IdBytes(c.id), {0x28, 0x01}), c.written));
        // Each case adds three requests: get, set, get. The flag marks a set.
        requests.insert(requests.end(), {{false, c.id}, {true, c.id}, {false, c.id}});
    }
    // The requests must be logged in order, covering all six cases.
    EXPECT_EQ(adapter_->ParameterRequests(), requests);
    // No answer remains unread, so no request got two answers.
    EXPECT_TRUE(port->Received().empty());
}

// Everything the program reads, in its order, from an adapter at line pace: every answer whole,
// in order, with the defaults. The local address comes as the local-address message.
TEST_F(SimAdapterTest, PacedAdapterAnswersTheWholeReadWithItsDefaults) {
    using namespace SimParam;
    // Paced output delivers every answer in small pieces, and each must still arrive whole.
    TSimScenario scenario = TSimScenario::Default();
    scenario.paceOutput = true;
    const BD_ADDR& local = scenario.localAddress;
    // The order the program asks in, with each default element. LOCAL_BD_ADDR has no element
    // because it is answered by a different frame.
    const std::vector<std::pair<std::uint16_t, Bytes>> expected{
        {MASTER_MODE, {0x08, 0}},
        {LOCAL_BD_ADDR, {}},
        {REMOTE_BD_ADDR, {0x25, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {REMOTE_SCN, {0x08, 0}},
        {LOCAL_NAME, Text(std::string("Tessarlink", 11))},
        {SECURITY_MODE, {0x08, 0x01}},
        {DISCONNECT_REASON_MASTER, {0x08, 1}},
        {CONNECT_REASON, {0x08, 0x04}},
        {CONFIG_DISABLE, {0x08, 0}},
        {ATCMD_LOCAL_ENABLE, {0x08, 1}},
        {ATCMD_REMOTE_ENABLE, {0x08, 0}},
        {ATCMD_DATA_TIMEOUT, {0x09, 0, 100}},
        {RS232_MODE, {0x08, 0}},
        {RS232_BAUD_RATE, {0x08, 7}},
        {RS232_PARITY, {0x08, 0}},
        {RS232_STOP_BITS, {0x08, 0}},
        {RPN_MODE, {0x08, 0x02}},
        {PIN, Text("0000")},
        {RS232_DATA_BITS, {0x08, 3}},
        {RS232_FLOW_CTRL, {0x08, 1}},
        {ACK_NAK_ON_RECEIVE, {0x08, 0}},
        {LOW_LATENCY, {0x08, 0}},
    };
    // All 22 gets are written before any answer is read. The answers must come back in request
    // order.
    Start(scenario);
    auto port = OpenInFrameMode();
    std::vector<TSimParameterRequest> requests;
    // Each get is logged as a request with the flag false.
    for (const auto& [id, element] : expected) {
        port->Write(ParameterGet(id));
        requests.push_back({false, id});
    }
    for (const auto& [id, element] : expected) {
        const auto answer = port->ReadFrame();
        ASSERT_TRUE(answer) << id;
        // A get of the local address is answered by the local-address frame with the scenario's
        // address, not by a parameter answer.
        if (id == LOCAL_BD_ADDR) {
            EXPECT_EQ(answer->type, TL_EV_LOCAL_BD_ADDR);
            EXPECT_EQ(answer->payload, Bytes(local.begin(), local.end()));
            continue;
        }
        EXPECT_EQ(answer->type, TL_EV_PARAMETER_ANSWER);
        EXPECT_EQ(answer->payload, Concat(Concat(IdBytes(id), {0x28, 0x01}), element)) << id;
    }
    // LOCAL_BD_ADDR is listed among the requests although its answer takes another form.
    EXPECT_EQ(adapter_->ParameterRequests(), requests);
    // The adapter holds exactly the 22 parameters read here.
    EXPECT_EQ(adapter_->Parameters().size(), expected.size());
}

// The adapter tells its address only by the local-address message: a get of it brings one 2001
// and never a 2103, at once or late; a silent parameter stays silent.
TEST_F(SimAdapterTest, LocalAddressGetIsAnsweredWithTheLocalAddressMessage) {
    // One way the local-address get can go: answered at once, answered after a delay, or not
    // answered at all.
    struct Case {
        const char* name;
        std::chrono::milliseconds delay;
        bool silent;
    };
    // The delay of the late case applies to every parameter answer of the scenario, the marker's
    // included.
    const Case cases[] = {
        {"at once", 0ms, false},
        {"late", 200ms, false},
        {"silent", 0ms, true},
    };
    // Set explicitly so the expected address is independent of the scenario's default.
    const BD_ADDR address{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimScenario scenario = TSimScenario::Default();
        scenario.localAddress = address;
        scenario.parameterDelay = c.delay;
        // Making LOCAL_BD_ADDR silent suppresses the local-address frame as well.
        if (c.silent)
            scenario.silentParameters = {SimParam::LOCAL_BD_ADDR};
        Start(scenario);
        auto port = OpenInFrameMode();
        // The marker get right behind it, answered with the same delay, bounds the wait.
        // Everything the first get brings has to come before the marker's answer.
        port->Write(ParameterGet(SimParam::LOCAL_BD_ADDR));
        // Answered behind the get, with the same delay: everything the get brings comes first.
        port->Write(ParameterGet(SimParam::MASTER_MODE));
        // Reads up to and including the marker's answer, so a frame sent after the marker never
        // enters the comparison.
        const auto frames = ReadFramesThrough(*port, TL_EV_PARAMETER_ANSWER);
        std::vector<ReceivedFrame> expected;
        if (!c.silent)
            expected.push_back({TL_EV_LOCAL_BD_ADDR, Bytes(address.begin(), address.end())});
        // The marker's answer: its id bytes 01 01, the success pair, and the byte element 0.
        expected.push_back({TL_EV_PARAMETER_ANSWER, {0x01, 0x01, 0x28, 0x01, 0x08, 0x00}});
        // Exactly one local-address frame, or none when silent. A parameter answer for
        // LOCAL_BD_ADDR would make an extra frame here.
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].type, expected[i].type) << i;
            EXPECT_EQ(frames[i].payload, expected[i].payload) << i;
        }
        // Both gets are logged in every case, the silent one too.
        EXPECT_EQ(adapter_->ParameterRequests(),
                  (std::vector<TSimParameterRequest>{{false, SimParam::LOCAL_BD_ADDR},
                                                     {false, SimParam::MASTER_MODE}}));
    }
}

TEST_F(SimAdapterTest, RefusedUnknownMalformedAndSilentParameters) {
    using namespace SimParam;
    TSimScenario scenario = TSimScenario::Default();
    // Refused and silent parameters are set by id for this scenario only.
    scenario.refusedParameters = {CONFIG_DISABLE};
    scenario.silentParameters = {RS232_DATA_BITS};
    Start(scenario);
    // A snapshot of the parameters before any request, to show at the end that no case stored
    // anything.
    const auto defaults = adapter_->Parameters();
    auto port = OpenInFrameMode();
    // A refusal is 0x28 0x00 after the id, where success has 0x28 0x01.
    const Bytes no{0x28, 0x00};
    struct Case {
        const char* name;
        Bytes request;
        std::optional<ReceivedFrame> answer; // none: silence
    };
    // A row with no answer must produce no frame at all. Its absence is visible because the
    // answers are matched in order against one run of frames.
    const Case cases[] = {
        {"refused get", ParameterGet(CONFIG_DISABLE),
         ReceivedFrame{TL_EV_PARAMETER_ANSWER, Concat({0x02, 0x0A}, no)}},
        {"refused set", ParameterSet(CONFIG_DISABLE, {0x08, 1}),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x02, 0x0A}, no)}},
        {"silent get", ParameterGet(RS232_DATA_BITS), std::nullopt},
        {"silent set", ParameterSet(RS232_DATA_BITS, {0x08, 2}), std::nullopt},
        {"unknown get", ParameterGet(0x0105),
         ReceivedFrame{TL_EV_PARAMETER_ANSWER, Concat({0x01, 0x05}, no)}},
        {"unknown set", ParameterSet(0x0105, {0x08, 1}),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x05}, no)}},
        {"read-only set", ParameterSet(LOCAL_BD_ADDR, Text("abcdef")),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x02}, no)}},
        {"word for a byte", ParameterSet(MASTER_MODE, {0x09, 0, 1}),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x01}, no)}},
        {"text for a byte", ParameterSet(MASTER_MODE, Text("1")),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x01}, no)}},
        {"value cut off", ParameterSet(ATCMD_DATA_TIMEOUT, {0x09, 0x01}),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x02, 0x12}, no)}},
        {"address of 5 bytes", ParameterSet(REMOTE_BD_ADDR, Text("12345")),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x03}, no)}},
        {"pin of 17 bytes", ParameterSet(PIN, Text("12345678901234567")),
         ReceivedFrame{TL_EV_PARAMETER_SET_CONFIRM, Concat({0x01, 0x15}, no)}},
        {"no id", Frame(TL_PARAMETER_GET, {0x01}), std::nullopt},
    };
    // The request log expected from the frames themselves: every frame with at least two payload
    // bytes counts, whether it was answered or not.
    std::vector<TSimParameterRequest> requests;
    for (const Case& c : cases) {
        port->Write(c.request);
        // The payload starts after the 4-byte frame header.
        const Bytes payload(c.request.begin() + 4, c.request.end());
        // The "no id" frame has a single payload byte. It is neither logged as a request nor
        // answered.
        if (payload.size() >= 2)
            requests.push_back({TlFrameType(c.request.data()) == TL_PARAMETER_SET,
                                static_cast<std::uint16_t>(payload[0] << 8 | payload[1])});
    }
    // Read_BD_ADDR goes in behind all the parameter frames. Its answer marks the point by which
    // every answer must have come.
    port->Write(HciCommand(HCI_READ_BD_ADDR)); // answered after all of them
    // The run of frames ends at the local-address frame, so any answer from a silent case would
    // show up inside the run.
    const auto frames = ReadFramesThrough(*port, TL_EV_LOCAL_BD_ADDR);
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answer)
            continue;
        ASSERT_LT(at, frames.size());
        EXPECT_EQ(frames[at].type, c.answer->type);
        EXPECT_EQ(frames[at].payload, c.answer->payload);
        ++at;
    }
    // Only the expected answers plus the closing address frame arrived, so the silent cases stayed
    // silent.
    ASSERT_EQ(frames.size(), at + 1);
    EXPECT_EQ(adapter_->ParameterRequests(), requests);
    // No set was stored, whether it was refused, malformed, unknown, read-only or silent.
    EXPECT_EQ(adapter_->Parameters(), defaults);
}

TEST_F(SimAdapterTest, ParameterAnswersLateNeverOrNotAtAll) {
    struct Case {
        const char* name;
        int adapterType;
        bool allSilent;
        std::chrono::milliseconds delay;
        // The frame types expected in arrival order. The last type is also where the read stops.
        std::vector<std::uint16_t> types; // what comes back for a get, a set and Read_BD_ADDR
        std::uint8_t stored;              // MASTER_MODE afterwards: set to 1 only when answered
    };
    // For type 1, and for an all-silent adapter, only the Read_BD_ADDR answer comes. With a 300 ms
    // delay the parameter answers arrive after it.
    const Case cases[] = {
        {"all silent", 2, true, 0ms, {TL_EV_LOCAL_BD_ADDR}, 0},
        {"type 1 ignores them", 1, false, 0ms, {TL_EV_LOCAL_BD_ADDR}, 0},
        {"late",
         2,
         false,
         300ms,
         {TL_EV_LOCAL_BD_ADDR, TL_EV_PARAMETER_ANSWER, TL_EV_PARAMETER_SET_CONFIRM},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = c.adapterType;
        scenario.allParametersSilent = c.allSilent;
        scenario.parameterDelay = c.delay;
        Start(scenario);
        auto port = OpenInFrameMode();
        port->Write(ParameterGet(SimParam::MASTER_MODE));
        port->Write(ParameterSet(SimParam::MASTER_MODE, {0x08, 1}));
        port->Write(HciCommand(HCI_READ_BD_ADDR));
        // Reading stops at the last expected type, so a frame arriving after it is not caught
        // here.
        const auto frames = ReadFramesThrough(*port, c.types.back());
        std::vector<std::uint16_t> types;
        for (const ReceivedFrame& frame : frames)
            types.push_back(frame.type);
        EXPECT_EQ(types, c.types);
        // Only an answered set is stored; the requests are seen all the same.
        EXPECT_EQ(adapter_->ParameterValue(SimParam::MASTER_MODE), (Bytes{0x08, c.stored}));
        // The get and the set are logged as requests in all three cases, even those never
        // answered.
        EXPECT_EQ(adapter_->ParameterRequests(),
                  (std::vector<TSimParameterRequest>{{false, SimParam::MASTER_MODE},
                                                     {true, SimParam::MASTER_MODE}}));
    }
}

// Returns false when either buffer is too short for the range, instead of reading past its end.
bool RangesEqual(const Bytes& a, const Bytes& b, const TSimByteRange& range) {
    return a.size() >= range.offset + range.size && b.size() >= range.offset + range.size &&
           std::equal(a.begin() + static_cast<std::ptrdiff_t>(range.offset),
                      a.begin() + static_cast<std::ptrdiff_t>(range.offset + range.size),
                      b.begin() + static_cast<std::ptrdiff_t>(range.offset));
}

// An adapter of an older type 1 version must keep the bytes it owns in its blocks when the program
// writes back blocks with only its visible fields changed.
TEST_F(SimAdapterTest, OldType1AdapterKeepsWhatTheProgramWritesBack) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    // The options give a known version, name and PIN. They show up in the identity and at fixed
    // offsets in the blocks.
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--type", "1", "--version", "1.60.3", "--name", "Werkbank", "--pin", "1234"}, scenario, error))
        << error;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(Frame(TL_READ_CONFIG));
    port->Write(HciCommand(HCI_VENDOR_VERSION));
    port->Write(Frame(TL_READ_CONFIG_EXT));
    const auto first = ReadFramesThrough(*port, TL_EV_CONFIG_BLOCK_EXT);
    // Four frames because the version answer brings the identity along, ahead of the two block
    // answers.
    ASSERT_EQ(first.size(), 4u); // version answer, identity, block, extended block
    // 33 bytes: the 32 characters of the identity and its terminating zero.
    EXPECT_EQ(ToText(first[1].payload), std::string("Tavrix VEXO PLUG Revision 1.60.3", 33));
    const Bytes block = first[2].payload;
    const Bytes ext = first[3].payload;
    ASSERT_EQ(block.size(), 291u);
    ASSERT_EQ(ext.size(), 97u);
    // The PIN sits at offset 13, with its zero: 4 + 1 = 5 bytes.
    EXPECT_EQ(ToText(Bytes(block.begin() + 13, block.begin() + 18)), std::string("1234", 5));
    // The name sits at offset 35, with its zero: 8 + 1 = 9 bytes.
    EXPECT_EQ(ToText(Bytes(block.begin() + 35, block.begin() + 44)), std::string("Werkbank", 9));
    // The byte just ahead of the extended block's own copy of the PIN, which starts at offset 55.
    EXPECT_EQ(ext[54], 4);
    EXPECT_EQ(ToText(Bytes(ext.begin() + 55, ext.begin() + 60)), std::string("1234", 5));
    // Every kept byte nonzero: a field the program drops or zeroes shows on the way back.
    for (const auto& [blockBytes, ranges] :
         {std::pair{block, std::vector<TSimByteRange>(std::begin(kSimConfigBlockKept),
                                                      std::end(kSimConfigBlockKept))},
          std::pair{ext, std::vector<TSimByteRange>(std::begin(kSimConfigBlockExtKept),
                                                    std::end(kSimConfigBlockExtKept))}}) {
        // Every kept byte must be nonzero, so that a program which zeroes one shows a difference
        // on the way back.
        for (const TSimByteRange& range : ranges) {
            for (std::size_t i = range.offset; i < range.offset + range.size; ++i)
                EXPECT_NE(blockBytes[i], 0) << "byte " << i << " of a " << blockBytes.size() << "-byte block";
        }
    }

    // The program changes what it shows (name, PIN, baud rate) and writes everything back.
    Bytes newBlock = block;
    // The copies edit only the name, the PIN and the baud rate. The checks below need these
    // offsets to lie outside every kept range.
    Bytes newExt = ext;
    // The PIN field spans offsets 13 to 29 and is cleared first, so no digit of the old PIN
    // remains behind the new one.
    std::fill(newBlock.begin() + 13, newBlock.begin() + 30, 0);
    std::copy_n("9999", 4, newBlock.begin() + 13);
    // The name field runs to the end of the block, so the rest is cleared as well.
    std::fill(newBlock.begin() + 35, newBlock.end(), 0);
    std::copy_n("Neu", 3, newBlock.begin() + 35);
    // Offset 32 of the block, and offsets 76 and 87 of the extended block below, are set to the
    // new baud value 3.
    newBlock[32] = 3;
    // The 17 bytes of the PIN field are copied to the extended block's PIN field at offset 55.
    std::copy(newBlock.begin() + 13, newBlock.begin() + 30, newExt.begin() + 55);
    newExt[76] = 3;
    newExt[87] = 3;
    // The name also goes through the HCI command with its zero. LocalName is checked against it at
    // the end.
    port->Write(HciCommand(HCI_CHANGE_LOCAL_NAME, ToBytes(std::string("Neu", 4))));
    port->Write(Frame(TL_WRITE_CONFIG_EXT, newExt));
    port->Write(Frame(TL_WRITE_CONFIG, newBlock));
    port->Write(Frame(TL_READ_CONFIG));
    port->Write(Frame(TL_READ_CONFIG_EXT));
    const auto second = ReadFramesThrough(*port, TL_EV_CONFIG_BLOCK_EXT);
    // Only the two block answers come. No identity comes back, because this session already had
    // it.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].payload, newBlock);
    EXPECT_EQ(second[1].payload, newExt);
    // With the read-back equal to the written blocks, equal kept ranges mean the test's edits left
    // those ranges untouched.
    for (const TSimByteRange& range : kSimConfigBlockKept)
        EXPECT_TRUE(RangesEqual(second[0].payload, block, range)) << range.offset;
    for (const TSimByteRange& range : kSimConfigBlockExtKept)
        EXPECT_TRUE(RangesEqual(second[1].payload, ext, range)) << range.offset;
    // The stored name comes from the HCI command, without its zero.
    EXPECT_EQ(adapter_->LocalName(), "Neu");
}

// MaskSecrets formats a payload as hex and hides any PIN element. The rows give the type, the
// payload, and the text expected.
TEST(SimMaskTest, PinParametersAreMasked) {
    struct Case {
        std::uint16_t type;
        Bytes payload;
        const char* text;
    };
    // A set (2100) of id 01 15 is masked after the id, even when empty. Another id stays visible.
    // An answer (2103) is masked only after a success pair, and a refusal, a get (2101) or a
    // payload too short for an id stays unmasked.
    const Case cases[] = {
        {2100, {0x01, 0x15, 0x25, 0x02, '4', '7'}, "01 15 ***"},
        {2100, {0x01, 0x15, 0x25, 0x00}, "01 15 ***"},
        {2100, {0x01, 0x04, 0x25, 0x01, 'N'}, "01 04 25 01 4E"},
        {2103, {0x01, 0x15, 0x28, 0x01, 0x25, 0x01, '4'}, "01 15 28 01 ***"},
        {2103, {0x01, 0x15, 0x28, 0x00}, "01 15 28 00"},
        {2103, {0x02, 0x01, 0x28, 0x01, 0x08, 0x07}, "02 01 28 01 08 07"},
        {2101, {0x01, 0x15}, "01 15"},
        {2100, {0x01}, "01"},
    };
    // The message repeats type and text, so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(c.type, c.payload), c.text) << c.type << " " << c.text;
}

// The log file masks the PIN in a set and in an answer, while the in-memory log keeps the real
// bytes for tests.
TEST_F(SimAdapterTest, LogFileMasksPinParametersButTheLogKeepsThem) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.pin = "4711";
    std::string path = ::testing::TempDir() + "simlogXXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    scenario.logFile = path;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(ParameterGet(SimParam::PIN));
    // The PIN set is split after 8 bytes, as the program sends a text: header, id, 0x25 and
    // length, then the digits.
    const Bytes set = ParameterSet(SimParam::PIN, Text("9876"));
    port->Write(Bytes(set.begin(), set.begin() + 8));
    port->Write(Bytes(set.begin() + 8, set.end()));
    port->Write(ParameterGet(SimParam::PIN));
    // The first get is answered on its own, with the old PIN.
    ASSERT_EQ(ReadFramesThrough(*port, TL_EV_PARAMETER_ANSWER).size(), 1u);
    // The second read brings the set's confirm and then the second get's answer with the new PIN.
    ASSERT_EQ(ReadFramesThrough(*port, TL_EV_PARAMETER_ANSWER).size(), 2u);
    // Stopping flushes and closes the log file before it is read.
    adapter_->Stop();

    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // Length 8 is 2 id bytes, 0x25, the length byte and 4 digits. Everything after the id is
    // masked.
    EXPECT_NE(text.find("-> type 2100 len 8: 01 15 ***\n"), std::string::npos) << text;
    // Length 10 adds the success pair. Only the element after it is masked.
    EXPECT_NE(text.find("<- type 2103 len 10: 01 15 28 01 ***\n"), std::string::npos) << text;
    for (const char* pin : {"34 37 31 31", "39 38 37 36"})
        EXPECT_EQ(text.find(pin), std::string::npos) << pin;
    // The in-memory log holds the set unmasked, so tests can still compare the real payload.
    const auto log = adapter_->Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const TSimLogEntry& entry) {
        return entry.type == TL_PARAMETER_SET &&
               entry.payload == Bytes{0x01, 0x15, 0x25, 0x04, '9', '8', '7', '6'};
    }));
}

// Options for refused, silent and delayed parameters, and for the default name and PIN.
TEST(SimScenarioTest, ParameterAndConfigurationOptions) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--refuse", "0x020A,0x0205", "--refuse", "257", "--silent-param", "0X0116", "--silent-params",
         "--param-delay", "250", "--inquiry-delay", "8", "--name", "Werkbank", "--pin", "1234567890123456"},
        scenario, error))
        << error;
    // "--refuse" takes comma lists in hex or decimal, and a repeat appends. 257 is 0x0101.
    EXPECT_EQ(scenario.refusedParameters, (std::vector<std::uint16_t>{0x020A, 0x0205, 0x0101}));
    // "0X0116" shows that the hex prefix is accepted in upper case.
    EXPECT_EQ(scenario.silentParameters, (std::vector<std::uint16_t>{0x0116}));
    // "--silent-params" makes every parameter silent, on top of the single silent one.
    EXPECT_TRUE(scenario.allParametersSilent);
    EXPECT_EQ(scenario.parameterDelay, 250ms);
    EXPECT_EQ(scenario.inquiryDelay, 8ms);
    const auto parameters = SimDefaultParameters(scenario);
    // The name element gains a terminating zero: 8 + 1 = 9 bytes.
    EXPECT_EQ(parameters.at(SimParam::LOCAL_NAME), Text(std::string("Werkbank", 9)));
    // The PIN element keeps its 16 digits without a zero.
    EXPECT_EQ(parameters.at(SimParam::PIN), Text("1234567890123456"));
}

// --- Devices in range: inquiries and names ------------------------------------------------------

// Devices 00-1A-7D-00-00-0n with page scan modes 1/2/0.
TSimDevice Nearby(std::uint8_t n, std::uint32_t classOfDevice, std::string name = {}) {
    // The address array is written least significant byte first, so n is its first byte.
    TSimDevice device;
    // In text form, as in the options, this is 00-1A-7D-00-00-0n.
    device.address = {n, 0x00, 0x00, 0x7D, 0x1A, 0x00};
    device.pageScanRepetitionMode = 1;
    device.pageScanPeriodMode = 2;
    device.pageScanMode = 0;
    device.classOfDevice = classOfDevice;
    // The clock offset differs per device, so every inquiry entry is distinct.
    device.clockOffset = 0x0100 + n;
    device.name = std::move(name);
    return device;
}

// One inquiry response as the program reads it: address, the three modes, class (least
// significant byte first), clock offset.
Bytes Entry(const TSimDevice& device, std::uint32_t classOfDevice, TSimPageScan scan) {
    // The class goes out lowest byte first and the clock offset high byte first, each in 14 bytes
    // per entry.
    Bytes entry(device.address.begin(), device.address.end());
    entry.insert(
        entry.end(),
        {scan.repetitionMode, scan.periodMode, scan.mode, static_cast<std::uint8_t>(classOfDevice),
         static_cast<std::uint8_t>(classOfDevice >> 8), static_cast<std::uint8_t>(classOfDevice >> 16),
         static_cast<std::uint8_t>(device.clockOffset >> 8), static_cast<std::uint8_t>(device.clockOffset)});
    return entry;
}

// The modes 1/2/0 match those set by Nearby.
Bytes Entry(const TSimDevice& device) {
    return Entry(device, device.classOfDevice, {1, 2, 0});
}

// Joins the parts in order; an empty list gives empty bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The same parameter bytes as the name requests in RemoteNameRequestAnswersNameOrPageTimeout.
Bytes NameRequestFor(const TSimDevice& device) {
    Bytes parameters(device.address.begin(), device.address.end());
    parameters.insert(parameters.end(), {0x01, 0x00, 0x00, 0x00});
    return HciCommand(HCI_REMOTE_NAME_REQUEST, parameters);
}

// A file-scope constant, built once at static initialisation and reused by every inquiry test.
const Bytes kInquiry = HciCommand(HCI_INQUIRY, {0x33, 0x8B, 0x9E, 0x06, 0x00});

// Pairs compare with printable values, so a mismatch shows every type and payload.
std::vector<std::pair<std::uint16_t, Bytes>> Pairs(const std::vector<ReceivedFrame>& frames) {
    std::vector<std::pair<std::uint16_t, Bytes>> pairs;
    for (const ReceivedFrame& frame : frames)
        pairs.emplace_back(frame.type, frame.payload);
    return pairs;
}

TEST_F(SimAdapterTest, InquiriesReportTheDevicesInRangeEachTime) {
    // Reports twice per inquiry, the second time with other page scan modes, and changes its class
    // from inquiry 2 on.
    TSimDevice changing = Nearby(1, 0x5A020C);
    changing.classChangesAt = 2;
    changing.laterClass = 0x200404;
    changing.secondReport = TSimPageScan{2, 1, 1};
    TSimDevice leaving = Nearby(2, 0x040680);
    // In range for the first inquiry only.
    leaving.leavesAfter = 1;
    TSimDevice late = Nearby(3, 0x120104);
    // Answers only inquiries 2 and 3.
    late.inquiries = {2, 3};
    // A default-constructed scenario, not Default(). Only the three devices given here are in
    // range.
    TSimScenario scenario;
    scenario.devices = {changing, leaving, late};
    Start(scenario);
    auto port = OpenInFrameMode();

    using Expected = std::vector<std::pair<std::uint16_t, Bytes>>;
    // First inquiry: the changing and leaving devices, then the changing device's second report
    // with the first class.
    port->Write(kInquiry);
    EXPECT_EQ(Pairs(ReadFramesThrough(*port, TL_EV_INQUIRY_COMPLETE)),
              (Expected{{TL_EV_INQUIRY_RESULT, Entry(changing)},
                        {TL_EV_INQUIRY_RESULT, Entry(leaving)},
                        {TL_EV_INQUIRY_RESULT, Entry(changing, 0x5A020C, {2, 1, 1})},
                        {TL_EV_INQUIRY_COMPLETE, {0x00}}}));
    // Second inquiry: the changing device with its new class in both reports. The leaving device
    // is gone and the late one appears.
    port->Write(kInquiry);
    EXPECT_EQ(Pairs(ReadFramesThrough(*port, TL_EV_INQUIRY_COMPLETE)),
              (Expected{{TL_EV_INQUIRY_RESULT, Entry(changing, 0x200404, {1, 2, 0})},
                        {TL_EV_INQUIRY_RESULT, Entry(late)},
                        {TL_EV_INQUIRY_RESULT, Entry(changing, 0x200404, {2, 1, 1})},
                        {TL_EV_INQUIRY_COMPLETE, {0x00}}}));
    // A device out of range does not answer a name request.
    port->Write(NameRequestFor(leaving));
    // A device that has left answers with status 0x04, its address and an empty name.
    const auto answer = port->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, Cat({{0x04}, Bytes(leaving.address.begin(), leaving.address.end()), {0x00}}));
}

// With two responses per event, five devices make events of 2, 2 and 1 responses, then the end.
TEST_F(SimAdapterTest, HciInquiryResultEventsCarrySeveralResponses) {
    TSimScenario scenario;
    for (std::uint8_t n = 1; n <= 5; ++n)
        scenario.devices.push_back(Nearby(n, 0x5A020C + n));
    scenario.inquiryViaHci = true;
    // The test assumes five devices split into full pairs plus a remainder.
    scenario.responsesPerEvent = 2;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(kInquiry);
    const auto& d = scenario.devices;
    // Lengths are 29 = 1 + 2 × 14 for two responses and 15 = 1 + 14 for one.
    const std::vector<Bytes> expected{
        Cat({{0x02, 29, 2}, Entry(d[0]), Entry(d[1])}),
        Cat({{0x02, 29, 2}, Entry(d[2]), Entry(d[3])}),
        Cat({{0x02, 15, 1}, Entry(d[4])}),
        {0x01, 0x01, 0x00},
    };
    // Every event arrives as TL_EV_HCI_EVENT, the end event included.
    for (const Bytes& event : expected) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, TL_EV_HCI_EVENT);
        EXPECT_EQ(frame->payload, event);
    }
}

// What the adapter answers to a name request, by the scenario's path.
Bytes NameAnswer(TSimNames names, std::uint8_t status, const TSimDevice& device, const std::string& name) {
    // The expected answer to a name request for each path, built the way the adapter must send it.
    const Bytes address(device.address.begin(), device.address.end());
    // On the non-HCI paths the answer is status, address, the full name and a zero, with no length
    // limit.
    if (names != TSimNames::HciEvent)
        return Cat({{status}, address, ToBytes(name), {0x00}});
    // The HCI event carries a fixed 248-byte name field, zero-padded.
    Bytes field(248, 0);
    // A longer name is cut at 248 bytes. The 301-byte name loses its last 53 bytes.
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 248), field.begin());
    // 255 = 1 status byte + 6 address bytes + 248 name bytes.
    return Cat({{0x07, 255, status}, address, field});
}

// The name-answer path and the frame type the answer is expected in.
struct NamePathCase {
    const char* name;
    TSimNames names;
    std::uint16_t answerType;
};

// The parameterised fixture for the three name paths.
class SimNamePathTest : public SimAdapterTest, public ::testing::WithParamInterface<NamePathCase> {};

TEST_P(SimNamePathTest, EveryNameRequestGetsOneAnswerUnlessTheDeviceIsSilent) {
    const NamePathCase& c = GetParam();
    // A UTF-8 name with a two-byte character.
    const TSimDevice umlaut = Nearby(1, 0x5A020C, "Telefon M\xC3\xBCller");
    // 299 ASCII bytes plus a two-byte character make 301 bytes, longer than the HCI name field.
    const TSimDevice longName = Nearby(2, 0x5A020C, std::string(299, 'L') + "\xC3\xA4");
    // Not valid UTF-8. The adapter passes the bytes on unchanged.
    const TSimDevice malformed = Nearby(3, 0x5A020C, "Ger\xE4t \xC3(");
    // A known device whose name request fails with status 0x04.
    TSimDevice failing = Nearby(4, 0x040680, "Drucker");
    failing.nameStatus = 0x04;
    // Answers inquiries but never a name request.
    TSimDevice silent = Nearby(5, 0x040680, "Stumm");
    silent.nameSilent = true;
    // Not in the scenario, so it gets a page time-out like an out-of-range device.
    const TSimDevice stranger = Nearby(9, 0);
    TSimScenario scenario;
    scenario.devices = {umlaut, longName, malformed, failing, silent};
    scenario.names = c.names;
    Start(scenario);
    auto port = OpenInFrameMode();

    // Only on this path does an inquiry carry names.
    if (c.names == TSimNames::InquiryName) {
        // Each name the device gives follows its inquiry result.
        using Expected = std::vector<std::pair<std::uint16_t, Bytes>>;
        port->Write(kInquiry);
        // Only devices that give a name follow their result with a name frame. The failing and the
        // silent device do not.
        EXPECT_EQ(Pairs(ReadFramesThrough(*port, TL_EV_INQUIRY_COMPLETE)),
                  (Expected{{TL_EV_INQUIRY_RESULT, Entry(umlaut)},
                            {TL_EV_INQUIRY_NAME, Cat({ToBytes(umlaut.name), {0x00}})},
                            {TL_EV_INQUIRY_RESULT, Entry(longName)},
                            {TL_EV_INQUIRY_NAME, Cat({ToBytes(longName.name), {0x00}})},
                            {TL_EV_INQUIRY_RESULT, Entry(malformed)},
                            {TL_EV_INQUIRY_NAME, Cat({ToBytes(malformed.name), {0x00}})},
                            {TL_EV_INQUIRY_RESULT, Entry(failing)},
                            {TL_EV_INQUIRY_RESULT, Entry(silent)},
                            {TL_EV_INQUIRY_COMPLETE, {0x00}}}));
    }

    // The silent device's request goes first. Any answer to it would come before the umlaut's.
    for (const TSimDevice* device : std::initializer_list<const TSimDevice*>{&silent, &umlaut, &longName,
                                                                             &malformed, &failing, &stranger})
        port->Write(NameRequestFor(*device));
    // Five answers for six requests: the failing device and the stranger both get status 0x04 with
    // an empty name.
    const std::vector<Bytes> expected{
        NameAnswer(c.names, 0x00, umlaut, umlaut.name),
        NameAnswer(c.names, 0x00, longName, longName.name),
        NameAnswer(c.names, 0x00, malformed, malformed.name),
        NameAnswer(c.names, 0x04, failing, ""),
        NameAnswer(c.names, 0x04, stranger, ""),
    };
    // On the inquiry-name path the name requests are still answered with the remote-name frame.
    for (const Bytes& answer : expected) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, c.answerType);
        EXPECT_EQ(frame->payload, answer);
    }
    // The silent device's request was the first; nothing more comes for it.
    EXPECT_FALSE(port->ReadFrame(300ms));
}

// The names parameterise the test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, SimNamePathTest,
    ::testing::Values(NamePathCase{"remote_name_frame", TSimNames::RemoteName, TL_EV_REMOTE_NAME},
                      NamePathCase{"hci_event", TSimNames::HciEvent, TL_EV_HCI_EVENT},
                      NamePathCase{"inquiry_name_frame", TSimNames::InquiryName, TL_EV_REMOTE_NAME}),
    [](const auto& info) { return std::string(info.param.name); });

// 1000 flood devices on top of the default scenario's devices must all be reported in one inquiry,
// none twice.
TEST_F(SimAdapterTest, FloodOfAThousandDevicesInOneInquiry) {
    TSimScenario scenario = TSimScenario::Default();
    // The flood devices are added to the scenario's own.
    scenario.floodDevices = 1000;
    scenario.inquiryViaHci = true;
    // Each event carries at most this many responses, bounded at 18 below.
    scenario.responsesPerEvent = kSimMaxResponsesPerEvent;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(kInquiry);

    std::vector<BD_ADDR> reported;
    // Runs until the end event. ASSERTs abort at the first malformed frame.
    for (;;) {
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->type, TL_EV_HCI_EVENT);
        // Event code 0x01 ends the inquiry.
        if (frame->payload[0] == 0x01)
            break;
        // The third byte is the response count.
        const std::size_t count = frame->payload[2];
        ASSERT_EQ(frame->payload[0], 0x02);
        // At 18 responses the payload is 3 + 252 = 255 bytes, which still fits a one-byte length
        // of 253.
        ASSERT_LE(count, 18u);
        // Each response is 14 bytes after the 3-byte header.
        ASSERT_EQ(frame->payload.size(), 3 + 14 * count);
        // The length byte counts everything after the event code and itself.
        ASSERT_EQ(frame->payload[1], frame->payload.size() - 2);
        for (std::size_t i = 0; i < count; ++i) {
            BD_ADDR address;
            std::copy_n(frame->payload.begin() + static_cast<std::ptrdiff_t>(3 + 14 * i), 6, address.begin());
            reported.push_back(address);
        }
    }
    // 1003 = the 3 default devices + the 1000 flood devices.
    ASSERT_EQ(reported.size(), 1003u);
    // Index 3 is the first flood device, right after the defaults. Its first two bytes count from
    // 0.
    EXPECT_EQ(reported[3], (BD_ADDR{0x00, 0x00, 0x00, 0x00, 0xF1, 0x02}));
    // The last flood device's first two bytes are 0x03E7, that is 999 with the low byte first.
    EXPECT_EQ(reported.back(), (BD_ADDR{0xE7, 0x03, 0x00, 0x00, 0xF1, 0x02}));
    // Sorting then unique finds any duplicate address.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(std::unique(reported.begin(), reported.end()), reported.end());

    // The last of them answers to its name.
    TSimDevice last;
    // The last flood device, numbered 1000 in its name.
    last.address = {0xE7, 0x03, 0x00, 0x00, 0xF1, 0x02};
    port->Write(NameRequestFor(last));
    const auto answer = port->ReadFrame();
    ASSERT_TRUE(answer);
    // A flood device answers on the remote-name path with its numbered name.
    EXPECT_EQ(answer->payload, NameAnswer(TSimNames::RemoteName, 0, last, "Flutger\xC3\xA4t 1000"));
}

// Device options: comma-separated keys after the address, escapes in the name, and the per-inquiry
// behaviour they produce.
TEST(SimScenarioTest, DeviceOptions) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    // The "name=" key takes the rest of the argument, commas included. "\\xC3" becomes one byte
    // and "\\\\" becomes one backslash.
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--no-devices", "--device",
         "00-1A-7D-00-00-01,class=0x5A020C,scan=2/1/1,clock=0x1234,name-fail,new-class=0x200404@3,"
         "twice=0/0/2,in=1+3,leaves-after=4,name=Tele,fon M\\xC3\\xBCller \\\\",
         "--device", "00-1A-7D-00-00-02,name-silent,name-fail=0x22,name-bytes=301,name=\\xC3\\xA4",
         "--device", "00-1A-7D-00-00-03", "--names", "hci", "--responses-per-event", "18", "--flood", "1000"},
        scenario, error))
        << error;
    ASSERT_EQ(scenario.devices.size(), 3u);
    const TSimDevice& first = scenario.devices[0];
    // The text address is stored reversed, as with "--address".
    EXPECT_EQ(first.address, (BD_ADDR{0x01, 0x00, 0x00, 0x7D, 0x1A, 0x00}));
    EXPECT_EQ(first.classOfDevice, 0x5A020Cu);
    EXPECT_EQ((TSimPageScan{first.pageScanRepetitionMode, first.pageScanPeriodMode, first.pageScanMode}),
              (TSimPageScan{2, 1, 1}));
    EXPECT_EQ(first.clockOffset, 0x1234);
    // "name-fail" without a value gives status 0x04.
    EXPECT_EQ(first.nameStatus, 0x04);
    EXPECT_FALSE(first.nameSilent);
    EXPECT_EQ(first.secondReport, (TSimPageScan{0, 0, 2}));
    // The comma after "Tele" stays in the name, because "name=" comes last and takes everything
    // after it.
    EXPECT_EQ(first.name, "Tele,fon M\xC3\xBCller \\");
    const TSimDevice& second = scenario.devices[1];
    EXPECT_TRUE(second.nameSilent);
    EXPECT_EQ(second.nameStatus, 0x22);
    // "name-bytes=301" repeats the name's bytes up to 301 bytes.
    ASSERT_EQ(second.name.size(), 301u);
    // The two-byte character fills 300 bytes 150 times, so byte 301 is half a character.
    EXPECT_EQ(second.name.substr(296), "\xC3\xA4\xC3\xA4\xC3"); // the cut splits the last character
    // A device given only by address takes the defaults: modes 1/2/0, no name, status 0.
    const TSimDevice& plain = scenario.devices[2];
    EXPECT_EQ((TSimPageScan{plain.pageScanRepetitionMode, plain.pageScanPeriodMode, plain.pageScanMode}),
              (TSimPageScan{1, 2, 0}));
    EXPECT_TRUE(plain.name.empty());
    EXPECT_EQ(plain.nameStatus, 0);
    // "--names hci" selects the HCI event path.
    EXPECT_EQ(scenario.names, TSimNames::HciEvent);
    EXPECT_EQ(scenario.responsesPerEvent, 18);
    EXPECT_EQ(scenario.floodDevices, 1000);

    // In range for inquiries 1 and 3 but not after the 4th; another class from the 3rd on.
    const struct {
        int inquiry;
        bool inRange;
        std::uint32_t classOfDevice;
    } inquiries[] = {{1, true, 0x5A020C}, {2, false, 0x5A020C}, {3, true, 0x200404}, {4, false, 0x200404}};
    // InRange and ClassIn are checked for inquiries 1 to 4.
    for (const auto& i : inquiries) {
        EXPECT_EQ(first.InRange(i.inquiry), i.inRange) << i.inquiry;
        EXPECT_EQ(first.ClassIn(i.inquiry), i.classOfDevice) << i.inquiry;
    }
    // leavesAfter alone: in range up to and including that inquiry.
    TSimDevice leaving;
    leaving.leavesAfter = 2;
    EXPECT_TRUE(leaving.InRange(2));
    EXPECT_FALSE(leaving.InRange(3));

    // "2004" selects the inquiry-name path.
    ASSERT_TRUE(TSimScenario::FromArguments({"--names", "2004"}, scenario, error)) << error;
    EXPECT_EQ(scenario.names, TSimNames::InquiryName);
}

// --- Service discovery: the SDP server behind L2CAP and the adapter-run search ------------------

const BD_ADDR kPhone{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00};
// kPhone, kPrinter and kComputer are the default scenario's three devices, in that order in
// devices[]. kStranger is not among them.
const BD_ADDR kPrinter{0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00};
const BD_ADDR kComputer{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00};
const BD_ADDR kStranger{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// The six address bytes in array order, as they go on the wire.
Bytes AddressBytes(const BD_ADDR& address) {
    return Bytes(address.begin(), address.end());
}

// High byte first.
void Append16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// High half first, so 0x00010000 goes out as 00 01 00 00.
void Append32(Bytes& bytes, std::uint32_t value) {
    Append16(bytes, static_cast<std::uint16_t>(value >> 16));
    Append16(bytes, static_cast<std::uint16_t>(value));
}

// The payload of an L2CAP failure or connect answer: address, then a 16-bit code or channel.
Bytes AddressAnd16(const BD_ADDR& address, std::uint16_t value) {
    Bytes bytes = AddressBytes(address);
    Append16(bytes, value);
    return bytes;
}

// at() throws when the offset is out of range, so a short response fails the test instead of
// reading past the end.
std::uint16_t Get16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

// Reads four bytes high first, with the same bounds check.
std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(Get16(bytes, at)) << 16 | Get16(bytes, at + 2);
}

// Type 1 as the program sends it: PSM, address, 0, page scan modes, 0, 1, authentication.
Bytes L2capConnect(const BD_ADDR& address, std::uint16_t psm = 1) {
    // 16 bytes: a 2-byte PSM, the address, and 8 further bytes. PSM 1 is the one SDP uses.
    Bytes payload;
    Append16(payload, psm);
    payload.insert(payload.end(), address.begin(), address.end());
    payload.insert(payload.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
    return Frame(TL_L2CAP_CONNECT, payload);
}

// The data payload is the channel, the PDU length, then the PDU.
Bytes L2capData(std::uint16_t channel, const Bytes& pdu) {
    Bytes payload;
    Append16(payload, channel);
    Append16(payload, static_cast<std::uint16_t>(pdu.size()));
    payload.insert(payload.end(), pdu.begin(), pdu.end());
    return Frame(TL_L2CAP_DATA, payload);
}

// Only the channel.
Bytes L2capDisconnect(std::uint16_t channel) {
    Bytes payload;
    Append16(payload, channel);
    return Frame(TL_L2CAP_DISCONNECT, payload);
}

// SDP PDU header: id, transaction id, parameter length, then the parameters.
Bytes Pdu(std::uint8_t id, std::uint16_t tid, const Bytes& parameters) {
    Bytes pdu{id};
    Append16(pdu, tid);
    Append16(pdu, static_cast<std::uint16_t>(parameters.size()));
    pdu.insert(pdu.end(), parameters.begin(), parameters.end());
    return pdu;
}

// ServiceSearchRequest for L2CAP, as the program sends it.
Bytes SearchPdu(std::uint16_t tid, std::uint16_t maximum = 64) {
    // A sequence of 3 bytes holding one 16-bit UUID, 0x0100, which is L2CAP.
    Bytes parameters{0x35, 0x03, 0x19, 0x01, 0x00};
    Append16(parameters, maximum);
    parameters.push_back(0x00);
    return Pdu(0x02, tid, parameters);
}

// ServiceAttributeRequest for the attribute ids first to last.
Bytes AttributePdu(std::uint16_t tid, std::uint32_t handle, std::uint16_t first, std::uint16_t last,
                   std::uint16_t maximum = 1024, const Bytes& continuation = {0x00}) {
    // Handle, maximum byte count, the id list, then the continuation state.
    Bytes parameters;
    Append32(parameters, handle);
    Append16(parameters, maximum);
    // A single id goes as a 16-bit element.
    if (first == last) {
        parameters.insert(parameters.end(), {0x35, 0x03, 0x09});
        Append16(parameters, first);
    } else {
        // A range goes as a 32-bit element, first high and last low.
        parameters.insert(parameters.end(), {0x35, 0x05, 0x0A});
        Append16(parameters, first);
        Append16(parameters, last);
    }
    // The default continuation is one zero byte, meaning none.
    parameters.insert(parameters.end(), continuation.begin(), continuation.end());
    return Pdu(0x04, tid, parameters);
}

// The SDP response inside a 1004 for the channel; empty when the frame is something else.
Bytes ResponseOn(const std::optional<ReceivedFrame>& frame, std::uint16_t channel) {
    // Anything other than a 1004 for the channel gives empty bytes, which callers take as no
    // response.
    if (!frame || frame->type != TL_EV_L2CAP_DATA || frame->payload.size() < 4 ||
        Get16(frame->payload, 0) != channel)
        return {};
    const Bytes& p = frame->payload;
    // The data length field must match the bytes carried.
    EXPECT_EQ(Get16(p, 2), p.size() - 4) << "data length";
    return Bytes(p.begin() + 4, p.end());
}

// The attribute list bytes and continuation state of a ServiceAttributeResponse.
struct AttributeAnswer {
    // The attribute list bytes and the trailing continuation state.
    Bytes list;
    Bytes continuation;
};

// The ServiceAttributeResponse layout: id 0x05, transaction id, parameter length, list byte count,
// list, continuation.
AttributeAnswer ReadAttributeAnswer(const Bytes& response) {
    AttributeAnswer answer;
    // Anything other than id 0x05 of at least 7 bytes gives an empty answer.
    if (response.size() < 7 || response[0] != 0x05)
        return answer;
    // The byte count at offset 5 splits the list from the continuation.
    const std::size_t count = Get16(response, 5);
    answer.list.assign(response.begin() + 7, response.begin() + 7 + static_cast<std::ptrdiff_t>(count));
    answer.continuation.assign(response.begin() + 7 + static_cast<std::ptrdiff_t>(count), response.end());
    // The parameter length counts everything after the first five bytes.
    EXPECT_EQ(Get16(response, 3), response.size() - 5) << "parameter length";
    return answer;
}

// The ServiceSearchResponse: total count at 5, current count at 7, then 4-byte handles from offset
// 9.
std::vector<std::uint32_t> Handles(const Bytes& response) {
    std::vector<std::uint32_t> handles;
    // A response of another id, or one too short for its counts, gives no handles.
    if (response.size() < 9 || response[0] != 0x03)
        return handles;
    // The current count, not the total, decides how many handles are read.
    const std::size_t count = Get16(response, 7);
    for (std::size_t i = 0; i < count; ++i)
        handles.push_back(Get32(response, 9 + 4 * i));
    return handles;
}

// What the program takes from a record, for comparisons.
struct Service {
    // The part of a record the program shows, compared field by field.
    std::uint16_t shortClass;
    std::uint8_t kind;
    std::uint16_t channel;
    std::uint16_t psm;
    std::string name;
    // The defaulted equality compares all five fields in order.
    bool operator==(const Service&) const = default;
};

// Lets gtest print a Service when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Service& s) {
    return out << "{0x" << std::hex << s.shortClass << std::dec << " kind " << int(s.kind) << " channel "
               << s.channel << " psm " << s.psm << " " << s.name << "}";
}

// A missing name becomes the empty string.
Service Summary(const ServiceRecord& record) {
    return {UuidToShort(record.classUuid), record.kind, record.channel, record.psm, record.name.value_or("")};
}

// Adds helpers for the SDP server behind L2CAP. tid_ runs across every request of a test.
class SimSdpTest : public SimAdapterTest {
protected:
    // Connects to the device's SDP server and returns the channel, checking the 1003.
    std::uint16_t Connect(Port& port, const BD_ADDR& address) {
        // A connect is answered by a 1003 of 8 bytes: address, then the channel.
        port.Write(L2capConnect(address));
        const auto frame = port.ReadFrame();
        EXPECT_TRUE(frame && frame->type == TL_EV_L2CAP_CONNECTED);
        // A channel of 0 means no connection.
        if (!frame || frame->payload.size() != 8)
            return 0;
        EXPECT_EQ(Bytes(frame->payload.begin(), frame->payload.begin() + 6), AddressBytes(address));
        // The channel sits after the six address bytes.
        return Get16(frame->payload, 6);
    }
    // One request on the channel, its response.
    Bytes Ask(Port& port, std::uint16_t channel, const Bytes& pdu) {
        // The response is read right after the request. An unrelated frame in between gives empty
        // bytes.
        port.Write(L2capData(channel, pdu));
        // A stray frame makes the result empty, and the test then fails on it.
        return ResponseOn(port.ReadFrame(), channel);
    }
    // Every record of the device read as the program reads it: the search, then one attribute
    // at a time from the last handle to the first; then the disconnect.
    std::vector<ServiceRecord> QueryLikeTheProgram(Port& port, const BD_ADDR& address) {
        // Records are collected in reading order, from the last handle backwards.
        std::vector<ServiceRecord> records;
        const std::uint16_t channel = Connect(port, address);
        // Each request gets a new transaction id, echoed in its response.
        const Bytes search = Ask(port, channel, SearchPdu(++tid_));
        EXPECT_EQ(Get16(search, 1), tid_);
        std::vector<std::uint32_t> handles = Handles(search);
        EXPECT_EQ(search.back(), 0x00) << "no continuation";
        // Reading from the back of the handles gives the reverse record order.
        while (!handles.empty()) {
            ServiceRecord record;
            // Five single attributes a record: class list, protocol descriptors, and the three
            // text attributes from 0x0100 to 0x0102.
            for (std::uint16_t id : {0x0001, 0x0004, 0x0100, 0x0101, 0x0102}) {
                const Bytes response = Ask(port, channel, AttributePdu(++tid_, handles.back(), id, id));
                EXPECT_EQ(Get16(response, 1), tid_);
                const AttributeAnswer answer = ReadAttributeAnswer(response);
                EXPECT_EQ(answer.continuation, Bytes{0x00});
                // Each answer is parsed into the same record, which builds it up one attribute at
                // a time.
                ParseServiceRecord(record, answer.list.data(), answer.list.data() + answer.list.size());
            }
            records.push_back(std::move(record));
            handles.pop_back();
        }
        // The disconnect must be answered with the channel.
        port.Write(L2capDisconnect(channel));
        const auto gone = port.ReadFrame();
        EXPECT_TRUE(gone && gone->type == TL_EV_L2CAP_DISCONNECTED && gone->payload == With16(channel));
        return records;
    }
    // Two bytes high first.
    static Bytes With16(std::uint16_t value) {
        Bytes bytes;
        Append16(bytes, value);
        return bytes;
    }

    // Incremented before each use, so the first transaction id is 1.
    std::uint16_t tid_ = 0;
};

// The program's SDP query on each default device, through its own record parser.
TEST_F(SimSdpTest, ProgramsQueryReadsEveryServiceOfTheDefaultDevices) {
    Start();
    auto port = OpenInFrameMode();
    // The records as the program's own parser reads them. The
    // handles are read last first, so the services come in reverse record order.
    const std::vector<Service> phone{
        {0x1101, 1, 6, 3, "Serial Port"},
        {0x1106, 4, 5, 3, "OBEX File Transfer"},
        {0x1105, 3, 4, 3, "OBEX Object Push"},
        {0x1112, 1, 3, 3, "Voice Gateway"},
        {0x1111, 1, 2, 3, "Fax"},
        {0x1103, 1, 1, 3, "Dial-up Networking"},
    };
    // The program asks for no AdditionalProtocolDescriptorLists: of HCRP it learns the control
    // channel only.
    const std::vector<Service> printer{
        {0x1101, 1, 1, 3, "Serial Port"},
        {0x1126, 2, 0, 0x1001, "Printer"},
    };
    // The vendor record comes first in reverse order and summarises to class 0.
    const std::vector<Service> computer{
        {0, 1, 7, 3, "Messwerte"},
        {0x1108, 1, 5, 3, "Headset"},
        {0x1106, 4, 4, 3, "OBEX File Transfer"},
        {0x1105, 3, 3, 3, "OBEX Object Push"},
        {0x1102, 1, 2, 3, "LAN Access"},
        {0x1101, 1, 1, 3, "Serial Port"},
    };
    const struct {
        BD_ADDR address;
        const std::vector<Service>* services;
    } devices[] = {{kPhone, &phone}, {kPrinter, &printer}, {kComputer, &computer}};
    // Each device is queried on a new channel, in the order of devices[].
    for (const auto& device : devices) {
        const auto records = QueryLikeTheProgram(*port, device.address);
        std::vector<Service> got;
        for (const ServiceRecord& record : records)
            got.push_back(Summary(record));
        EXPECT_EQ(got, *device.services);
        // The printer's record 1 is its HCRP record, which has a control PSM and a description.
        if (&device == &devices[1]) {
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[1].controlPsm, 0x1001);
            // The literal is split because \xBC directly followed by 'b' would be read as one
            // longer hex escape.
            EXPECT_EQ(records[1].description, "Drucken \xC3\xBC"
                                              "ber Bluetooth");
        }
        if (&device == &devices[2]) {
            ASSERT_EQ(records.size(), 6u);
            // The vendor record's class is the full 128-bit UUID.
            EXPECT_EQ(records[0].classUuid, kSimVendorServiceUuid);
            EXPECT_EQ(records[0].provider, "Sim-Ger\xC3\xA4te");
            EXPECT_FALSE(records[1].description);
        }
    }
    // A new channel for each connection.
    std::vector<std::uint16_t> channels;
    // The 1003 frames in the adapter's log give every channel it handed out.
    for (const TSimLogEntry& frame : adapter_->FramesFromAdapter())
        if (frame.type == TL_EV_L2CAP_CONNECTED)
            channels.push_back(Get16(frame.payload, 6));
    // The channels count up from 0x0040, one per connection.
    EXPECT_EQ(channels, (std::vector<std::uint16_t>{0x0040, 0x0041, 0x0042}));
}

// Exact bytes for the program's first search and its example attribute request, then a range and a
// whole record.
TEST_F(SimSdpTest, ExampleSearchAndAttributeRangesAreAnsweredExactly) {
    TSimScenario scenario = TSimScenario::Default();
    // Two records replace the phone's services.
    scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 5),
                                    SimService(TSimServiceKind::ObexPush, 9)};
    // Gives the push record a format list of three entries.
    scenario.devices[0].services[1].formats = {0x01, 0x02, 0xFF};
    Start(scenario);
    auto port = OpenInFrameMode();
    // The first connection of the session gets 0x0040.
    const std::uint16_t channel = Connect(*port, kPhone);
    ASSERT_EQ(channel, 0x0040);
    // The program's first request after its start, byte for byte.
    port->Write({0x00, 0x02, 0x00, 0x11, 0x00, 0x40, 0x00, 0x0D, 0x02, 0x00, 0x01,
                 0x00, 0x08, 0x35, 0x03, 0x19, 0x01, 0x00, 0x00, 0x40, 0x00});
    // The request is four header bytes, ending in 0x0011 = 17, then 17 payload bytes: channel
    // 0x0040, data length 13, and a 13-byte search PDU asking for at most 0x40 handles.
    const auto frame = port->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, TL_EV_L2CAP_DATA);
    // The response has data length 0x12 = 18. Its PDU has parameter length 13: total 2, current 2,
    // the two handles 0x00010000 and 0x00010001, and continuation 0.
    EXPECT_EQ(frame->payload, (Bytes{0x00, 0x40, 0x00, 0x12, 0x03, 0x00, 0x01, 0x00, 0x0D, 0x00, 0x02,
                                     0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}));

    // The example attribute request: ServiceClassIDList of the first record.
    const Bytes classes = Ask(*port, channel,
                              {0x04, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x35, 0x03,
                               0x09, 0x00, 0x01, 0x00});
    // Parameter length 13 is a byte count of 10, the list and one continuation byte. The list
    // holds id 0x0001 and a sequence with the UUID 0x1101.
    EXPECT_EQ(classes, (Bytes{0x05, 0x00, 0x02, 0x00, 0x0D, 0x00, 0x0A, 0x35, 0x08, 0x09, 0x00, 0x01, 0x35,
                              0x03, 0x19, 0x11, 0x01, 0x00}));

    // A range: the names only; the whole record: everything, in ascending id order.
    const AttributeAnswer names =
        ReadAttributeAnswer(Ask(*port, channel, AttributePdu(3, 0x00010001, 0x0100, 0x0102)));
    // In that range the push record has only its name. 0x15 = 21 = 3 id bytes + 2 header bytes +
    // 16 characters.
    EXPECT_EQ(names.list, (Bytes{0x35, 0x15, 0x09, 0x01, 0x00, 0x25, 0x10, 'O', 'B', 'E', 'X', ' ',
                                 'O',  'b',  'j',  'e',  'c',  't',  ' ',  'P', 'u', 's', 'h'}));
    // The range from 0 to 0xFFFF takes the whole record, in ascending id order.
    const AttributeAnswer whole =
        ReadAttributeAnswer(Ask(*port, channel, AttributePdu(4, 0x00010001, 0, 0xFFFF)));
    ServiceRecord record;
    const std::uint8_t* end = whole.list.data() + whole.list.size();
    // The parser consumes the whole list exactly.
    EXPECT_EQ(ParseServiceRecord(record, whole.list.data(), end), end);
    EXPECT_EQ(Summary(record), (Service{0x1105, 3, 9, 3, "OBEX Object Push"}));
    // The parser gives 0xFFFFFFFF for the format list 1, 2, 0xFF.
    EXPECT_EQ(record.formats, 0xFFFFFFFFu);
    EXPECT_EQ(whole.continuation, Bytes{0x00});
}

// A 1500-byte description must come in pieces within the MTU and join into the whole attribute
// again.
TEST_F(SimSdpTest, LongAttributeListComesInPiecesWithContinuation) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 1)};
    scenario.devices[0].sdpFault = TSimSdpFault::LongRecords;
    // The value sets the length of the long description.
    scenario.devices[0].sdpFaultValue = 1500;
    Start(scenario);
    auto port = OpenInFrameMode();
    const std::uint16_t channel = Connect(*port, kPhone);
    Bytes list;
    Bytes continuation{0x00};
    int responses = 0;
    // Up to 10 requests, each carrying the previous answer's continuation state, until it is a
    // single zero.
    do {
        const Bytes response =
            Ask(*port, channel, AttributePdu(7, 0x00010000, 0x0101, 0x0101, 1024, continuation));
        // Every piece echoes the same transaction id 7.
        ASSERT_EQ(Get16(response, 1), 7);
        const AttributeAnswer answer = ReadAttributeAnswer(response);
        ASSERT_FALSE(answer.list.empty());
        EXPECT_LE(answer.list.size(), 1024u);
        // No response exceeds the SDP MTU.
        EXPECT_LE(response.size(), kSimSdpMtu);
        if (responses == 0) {
            // The first piece alone is what the program parses: it runs past the bytes received.
            ServiceRecord partial;
            // The first piece alone leaves the description unset, because the text runs past the
            // bytes received.
            ParseServiceRecord(partial, answer.list.data(), answer.list.data() + answer.list.size());
            EXPECT_FALSE(partial.description);
        }
        list.insert(list.end(), answer.list.begin(), answer.list.end());
        // An empty continuation would fail the loop condition and end it.
        continuation = answer.continuation;
        ++responses;
    } while (continuation != Bytes{0x00} && responses < 10);
    // 1500 bytes need at least three responses within an MTU of 672.
    EXPECT_GE(responses, 3); // 1500 bytes in an MTU of 672
    ServiceRecord record;
    ParseServiceRecord(record, list.data(), list.data() + list.size());
    ASSERT_TRUE(record.description);
    EXPECT_EQ(record.description->size(), 1500u);

    // A continuation state that points past the answer.
    const Bytes stale = Ask(
        *port, channel, AttributePdu(8, 0x00010000, 0x0101, 0x0101, 1024, {0x04, 0x00, 0x01, 0x00, 0x00}));
    // An error response with tid 8 and parameter length 2, holding code 0x0005, the SDP error for
    // an invalid continuation state.
    EXPECT_EQ(stale, (Bytes{0x01, 0x00, 0x08, 0x00, 0x02, 0x00, 0x05}));
}

// A failing connect carries its code in the failure frame, for each kind of code.
TEST_F(SimSdpTest, ConnectFailsWithTheCodeOfEachErrorGroup) {
    // One code of each group with a box of its own, one without, and the adapter's own codes.
    const std::uint16_t codes[] = {0x04, 0x06, 0x08, 0x09, 0x18, 0x21, 0x139, 0x05, 0xCA, 0xD9, 0x138};
    // The scenario is built once, and only its fault value changes per code.
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices[0].sdpFault = TSimSdpFault::ConnectFails;
    // Declared outside the loop, so the last code's port stays usable after the loop.
    std::unique_ptr<Port> port;
    for (std::uint16_t code : codes) {
        SCOPED_TRACE(code);
        scenario.devices[0].sdpFaultValue = code;
        // Each code gets a fresh Start, so every connect is the first of its session.
        Start(scenario);
        port = OpenInFrameMode();
        port->Write(L2capConnect(kPhone));
        const auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->type, TL_EV_L2CAP_FAILED);
        // The failure payload is the address and the 16-bit code.
        EXPECT_EQ(frame->payload, AddressAnd16(kPhone, code));
    }
    // Not in range: page time-out. A PSM the device does not offer: refused.
    port->Write(L2capConnect(kStranger));
    // The computer offers no PSM 0x1001 and refuses with 0x1A.
    port->Write(L2capConnect(kComputer, 0x1001));
    port->Write(L2capConnect(kPrinter, 0x1001));
    // After the failed connects, the printer's connect is the first success of the session, so it
    // gets 0x0040.
    const std::vector<ReceivedFrame> expected{{TL_EV_L2CAP_FAILED, AddressAnd16(kStranger, 0x04)},
                                              {TL_EV_L2CAP_FAILED, AddressAnd16(kComputer, 0x1A)},
                                              {TL_EV_L2CAP_CONNECTED, AddressAnd16(kPrinter, 0x0040)}};
    for (const ReceivedFrame& want : expected) {
        const auto got = port->ReadFrame();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, want.type);
        EXPECT_EQ(got->payload, want.payload);
    }
}

// An SDP fault, its value, and a name for the test.
struct SdpFaultCase {
    const char* name;
    TSimSdpFault fault;
    std::uint32_t value;
};

// Builds on SimSdpTest to reuse Connect.
class SimSdpFaultTest : public SimSdpTest, public ::testing::WithParamInterface<SdpFaultCase> {};

// The frames the adapter sends for a search, an attribute request and a disconnect on a
// channel to a device with the fault; the search response is checked in each case.
TEST_P(SimSdpFaultTest, FaultShowsInTheFramesOfAQuery) {
    // The fault goes on the printer, devices[1].
    TSimScenario scenario = TSimScenario::Default();
    // Set before Start, so the server is built with it.
    scenario.devices[1].sdpFault = GetParam().fault;
    scenario.devices[1].sdpFaultValue = GetParam().value;
    Start(scenario);
    auto port = OpenInFrameMode();
    const std::uint16_t channel = Connect(*port, kPrinter);
    // The three requests are written at once. The answers are then read as one run.
    port->Write(L2capData(channel, SearchPdu(0x0101)));
    port->Write(L2capData(channel, AttributePdu(0x0102, 0x00010000, 0x0001, 0x0001)));
    port->Write(L2capDisconnect(channel));

    // Everything up to the end of the channel.
    std::vector<ReceivedFrame> frames;
    // Runs until the disconnected frame, which ends the channel either way.
    while (frames.empty() || frames.back().type != TL_EV_L2CAP_DISCONNECTED) {
        auto frame = port->ReadFrame();
        ASSERT_TRUE(frame);
        frames.push_back(*frame);
    }
    // Every frame before the last one is taken as a response. A non-data frame gives empty bytes.
    std::vector<Bytes> responses;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        responses.push_back(ResponseOn(frames[i], channel));
    // The disconnected frame names the channel.
    EXPECT_EQ(frames.back().payload, With16(channel));

    // Unused in every case below.
    const Bytes search = SearchPdu(0x0101);
    switch (GetParam().fault) {
    // Both requests get an error response carrying the fault value 0x0003 as the error code.
    case TSimSdpFault::ErrorResponse:
        ASSERT_EQ(responses.size(), 2u);
        // An error PDU with tid 0x0101 and parameter length 2, holding code 0x0003.
        EXPECT_EQ(responses[0], (Bytes{0x01, 0x01, 0x01, 0x00, 0x02, 0x00, 0x03}));
        EXPECT_EQ(responses[1], (Bytes{0x01, 0x01, 0x02, 0x00, 0x02, 0x00, 0x03}));
        break;
    // Value 0 answers with the previous transaction id. Value 1 sends such a stale copy ahead of
    // the right answer.
    case TSimSdpFault::StaleTid:
        // One answer per request, each carrying its id minus one.
        if (GetParam().value == 0) {
            ASSERT_EQ(responses.size(), 2u);
            EXPECT_EQ(Get16(responses[0], 1), 0x0100);
            EXPECT_EQ(Get16(responses[1], 1), 0x0101);
        } else {
            // A stale copy ahead of each right answer.
            ASSERT_EQ(responses.size(), 4u);
            EXPECT_EQ(Get16(responses[0], 1), 0x0100);
            EXPECT_EQ(Get16(responses[1], 1), 0x0101);
            EXPECT_EQ(Get16(responses[2], 1), 0x0101);
            EXPECT_EQ(Get16(responses[3], 1), 0x0102);
            EXPECT_EQ(Handles(responses[1]), (std::vector<std::uint32_t>{0x00010000, 0x00010001}));
        }
        break;
    // Neither request is answered, but the disconnect still is.
    case TSimSdpFault::NoAnswer:
        EXPECT_TRUE(responses.empty());
        break;
    // The search gets an answer. The channel then drops and the disconnected frame comes in place
    // of the attribute answer.
    case TSimSdpFault::DropAfter:
        // The search is answered; the channel drops instead of the attribute answer, and the
        // program's own disconnect then finds no channel.
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(Handles(responses[0]), (std::vector<std::uint32_t>{0x00010000, 0x00010001}));
        break;
    // The search answer carries all 70 handles at once, followed by the attribute answer.
    case TSimSdpFault::ManyHandles: {
        ASSERT_EQ(responses.size(), 2u);
        const std::vector<std::uint32_t> handles = Handles(responses[0]);
        ASSERT_EQ(handles.size(), 70u);
        // The total count at offset 5 matches the handles carried.
        EXPECT_EQ(Get16(responses[0], 5), 70) << "total count";
        // Handles count up from 0x00010000, so the 70th is 0x00010045.
        EXPECT_EQ(handles.back(), 0x00010045u);
        EXPECT_EQ(responses[0].back(), 0x00);
        break;
    }
    default:
        FAIL();
    }
    if (GetParam().fault == TSimSdpFault::DropAfter) {
        // Nothing answers the program's disconnect of a channel already gone.
        port->Write(L2capConnect(kPhone));
        // The next frame is the new connect's answer. No answer to the program's disconnect came
        // in between.
        const auto next = port->ReadFrame();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->type, TL_EV_L2CAP_CONNECTED);
    }
}

// The names tell apart the two StaleTid rows.
INSTANTIATE_TEST_SUITE_P(Faults, SimSdpFaultTest,
                         ::testing::Values(SdpFaultCase{"ErrorResponse", TSimSdpFault::ErrorResponse, 0x0003},
                                           SdpFaultCase{"StaleTid", TSimSdpFault::StaleTid, 0},
                                           SdpFaultCase{"StaleCopyFirst", TSimSdpFault::StaleTid, 1},
                                           SdpFaultCase{"NoAnswer", TSimSdpFault::NoAnswer, 0},
                                           SdpFaultCase{"DropAfter", TSimSdpFault::DropAfter, 1},
                                           SdpFaultCase{"ManyHandles", TSimSdpFault::ManyHandles, 70}),
                         [](const ::testing::TestParamInfo<SdpFaultCase>& info) {
                             return std::string(info.param.name);
                         });

// A device with a silent connect never answers it, and later connects go on normally.
TEST_F(SimSdpTest, SilentConnectIsNeverAnswered) {
    TSimScenario scenario = TSimScenario::Default();
    // The phone, devices[0], never answers a connect.
    scenario.devices[0].sdpFault = TSimSdpFault::ConnectSilent;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(L2capConnect(kPhone));
    // The printer's connect goes right behind the phone's.
    port->Write(L2capConnect(kPrinter));
    // Both would be answered after the same delay, the first first.
    const auto frame = port->ReadFrame();
    // The first frame is the printer's answer. Nothing ever came for the phone.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, TL_EV_L2CAP_CONNECTED);
    // The printer gets 0x0040, the first channel, because the phone's connect never took one.
    EXPECT_EQ(frame->payload, AddressAnd16(kPrinter, 0x0040));
}

// --- The adapter-run search ---------------------------------------------------------------------

Bytes ServiceSearch(const BD_ADDR& address, std::uint16_t filter = 0, std::uint8_t nameRequest = 0) {
    // Payload: address, a 16-byte UUID, and the name-request flag.
    Bytes payload = AddressBytes(address);
    // An all-zero UUID when no filter is given.
    Uuid128 uuid{};
    // UuidFrom16 takes the two filter bytes high first.
    if (filter)
        UuidFrom16(uuid, std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(filter >> 8),
                                                     static_cast<std::uint8_t>(filter)}
                             .data());
    // The 16 UUID bytes follow the address.
    payload.insert(payload.end(), uuid.begin(), uuid.end());
    // 1 asks for the device's name before the records.
    payload.push_back(nameRequest);
    return Frame(TL_SERVICE_SEARCH, payload);
}

// A compact record read back the way its layout gives it.
ServiceRecord ReadCompact(const Bytes& p) {
    // The compact record layout, read field by field from fixed offsets.
    ServiceRecord record;
    // 4-byte handle, then 6 address bytes at 4 and the 16-byte class UUID at 10.
    record.handle = Get32(p, 0);
    std::copy_n(p.begin() + 4, 6, record.address.begin());
    std::copy_n(p.begin() + 10, 16, record.classUuid.begin());
    record.psm = Get16(p, 26);
    record.kind = static_cast<std::uint8_t>(Get16(p, 28));
    // Three texts follow from offset 30: name, description, provider. Each has a 2-byte length.
    std::size_t at = 30;
    // Each call reads one length and its bytes and moves at past them.
    auto text = [&] {
        const std::size_t length = Get16(p, at);
        std::string value(p.begin() + static_cast<std::ptrdiff_t>(at + 2),
                          p.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
        return value;
    };
    record.name = text();
    record.description = text();
    record.provider = text();
    // The tail depends on the kind. Other kinds have none.
    switch (record.kind) {
    case SERVICE_KIND_SERIAL:
    case SERVICE_KIND_OBEX_FILES:
        record.channel = p.at(at++);
        break;
    case SERVICE_KIND_OBEX_PUSH:
        record.channel = p.at(at++);
        record.formats = Get32(p, at);
        at += 4;
        break;
    case SERVICE_KIND_HCRP:
        record.channel = Get16(p, at);
        record.controlPsm = Get16(p, at + 2);
        record.formats = Get16(p, at + 4);
        at += 6;
        record.deviceName = text();
        record.friendlyName = text();
        record.id1284 = text();
        break;
    default:
        break;
    }
    // The tail must end the payload exactly.
    EXPECT_EQ(at, p.size()) << "nothing after the tail";
    return record;
}

// The frames of one adapter-run search up to its 1025, the records built from them.
struct AdapterSearch {
    // Every frame type read, in order, including the closing 1025.
    std::vector<std::uint16_t> types;
    std::vector<ServiceRecord> records;
    // The payload of the 1025.
    Bytes completion;
};

// Builds records from whichever form the adapter uses: compact, whole, or start, data and complete
// pieces.
AdapterSearch ReadAdapterSearch(Port& port) {
    AdapterSearch search;
    // The record being assembled from pieces. Empty when no piece run is open.
    std::optional<ServiceRecord> pieces;
    for (;;) {
        const auto frame = port.ReadFrame();
        // A timeout before the 1025 fails the test and returns what came so far.
        if (!frame) {
            ADD_FAILURE() << "no 1025";
            return search;
        }
        search.types.push_back(frame->type);
        const Bytes& p = frame->payload;
        const std::uint8_t* begin = p.data();
        const std::uint8_t* end = p.data() + p.size();
        // Unknown types are recorded in types and otherwise skipped.
        switch (frame->type) {
        case TL_EV_SERVICE_RESPONSE:
            search.records.push_back(ReadCompact(p));
            break;
        // A whole record: address, then the attribute list, parsed to its end.
        case TL_EV_SERVICE_RECORD: {
            ServiceRecord record;
            record.address = BdAddrFromBytes(begin);
            EXPECT_EQ(ParseAttributeList(record, begin + 6, end), end);
            search.records.push_back(record);
            break;
        }
        // A piece run starts with the address alone.
        case TL_EV_RECORD_START:
            pieces.emplace();
            pieces->address = BdAddrFromBytes(begin);
            break;
        // Each data piece is parsed straight into the open record.
        case TL_EV_RECORD_DATA:
            EXPECT_TRUE(pieces);
            // Each piece holds whole attribute id/value pairs.
            EXPECT_EQ(ParseAttributeList(*pieces, begin, end), end);
            break;
        // The complete frame closes the run and stores the record.
        case TL_EV_RECORD_COMPLETE:
            EXPECT_TRUE(pieces);
            search.records.push_back(*pieces);
            pieces.reset();
            break;
        // The 1025 ends the search.
        case TL_EV_SERVICE_COMPLETE:
            search.completion = p;
            return search;
        default:
            break;
        }
    }
}

// Every record form gives the same six services of the computer, in ascending record order.
TEST_F(SimSdpTest, AdapterRunSearchDeliversTheSameServicesInEveryForm) {
    const std::vector<Service> computer{
        {0x1101, 1, 1, 3, "Serial Port"},      {0x1102, 1, 2, 3, "LAN Access"},
        {0x1105, 3, 3, 3, "OBEX Object Push"}, {0x1106, 4, 4, 3, "OBEX File Transfer"},
        {0x1108, 1, 5, 3, "Headset"},          {0, 1, 7, 3, "Messwerte"},
    };
    // Only the first frame types of each form are compared, enough to show the form.
    const struct {
        TSimRecordForm form;
        std::vector<std::uint16_t> types; // of the first three records
    } forms[] = {
        {TSimRecordForm::Compact, {1024, 1024, 1024}},
        {TSimRecordForm::Whole, {2005, 2005, 2005}},
        {TSimRecordForm::Pieces, {2010, 2011, 2011, 2011, 2012, 2010, 2011, 2011, 2011, 2012, 2010}},
        {TSimRecordForm::Mixed, {1024, 2005, 2010, 2011, 2011, 2011, 2012}},
    };
    // Each form runs in a fresh Start.
    for (const auto& f : forms) {
        SCOPED_TRACE(static_cast<int>(f.form));
        TSimScenario scenario = TSimScenario::Default();
        scenario.recordForm = f.form;
        scenario.searchModeFlag = 1;
        Start(scenario);
        auto port = OpenInFrameMode();
        port->Write(ServiceSearch(kComputer));
        const AdapterSearch search = ReadAdapterSearch(*port);
        // The types are checked as a prefix of what arrived.
        ASSERT_GE(search.types.size(), f.types.size());
        EXPECT_EQ(
            std::vector<std::uint16_t>(search.types.begin(),
                                       search.types.begin() + static_cast<std::ptrdiff_t>(f.types.size())),
            f.types);
        std::vector<Service> got;
        for (const ServiceRecord& record : search.records) {
            Service service = Summary(record);
            if (f.form == TSimRecordForm::Compact && record.kind != SERVICE_KIND_SERIAL &&
                record.kind != SERVICE_KIND_OBEX_PUSH && record.kind != SERVICE_KIND_OBEX_FILES)
                service.channel = 0; // no channel in the compact form of these kinds
            got.push_back(service);
            EXPECT_EQ(record.address, kComputer);
        }
        std::vector<Service> want = computer;
        if (f.form == TSimRecordForm::Compact)
            for (Service& s : want)
                if (s.shortClass == 0x1108 || s.shortClass == 0)
                    s.kind = 1; // the compact form carries the kind as the adapter's parser found it
        EXPECT_EQ(got, want);
        // The completion: record count 6, the address, status 0.
        EXPECT_EQ(search.completion,
                  (Bytes{0x00, 0x00, 0x00, 0x06, 0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00, 0x00, 0x00}));
        // The push record is third in ascending order.
        EXPECT_EQ(search.records[2].formats, 0xFFFFFFFFu);
        EXPECT_EQ(search.records[5].provider, "Sim-Ger\xC3\xA4te");
    }
}

// The compact record of a serial service byte for byte, and the HCRP tail read back.
TEST_F(SimSdpTest, CompactRecordsFollowTheirLayout) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 1),
                                    SimService(TSimServiceKind::Hcrp)};
    scenario.searchModeFlag = 1;
    Start(scenario);
    auto port = OpenInFrameMode();
    port->Write(ServiceSearch(kPhone));
    const auto serial = port->ReadFrame();
    ASSERT_TRUE(serial);
    // Handle 0x00010000, the phone's address, the class UUID for 0x1101, PSM 3, kind 1, then the
    // name length 11.
    Bytes want{0x00, 0x01, 0x00, 0x00, 0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00, 0x00,
               0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80,
               0x5F, 0x9B, 0x34, 0xFB, 0x00, 0x03, 0x00, 0x01, 0x00, 0x0B};
    for (char c : std::string("Serial Port"))
        want.push_back(static_cast<std::uint8_t>(c));
    // The description length 0x16 = 22 for "Serielle Schnittstelle".
    want.insert(want.end(), {0x00, 0x16});
    for (char c : std::string("Serielle Schnittstelle"))
        want.push_back(static_cast<std::uint8_t>(c));
    // An empty provider and the one-byte serial channel 1.
    want.insert(want.end(), {0x00, 0x00, 0x01});
    EXPECT_EQ(serial->type, TL_EV_SERVICE_RESPONSE);
    EXPECT_EQ(serial->payload, want);

    const auto hcrp = port->ReadFrame();
    ASSERT_TRUE(hcrp);
    // The HCRP record is read through its kind's tail.
    const ServiceRecord record = ReadCompact(hcrp->payload);
    // The compact HCRP record carries PSM 0. Its PSMs are in the tail.
    EXPECT_EQ(record.psm, 0);
    EXPECT_EQ(record.kind, SERVICE_KIND_HCRP);
    EXPECT_EQ(record.channel, 0x1003);
    EXPECT_EQ(record.controlPsm, 0x1001);
    EXPECT_EQ(record.formats, 0x1005u);
    EXPECT_EQ(record.deviceName, "B\xC3\xBCrodrucker");
    EXPECT_EQ(record.friendlyName, "Drucker im Flur");
    EXPECT_EQ(record.id1284, "MFG:Sim;MDL:Drucker 1;CMD:PCL;CLS:PRINTER;");
}

// A filter, a name request, a failing device and one out of range: each search ends with its
// status in the 1025.
TEST_F(SimSdpTest, AdapterRunSearchFiltersFailsAndEndsWithItsStatus) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.searchModeFlag = 1;
    // Lets the adapter send the name when asked.
    scenario.searchSendsName = true;
    // The printer's connect fails with 0x08.
    scenario.devices[1].sdpFault = TSimSdpFault::ConnectFails;
    scenario.devices[1].sdpFaultValue = 0x08;
    Start(scenario);
    auto port = OpenInFrameMode();

    // A filter on object push, and the name asked for: the name comes first.
    port->Write(ServiceSearch(kPhone, 0x1105, 1));
    const auto name = port->ReadFrame();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, TL_EV_REMOTE_NAME);
    // The name follows the 7 bytes of status and address, and ends with its zero.
    EXPECT_EQ(ToText(Bytes(name->payload.begin() + 7, name->payload.end())),
              std::string("Telefon Anna") + '\0');
    // The filter leaves the push record alone.
    AdapterSearch search = ReadAdapterSearch(*port);
    ASSERT_EQ(search.records.size(), 1u);
    EXPECT_EQ(search.records[0].kind, SERVICE_KIND_OBEX_PUSH);
    EXPECT_EQ(search.records[0].formats, 0x0Fu);
    // Count 1, the phone's address, status 0.
    EXPECT_EQ(search.completion,
              (Bytes{0x00, 0x00, 0x00, 0x01, 0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00, 0x00, 0x00}));

    // A device that fails, one not in range: no records, the status in 1025.
    port->Write(ServiceSearch(kPrinter));
    // Both searches go out before either result is read.
    port->Write(ServiceSearch(kStranger));
    // Count 0, the address, and the failure status: 0x08 for the printer, 0x04 for the stranger.
    for (const Bytes& completion : {Bytes{0, 0, 0, 0, 0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00, 0x00, 0x08},
                                    Bytes{0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x04}}) {
        search = ReadAdapterSearch(*port);
        // Nothing but the 1025 comes for either.
        EXPECT_EQ(search.types, std::vector<std::uint16_t>{TL_EV_SERVICE_COMPLETE});
        EXPECT_EQ(search.completion, completion);
    }
}

// Adapter-run searches against a silent device, one with many handles, and one that drops.
TEST_F(SimSdpTest, AdapterRunSearchFaults) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.searchModeFlag = 1;
    scenario.devices[0].sdpFault = TSimSdpFault::NoAnswer;
    scenario.devices[1].sdpFault = TSimSdpFault::ManyHandles;
    scenario.devices[1].sdpFaultValue = 70;
    scenario.devices[2].sdpFault = TSimSdpFault::DropAfter;
    scenario.devices[2].sdpFaultValue = 2;
    Start(scenario);
    auto port = OpenInFrameMode();
    // The silent device gets nothing, not even 1025: the next search's frames come first.
    port->Write(ServiceSearch(kPhone));
    // The second search goes out right behind the first.
    port->Write(ServiceSearch(kComputer));
    // The frames read are the computer's, because the phone's search brings nothing.
    AdapterSearch search = ReadAdapterSearch(*port);
    EXPECT_EQ(search.records.size(), 2u);
    // Two records before the drop, then status 0x08.
    EXPECT_EQ(search.completion,
              (Bytes{0x00, 0x00, 0x00, 0x02, 0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00, 0x00, 0x08}));
    for (const ServiceRecord& record : search.records)
        EXPECT_EQ(record.address, kComputer);

    // 70 handles give 70 records and status 0.
    port->Write(ServiceSearch(kPrinter));
    search = ReadAdapterSearch(*port);
    EXPECT_EQ(search.records.size(), 70u);
    EXPECT_EQ(Get32(search.completion, 0), 70u);
    EXPECT_EQ(Get16(search.completion, 10), 0);
}

// --- The program's own service discovery code against the simulated adapter --------------------

// The program's side of service discovery as core code has it: the router, the SDP client over
// L2CAP and the adapter-run search, writing to the simulator's pty. Frames are routed in the
// order they arrive; the client's clock is the test's.
class ProgramSide : public TDispatchHandlers, public TSdpClientEvents, public TFrameSink {
public:
    // Keeps a reference to the port, so the port must outlive this object.
    explicit ProgramSide(Port& port) : port_(port) {}
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    // Writes every byte at once and reports them all written.
    int WriteData(int count, const std::uint8_t* data) override {
        port_.Write(Bytes(data, data + count));
        return count;
    }

    // Routes frames as they come until done() holds; false when none came in time.
    bool PumpUntil(const std::function<bool()>& done) {
        // done() is checked first, so a condition already met returns true without reading.
        while (!done()) {
            // Generous: on a loaded machine the adapter's thread may wait its turn for seconds;
            // a program that is never answered still fails here.
            const auto frame = port_.ReadFrame(std::chrono::seconds(10));
            // A timeout means the program was never answered.
            if (!frame)
                return false;
            // Counts every frame type, so tests can wait for a given arrival.
            ++framesIn[frame->type];
            // The port gives type and payload apart. The router takes the whole frame, so it is
            // rebuilt.
            const Bytes whole = TlBuildFrame(frame->type, frame->payload);
            // Routing calls back the handlers below on this same thread.
            router.Route(whole.data(), whole.size(), *this);
        }
        return true;
    }

    // The client's time is the fixed now, which moves only when a test calls Tick.
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        client.OnAdapterEvent(frame, size, now);
    }
    // DispatchResponse gives a completion when the search ends, which is kept for the test.
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        if (auto done = SDP2::DispatchResponse(search, frame, size))
            completion = std::move(*done);
    }
    // Each record is copied into the search.
    void OnServiceRecord(const ServiceRecord& record) override {
        search.AddService(std::make_unique<ServiceRecord>(record));
    }

    // The services the client read are taken over in one move.
    void SdpServicesRead(TServiceList& read) override { services = std::move(read); }
    // A failure keeps its kind and code.
    void SdpFailed(TSdpFailure why, std::uint16_t code) override {
        failure = why;
        reason = code;
    }
    // Set when the client's channel closes.
    void SdpChannelClosed() override { closed = true; }

    // Members are initialised in declaration order, so frames must come before the router, client
    // and search that take it.
    TFrameWriter frames{this};
    // Routes frames to the handlers passed to Route.
    TFrameRouter router{frames};
    TSdpClient client{frames, this};
    TAdapterSearch search{frames};
    // Fixed at construction. Timeouts happen only through Tick.
    TSdpClient::TimePoint now = TSdpClient::Clock::now();

    // The results the handlers fill in, read by the tests.
    TServiceList services;
    std::optional<TSdpFailure> failure;
    std::uint16_t reason = 0;
    bool closed = false;
    std::optional<TSearchCompletion> completion;
    // Frame counts per type, filled by PumpUntil.
    std::map<std::uint16_t, int> framesIn;

private:
    // The pty the program writes to and reads from.
    Port& port_;
};

// One summary per service, in list order.
std::vector<Service> Summaries(const TServiceList& services) {
    std::vector<Service> summaries;
    for (const auto& service : services)
        summaries.push_back(Summary(*service->record));
    return summaries;
}

// Page scan repetition mode 1 matches the simulated devices.
TDeviceInfo DeviceInfo(const BD_ADDR& address) {
    TDeviceInfo device;
    device.address = address;
    device.pageScanRepetitionMode = 1;
    return device;
}

// The program's SDP client reads the computer's services until it closes the channel.
TEST_F(SimAdapterTest, ProgramsSdpClientReadsTheComputersServices) {
    Start();
    auto port = OpenInFrameMode();
    ProgramSide program(*port);
    // The client starts the query on its own. Frames then move only through PumpUntil.
    program.client.Start(DeviceInfo(kComputer), program.now);
    // Pumping until the channel closes takes the whole query.
    ASSERT_TRUE(program.PumpUntil([&] { return program.closed; }));
    EXPECT_FALSE(program.failure);
    const std::vector<Service> computer{
        {0, 1, 7, 3, "Messwerte"},
        {0x1108, 1, 5, 3, "Headset"},
        {0x1106, 4, 4, 3, "OBEX File Transfer"},
        {0x1105, 3, 3, 3, "OBEX Object Push"},
        {0x1102, 1, 2, 3, "LAN Access"},
        {0x1101, 1, 1, 3, "Serial Port"},
    };
    EXPECT_EQ(Summaries(program.services), computer);
    // One search, five attribute requests a record, one disconnect.
    const auto sent = adapter_->FramesToAdapter();
    // 31 data frames: one search and five attribute requests for each of the six records.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const TSimLogEntry& f) { return f.type == TL_L2CAP_DATA; }),
              1 + 5 * 6);
}

// An SDP fault, and the program's view of it: failure kind or service count.
struct ProgramFaultCase {
    const char* name;
    TSimSdpFault fault;
    std::uint32_t value;
    // What the program makes of it: a failure, or the services read.
    std::optional<TSdpFailure> failure;
    std::size_t services;
};

// The parameterised fixture for the client faults.
class SimProgramFaultTest : public SimAdapterTest, public ::testing::WithParamInterface<ProgramFaultCase> {};

// The fault goes on the computer, devices[2].
TEST_P(SimProgramFaultTest, ProgramsSdpClientSeesTheFault) {
    const ProgramFaultCase& c = GetParam();
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices[2].sdpFault = c.fault;
    scenario.devices[2].sdpFaultValue = c.value;
    Start(scenario);
    auto port = OpenInFrameMode();
    ProgramSide program(*port);
    program.client.Start(DeviceInfo(kComputer), program.now);
    // The query ends with a closed channel or a failure.
    auto ended = [&] { return program.closed || program.failure.has_value(); };
    // A stale copy ahead of the right answer is no fault the program sees.
    const TSimSdpFault fault =
        c.fault == TSimSdpFault::StaleTid && c.value == 1 ? TSimSdpFault::None : c.fault;
    // Timeout faults need a Tick past the limit. Everything else ends by itself.
    switch (fault) {
    case TSimSdpFault::ConnectSilent:
        // The connect must reach the adapter before the time runs out.
        ASSERT_TRUE(adapter_->WaitForFrame(TL_L2CAP_CONNECT, 3s));
        // A Tick at the connect limit times out the silent connect.
        program.client.Tick(program.now + TSdpClient::kConnectTimeout);
        break;
    case TSimSdpFault::StaleTid:
    // Both leave the client waiting on its search.
    case TSimSdpFault::NoAnswer:
        // The search has gone out and whatever the adapter answers is in; then the time runs out.
        ASSERT_TRUE(
            program.PumpUntil([&] { return program.client.State() == TSdpClient::STATE_SEARCH_SENT; }));
        // The search is at the adapter, so whatever it answers is on its way.
        ASSERT_TRUE(adapter_->WaitForFrame(TL_L2CAP_DATA, 3s));
        // The stale answer must arrive and be ignored before the time runs out.
        if (fault == TSimSdpFault::StaleTid) {
            ASSERT_TRUE(program.PumpUntil([&] { return program.framesIn[TL_EV_L2CAP_DATA] == 1; }));
        }
        // The client is still waiting, untouched by a stale answer.
        EXPECT_EQ(program.client.State(), TSdpClient::STATE_SEARCH_SENT);
        // A Tick at the response limit times out the search.
        program.client.Tick(program.now + TSdpClient::kResponseTimeout);
        break;
    // Errors, drops and the long cases end without a Tick.
    default:
        ASSERT_TRUE(program.PumpUntil(ended));
        break;
    }
    // Compared as optionals, so an unexpected failure fails the test too.
    EXPECT_EQ(program.failure, c.failure);
    EXPECT_EQ(program.services.size(), c.services);
    // A failed connect passes the adapter's code on as the reason.
    if (c.fault == TSimSdpFault::ConnectFails) {
        EXPECT_EQ(program.reason, c.value);
    }
    // Follows no continuation, so each long description is left unset.
    if (c.fault == TSimSdpFault::LongRecords) {
        // The program follows no continuation: the descriptions stay none, the rest is read.
        for (const auto& service : program.services)
            EXPECT_FALSE(service->record->description);
        // The first service is the vendor record, read last first.
        EXPECT_EQ(program.services.front()->record->name, "Messwerte");
    }
}

// ManyHandles gives 64 services, the maximum the program's search asks for. The names parameterise
// the tests.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimProgramFaultTest,
    ::testing::Values(
        ProgramFaultCase{"ConnectFails", TSimSdpFault::ConnectFails, 0x139, TSdpFailure::ConnectFailed, 0},
        ProgramFaultCase{"ConnectSilent", TSimSdpFault::ConnectSilent, 0, TSdpFailure::ConnectTimeout, 0},
        ProgramFaultCase{"ErrorResponse", TSimSdpFault::ErrorResponse, 0x0006, TSdpFailure::ErrorResponse, 0},
        ProgramFaultCase{"StaleTid", TSimSdpFault::StaleTid, 0, TSdpFailure::ResponseTimeout, 0},
        ProgramFaultCase{"StaleCopyFirst", TSimSdpFault::StaleTid, 1, std::nullopt, 6},
        ProgramFaultCase{"NoAnswer", TSimSdpFault::NoAnswer, 0, TSdpFailure::ResponseTimeout, 0},
        ProgramFaultCase{"DropAfter", TSimSdpFault::DropAfter, 3, TSdpFailure::Disconnected, 0},
        ProgramFaultCase{"ManyHandles", TSimSdpFault::ManyHandles, 70, std::nullopt, 64},
        ProgramFaultCase{"LongRecords", TSimSdpFault::LongRecords, 1500, std::nullopt, 6}),
    [](const ::testing::TestParamInfo<ProgramFaultCase>& info) { return std::string(info.param.name); });

// The program's adapter-run search takes every record form and builds the printer's two services.
TEST_F(SimAdapterTest, ProgramsAdapterRunSearchTakesEveryRecordForm) {
    for (TSimRecordForm form :
         {TSimRecordForm::Compact, TSimRecordForm::Whole, TSimRecordForm::Pieces, TSimRecordForm::Mixed}) {
        SCOPED_TRACE(static_cast<int>(form));
        TSimScenario scenario = TSimScenario::Default();
        scenario.searchModeFlag = 1;
        scenario.recordForm = form;
        Start(scenario);
        auto port = OpenInFrameMode();
        ProgramSide program(*port);
        // Start reports whether the search could be sent.
        ASSERT_TRUE(program.search.Start(kPrinter, false, true));
        // Pumping until the completion ends the search.
        ASSERT_TRUE(program.PumpUntil([&] { return program.completion.has_value(); }));
        EXPECT_EQ(program.completion->status, 0);
        EXPECT_FALSE(program.completion->wrongAddress);
        // handOver must hold before the services are read.
        ASSERT_TRUE(program.completion->handOver);
        // The services come in the order of the records.
        const TServiceList& services = program.completion->services;
        ASSERT_EQ(services.size(), 2u);
        // The HCRP record comes first in the printer's record order.
        const ServiceRecord& hcrp = *services[0]->record;
        EXPECT_EQ(hcrp.kind, SERVICE_KIND_HCRP);
        EXPECT_EQ(hcrp.channel, 0x1003);
        EXPECT_EQ(hcrp.controlPsm, 0x1001);
        // Only the low 16 bits are compared. The compact form carries 16 bits of formats.
        EXPECT_EQ(hcrp.formats & 0xFFFF, 0x1005u);
        EXPECT_EQ(hcrp.friendlyName, "Drucker im Flur");
        EXPECT_EQ(hcrp.id1284, "MFG:Sim;MDL:Drucker 1;CMD:PCL;CLS:PRINTER;");
        EXPECT_EQ(Summary(*services[1]->record), (Service{0x1101, 1, 1, 3, "Serial Port"}));
        EXPECT_EQ(services[1]->record->address, kPrinter);
    }
}

// The program's adapter-run search ends with the device's failure status.
TEST_F(SimAdapterTest, ProgramsAdapterRunSearchEndsWithTheFailure) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.searchModeFlag = 1;
    scenario.devices[2].sdpFault = TSimSdpFault::DropAfter;
    scenario.devices[2].sdpFaultValue = 2;
    Start(scenario);
    auto port = OpenInFrameMode();
    ProgramSide program(*port);
    // The arguments differ from the form test's.
    ASSERT_TRUE(program.search.Start(kComputer, true, true));
    ASSERT_TRUE(program.PumpUntil([&] { return program.completion.has_value(); }));
    // The drop's status 0x08 reaches the program.
    EXPECT_EQ(program.completion->status, 0x08);
    // handOver does not hold after a failure.
    EXPECT_FALSE(program.completion->handOver);
    // The two records read before the drop are counted.
    EXPECT_EQ(program.completion->count, 2);
}

// Options for services and SDP faults, per device or for all devices.
TEST(SimScenarioTest, ServiceAndSdpFaultOptions) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    // "--device" appends a fourth device. "--services ...,none" clears a device's services. A
    // later "--sdp-fault" for a device overrides "all".
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--device", "00-1A-7D-00-00-01", "--services",
         "00-1A-7D-00-00-01,serial=3,obex-push=4/1+2+0xFF,hcrp=0x2001/0x2003/0x2005,vendor,gateway=12",
         "--services", "00-1A-7D-DA-71-13,none", "--sdp-fault", "all,stale-tid=before", "--sdp-fault",
         "00-80-37-14-2F-A1,connect-fail=0x139", "--sdp-fault", "00-1B-DC-0F-4C-22,many-handles",
         "--record-form", "mixed", "--search-name"},
        scenario, error))
        << error;
    // The three defaults plus the one added with "--device".
    ASSERT_EQ(scenario.devices.size(), 4u);
    // The phone's services were cleared by "none".
    EXPECT_TRUE(scenario.devices[0].services.empty());
    // "stale-tid=before" gives fault value 1.
    EXPECT_EQ(scenario.devices[0].sdpFault, TSimSdpFault::StaleTid);
    EXPECT_EQ(scenario.devices[0].sdpFaultValue, 1u);
    // The per-device option overrides "all" for the printer.
    EXPECT_EQ(scenario.devices[1].sdpFault, TSimSdpFault::ConnectFails);
    EXPECT_EQ(scenario.devices[1].sdpFaultValue, 0x139u);
    EXPECT_EQ(scenario.devices[2].sdpFault, TSimSdpFault::ManyHandles);
    EXPECT_EQ(scenario.devices[2].sdpFaultValue, 70u);
    // The added device's five services.
    const std::vector<TSimService>& services = scenario.devices[3].services;
    ASSERT_EQ(services.size(), 5u);
    EXPECT_EQ(services[0], SimService(TSimServiceKind::Serial, 3));
    EXPECT_EQ(services[1].kind, TSimServiceKind::ObexPush);
    EXPECT_EQ(services[1].channel, 4);
    // "4/1+2+0xFF" gives channel 4 and the formats 1, 2 and 0xFF.
    EXPECT_EQ(services[1].formats, (std::vector<std::uint8_t>{1, 2, 0xFF}));
    EXPECT_EQ(services[2].kind, TSimServiceKind::Hcrp);
    // "hcrp=a/b/c" gives the control, data and notification PSMs in that order.
    EXPECT_EQ((std::vector<std::uint16_t>{services[2].controlPsm, services[2].dataPsm,
                                          services[2].notificationPsm}),
              (std::vector<std::uint16_t>{0x2001, 0x2003, 0x2005}));
    // "vendor" and "gateway=12" give those kinds.
    EXPECT_EQ(services[3], SimService(TSimServiceKind::Vendor));
    EXPECT_EQ(services[4], SimService(TSimServiceKind::AudioGateway, 12));
    EXPECT_EQ(scenario.recordForm, TSimRecordForm::Mixed);
    EXPECT_TRUE(scenario.searchSendsName);
}

// --- Faults after the handshake and hostile SDP servers -----------------------------------------

TEST_F(SimAdapterTest, SilentAfterHandshakeAnswersTheHandshakeThenNoFrame) {
    // This fault lets the handshake through but then answers no frame.
    TSimScenario scenario = TSimScenario::Default();
    scenario.fault = TSimFault::SilentAfterHandshake;
    Start(scenario);
    auto port = OpenInFrameMode();
    // Three frames that would otherwise all be answered.
    port->Write(Frame(TL_STARTUP_21));
    port->Write(HciCommand(HCI_READ_BD_ADDR));
    port->Write(Frame(TL_READ_CONFIG));
    // Waiting for the last one ensures all three were read.
    ASSERT_TRUE(adapter_->WaitForFrame(TL_READ_CONFIG, 3s));
    // All three are counted as received.
    EXPECT_EQ(adapter_->FramesToAdapter().size(), 3u);
    // No frame arrives within 300 ms.
    EXPECT_FALSE(port->ReadFrame(300ms));
    EXPECT_TRUE(adapter_->FramesFromAdapter().empty());
    // What a test injects still goes out.
    adapter_->SendFrame(TL_EV_LOCAL_BD_ADDR, AddressBytes(kPhone));
    // SendFrame goes out even under the fault.
    const auto injected = port->ReadFrame();
    ASSERT_TRUE(injected);
    EXPECT_EQ(injected->type, TL_EV_LOCAL_BD_ADDR);
}

// Deep nesting keeps every sequence length true, and fits each PDU within the MTU and each frame
// within the read limit.
TEST_F(SimSdpTest, DeepNestingKeepsTrueLengthsAndFitsEveryPduAndFrame) {
    // 1500 sequences around the class list.
    constexpr std::uint32_t kDepth = 1500;
    TSimScenario scenario = TSimScenario::Default();
    // Three records, so that the mixed forms deliver one each.
    scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 1),
                                    SimService(TSimServiceKind::Serial, 2),
                                    SimService(TSimServiceKind::Serial, 3)};
    // Deep nesting with the depth as its value.
    scenario.devices[0].sdpFault = TSimSdpFault::DeepNesting;
    scenario.devices[0].sdpFaultValue = kDepth;
    scenario.searchModeFlag = 1;
    scenario.recordForm = TSimRecordForm::Mixed;
    Start(scenario);
    auto port = OpenInFrameMode();
    const std::uint16_t channel = Connect(*port, kPhone);
    // The class list attribute is read whole through continuations.
    Bytes list;
    Bytes continuation{0x00};
    int responses = 0;
    // Up to 20 requests, each with the previous continuation.
    do {
        const Bytes response = Ask(*port, channel,
                                   AttributePdu(++tid_, 0x00010000, ATTR_SERVICE_CLASS_ID_LIST,
                                                ATTR_SERVICE_CLASS_ID_LIST, 1024, continuation));
        // Each response stays within the MTU.
        EXPECT_LE(response.size(), kSimSdpMtu);
        const AttributeAnswer answer = ReadAttributeAnswer(response);
        ASSERT_FALSE(answer.list.empty());
        list.insert(list.end(), answer.list.begin(), answer.list.end());
        continuation = answer.continuation;
    } while (continuation != Bytes{0x00} && ++responses < 20);
    // The loop must end with no continuation, not at the request limit.
    ASSERT_EQ(continuation, Bytes{0x00});

    // The attribute list, the id, then the value: sequence in sequence, each exactly as long as
    // what it holds, around the class list of one UUID.
    const std::uint8_t* end = list.data() + list.size();
    // Receives each sequence's length. Only the headers' positions are used.
    std::uint32_t length = 0;
    // The attribute list's outer sequence.
    const std::uint8_t* p = ReadSequenceHeader(list.data(), length, end);
    // The outer sequence ends exactly at the end of the bytes.
    ASSERT_EQ(ElementEnd(list.data(), end), end);
    // The attribute id comes first.
    ASSERT_EQ(p[0], SDP_UINT16);
    // 3 bytes: the type byte and the 16-bit id.
    p += 3;
    std::uint32_t depth = 0;
    // Every sequence around the UUID is descended in turn.
    while (SdpTypeOf(*p) == SDP_TYPE_SEQUENCE) {
        const std::uint8_t* inner = ReadSequenceHeader(p, length, end);
        ASSERT_EQ(ElementEnd(p, end), end) << "level " << depth;
        ASSERT_NE(inner, end);
        p = inner;
        ++depth;
    }
    // 1501 levels: 1500 added and the class list's own sequence.
    EXPECT_EQ(depth, kDepth + 1);
    // The innermost element is a 16-bit UUID.
    EXPECT_EQ(p[0], SDP_UUID16);

    // The adapter-run search: a record in every form, none past what a frame carries (the whole
    // record, over 4 KB, is cut there).
    port->Write(ServiceSearch(kPhone));
    // Types of every frame up to the 1025.
    std::vector<std::uint16_t> types;
    while (const auto frame = port->ReadFrame()) {
        types.push_back(frame->type);
        // Every frame stays below the read limit.
        EXPECT_LT(frame->payload.size(), std::size_t{MAX_LEN_READ_DATA});
        // A whole record over the limit is cut to one byte below it.
        if (frame->type == TL_EV_SERVICE_RECORD) {
            EXPECT_EQ(frame->payload.size(), std::size_t{MAX_LEN_READ_DATA} - 1);
        }
        if (frame->type == TL_EV_SERVICE_COMPLETE)
            break;
    }
    // Mixed form with three records brings each of these types.
    for (std::uint16_t type :
         {TL_EV_SERVICE_RESPONSE, TL_EV_SERVICE_RECORD, TL_EV_RECORD_DATA, TL_EV_SERVICE_COMPLETE})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

// The lengths in the SDP answers and the compact record claim more than was sent.
TEST_F(SimSdpTest, LengthsPastEndClaimMoreThanWasSent) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 1)};
    // Only one service, so one handle.
    scenario.devices[0].sdpFault = TSimSdpFault::LengthsPastEnd;
    scenario.searchModeFlag = 1;
    Start(scenario);
    auto port = OpenInFrameMode();
    const std::uint16_t channel = Connect(*port, kPhone);

    // The search answer's current count claims 65.
    const Bytes search = Ask(*port, channel, SearchPdu(++tid_));
    ASSERT_GE(search.size(), 9u);
    // 1 + 64 claimed, while one handle is carried.
    EXPECT_EQ(Get16(search, 7), 1 + 64); // one handle carried
    // 9 header bytes, one 4-byte handle, and the continuation byte.
    EXPECT_EQ(search.size(), 9u + 4u + 1u);

    // The class list and the name both run past their end.
    for (std::uint16_t id : {ATTR_SERVICE_CLASS_ID_LIST, ATTR_SERVICE_NAME}) {
        const Bytes response = Ask(*port, channel, AttributePdu(++tid_, 0x00010000, id, id));
        ASSERT_GE(response.size(), 12u);
        // The PDU's parameter length stays true.
        EXPECT_EQ(Get16(response, 3), response.size() - 5) << "the PDU's own length stays true";
        // The list byte count claims 0xFFFF.
        EXPECT_EQ(Get16(response, 5), 0xFFFF);
        const std::uint8_t* list = response.data() + 7;
        const std::uint8_t* end = response.data() + response.size();
        EXPECT_EQ(list[0], SDP_SEQUENCE8);
        // The sequence claims 0xFF bytes.
        EXPECT_EQ(list[1], 0xFF);
        // ElementEnd returns nullptr for an element that runs past end.
        EXPECT_EQ(ElementEnd(list, end), nullptr);
        // The value at list + 5, after the 2-byte sequence header and the 3-byte id, runs past
        // too.
        EXPECT_EQ(ElementEnd(list + 5, end), nullptr) << "the value runs past too";
    }

    // The adapter-run search carries the fault into the compact record.
    port->Write(ServiceSearch(kPhone));
    const auto compact = port->ReadFrame();
    ASSERT_TRUE(compact);
    ASSERT_EQ(compact->type, TL_EV_SERVICE_RESPONSE);
    // The name length at offset 30 claims 0xFFFF.
    EXPECT_EQ(Get16(compact->payload, 30), 0xFFFF);
}

// Options for the handshake-time fault and the hostile SDP faults.
TEST(SimScenarioTest, FaultsAfterTheHandshakeAndHostileSdpServersHaveOptions) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--fault", "silent-after-handshake", "--sdp-fault", "all,deep-nesting"}, scenario, error))
        << error;
    // "silent-after-handshake" sets the fault.
    EXPECT_EQ(scenario.fault, TSimFault::SilentAfterHandshake);
    // "all" applies the fault to every device.
    for (const TSimDevice& device : scenario.devices) {
        EXPECT_EQ(device.sdpFault, TSimSdpFault::DeepNesting);
        EXPECT_EQ(device.sdpFaultValue, 1500u);
    }
    // "past-end" selects LengthsPastEnd.
    ASSERT_TRUE(TSimScenario::FromArguments({"--sdp-fault", "all,past-end"}, scenario, error)) << error;
    EXPECT_EQ(scenario.devices.front().sdpFault, TSimSdpFault::LengthsPastEnd);
    // "deep-nesting=5000" overrides the default depth of 1500.
    ASSERT_TRUE(TSimScenario::FromArguments({"--sdp-fault", "all,deep-nesting=5000"}, scenario, error));
    EXPECT_EQ(scenario.devices.front().sdpFaultValue, 5000u);
}

} // namespace
