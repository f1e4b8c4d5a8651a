// The simulated adapter's test connections, PIN requests and pairings, driven over its pty.

#include "tests/support/SimTestSupport.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimAdapter.h"
#include "sim/TSimServices.h"
#include "sim/TSimWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace simtest;

// The default devices: the phone has a serial port on channel 6, the printer (paired) one on
// channel 1 and printing on PSM 0x1001, the computer a serial port on channel 1 behind PIN 1234.
const BD_ADDR kPhone = TSimScenario::Default().devices[0].address;
const BD_ADDR kPrinter = TSimScenario::Default().devices[1].address;
const BD_ADDR kComputer = TSimScenario::Default().devices[2].address;
const BD_ADDR kStranger{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// Copies the six address bytes in the order BD_ADDR holds them, which is the order every frame in
// these tests carries an address.
Bytes AddressBytes(const BD_ADDR& address) {
    return Bytes(address.begin(), address.end());
}

// The value goes after the address big-endian, so AddressAnd16(kPhone, 0x0139) ends in 0x01, 0x39.
// Most answers checked here, connected or failed, have this address-plus-16-bit shape.
Bytes AddressAnd16(const BD_ADDR& address, std::uint16_t value) {
    Bytes bytes = AddressBytes(address);
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Type 12 as the program sends it: PSM 3, channel, address, 0, page scan modes, 0, 1, flag.
Bytes RfcommConnect(const BD_ADDR& address, std::uint8_t channel, std::uint8_t authenticate = 0) {
    // The PSM goes first as big-endian 0x00 0x03, then the channel, so the payload is 2 + 1 + 6 +
    // 8 = 17 bytes. As the cases below show, an authenticate flag of 1 makes the adapter ask for a
    // PIN unless the device is paired or pinAlways is set.
    Bytes payload{0x00, 0x03, channel};
    payload.insert(payload.end(), address.begin(), address.end());
    payload.insert(payload.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, authenticate});
    return Frame(TL_RFCOMM_CONNECT, payload);
}

// Type 1: PSM, address, 0, page scan modes, 0, 1, flag.
Bytes L2capConnect(const BD_ADDR& address, std::uint16_t psm, std::uint8_t authenticate = 0) {
    // This is the same layout as RfcommConnect without the channel byte, so the payload is 16
    // bytes with the PSM big-endian in front.
    Bytes payload{static_cast<std::uint8_t>(psm >> 8), static_cast<std::uint8_t>(psm)};
    payload.insert(payload.end(), address.begin(), address.end());
    payload.insert(payload.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, authenticate});
    return Frame(TL_L2CAP_CONNECT, payload);
}

// The value is either a handle that a connected answer returned (0x0040) or the PSM of a connect
// still pending. The tests below use it both ways.
Bytes L2capDisconnect(std::uint16_t value) {
    return Frame(TL_L2CAP_DISCONNECT,
                 {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Type 6: given flag, address, the PIN zero-filled to 17 bytes.
Bytes PinReply(bool given, const BD_ADDR& address, const std::string& pin) {
    // The resize to 24 zero-fills after the 1 + 6 header bytes, leaving 17 bytes for the PIN. A
    // PIN longer than 17 bytes would be cut off; the five-byte "12345" still fits whole.
    Bytes payload{static_cast<std::uint8_t>(given ? 1 : 0)};
    payload.insert(payload.end(), address.begin(), address.end());
    payload.insert(payload.end(), pin.begin(), pin.end());
    payload.resize(24, 0);
    return Frame(TL_PIN_REPLY, payload);
}

// Renders a frame as "type N: XX XX ..." for failure messages, or "no frame" when the read got
// nothing.
std::string Describe(const std::optional<ReceivedFrame>& frame) {
    if (!frame)
        return "no frame";
    std::string text = "type " + std::to_string(frame->type) + ":";
    for (std::uint8_t byte : frame->payload) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    return text;
}

// The next frame must be this one; type and payload.
void ExpectFrame(Port& port, std::uint16_t type, const Bytes& payload) {
    // The ASSERT only returns from this helper. The calling test goes on to its next checks even
    // after a frame is missing.
    const auto frame = port.ReadFrame();
    ASSERT_TRUE(frame) << "waiting for type " << type;
    EXPECT_EQ(frame->type, type) << Describe(frame);
    EXPECT_EQ(frame->payload, payload) << Describe(frame);
}

void ExpectFailure(Port& port, const BD_ADDR& address, std::uint16_t reason) {
    ExpectFrame(port, TL_EV_L2CAP_FAILED, AddressAnd16(address, reason));
}

// Nothing came for what was sent before: the answer to a connect to a device not in range,
// sent now, is the next frame (it would queue behind anything still due).
void ExpectNothingBefore(Port& port) {
    // Works as a barrier. The stranger is never in range, so its 0x04 failure is queued after
    // anything the adapter still owed. Any stray answer to an earlier write would be read here
    // instead and fail the check.
    port.Write(L2capConnect(kStranger, 0x1001));
    ExpectFailure(port, kStranger, 0x04);
}

// Returns an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// mkstemp creates the file so the name is taken; the descriptor is closed at once, and the caller
// removes the file.
std::string TempPath(const char* stem) {
    std::string path = ::testing::TempDir() + stem + "XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0)
        close(fd);
    return path;
}

// The fixture gets Start, OpenInFrameMode and adapter_ from SimAdapterTest.
class SimConnectionTest : public SimAdapterTest {};

// One connect case. change edits the default scenario before Start; when it is empty, the default
// scenario is used unchanged.
struct ConnectCase {
    const char* name;
    std::function<void(TSimScenario&)> change;
    Bytes request;
    std::uint16_t type;
    Bytes payload;
    std::size_t open; // test connections open after the answer
};

TEST_F(SimConnectionTest, ConnectsAreAnsweredAfterPaging) {
    // Builds a change that sets refuseCode on one device by index: 0 is the phone, 1 the printer,
    // 2 the computer.
    auto refuse = [](std::size_t device, std::uint16_t code) {
        return [device, code](TSimScenario& s) { s.devices[device].refuseCode = code; };
    };
    // The SDP cases (PSM 1) connect even to a refusing device or one with a PIN, yet leave the
    // open count at 0, so SDP links are not counted as test connections. Answers carry handle
    // 0x0040 for L2CAP and 1 for the first RFCOMM. The four-byte short request fails with an
    // all-zero address and 0x12.
    const ConnectCase cases[] = {
        {"RFCOMM to a serial port",
         {},
         RfcommConnect(kPhone, 6),
         TL_EV_RFCOMM_CONNECTED,
         AddressAnd16(kPhone, 1),
         1},
        {"RFCOMM out of range",
         {},
         RfcommConnect(kStranger, 1),
         TL_EV_L2CAP_FAILED,
         AddressAnd16(kStranger, 0x04),
         0},
        {"RFCOMM to a channel without a service",
         {},
         RfcommConnect(kPhone, 9),
         TL_EV_L2CAP_FAILED,
         AddressAnd16(kPhone, 0xD9),
         0},
        {"RFCOMM to a printer with only HCRP",
         [](TSimScenario& s) { s.devices[1].services = {SimService(TSimServiceKind::Hcrp)}; },
         RfcommConnect(kPrinter, 1), TL_EV_L2CAP_FAILED, AddressAnd16(kPrinter, 0xD9), 0},
        {"RFCOMM refused", refuse(0, 0x139), RfcommConnect(kPhone, 6), TL_EV_L2CAP_FAILED,
         AddressAnd16(kPhone, 0x139), 0},
        {"L2CAP test connection",
         {},
         L2capConnect(kPrinter, 0x1001),
         TL_EV_L2CAP_CONNECTED,
         AddressAnd16(kPrinter, 0x0040),
         1},
        {"L2CAP refused", refuse(1, 0x18), L2capConnect(kPrinter, 0x1001), TL_EV_L2CAP_FAILED,
         AddressAnd16(kPrinter, 0x18), 0},
        {"SDP of a refusing device still answers", refuse(1, 0x18), L2capConnect(kPrinter, 1),
         TL_EV_L2CAP_CONNECTED, AddressAnd16(kPrinter, 0x0040), 0},
        {"SDP of a device with a PIN asks none",
         {},
         L2capConnect(kComputer, 1),
         TL_EV_L2CAP_CONNECTED,
         AddressAnd16(kComputer, 0x0040),
         0},
        {"a refusal comes before the PIN", refuse(2, 0xDA), RfcommConnect(kComputer, 1), TL_EV_L2CAP_FAILED,
         AddressAnd16(kComputer, 0xDA), 0},
        {"a paired device asks no PIN for the flag",
         {},
         L2capConnect(kPrinter, 0x1001, 1),
         TL_EV_L2CAP_CONNECTED,
         AddressAnd16(kPrinter, 0x0040),
         1},
        {"the flag asks any device unpaired",
         {},
         L2capConnect(kPhone, 3, 1),
         TL_EV_PIN_REQUEST,
         AddressBytes(kPhone),
         0},
        {"asked always, even paired", [](TSimScenario& s) { s.pinAlways = true; },
         RfcommConnect(kPrinter, 1, 1), TL_EV_PIN_REQUEST, AddressBytes(kPrinter), 0},
        {"a short request",
         {},
         Frame(TL_RFCOMM_CONNECT, {0x00, 0x03, 0x01, 0x13}),
         TL_EV_L2CAP_FAILED,
         AddressAnd16(BD_ADDR{}, 0x12),
         0},
    };
    // Each case restarts the adapter from a fresh scenario, so open connections and pairings never
    // carry over between rows.
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSimScenario scenario = TSimScenario::Default();
        if (c.change)
            c.change(scenario);
        Start(scenario);
        auto port = OpenInFrameMode();
        port->Write(c.request);
        ExpectFrame(*port, c.type, c.payload);
        // The count is read only after the answer frame, once the connect has been decided.
        EXPECT_EQ(adapter_->OpenTestConnections(), c.open);
    }
}

// A second RFCOMM connect fails with 0x0C both while the first is still paging and after it
// stands. Handles are not reused after a close: the next RFCOMM gets 2.
TEST_F(SimConnectionTest, OneRfcommConnectionAtATime) {
    Start();
    auto port = OpenInFrameMode();
    port->Write(RfcommConnect(kPhone, 6));
    // This write comes before the first answer is read. Its failure arrives first because the
    // first connect is still paging.
    port->Write(RfcommConnect(kPrinter, 1)); // while the first is pending
    ExpectFailure(*port, kPrinter, 0x0C);
    ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kPhone, 1));
    port->Write(RfcommConnect(kPrinter, 1)); // while it stands
    ExpectFailure(*port, kPrinter, 0x0C);
    // An L2CAP test connection beside it is fine.
    port->Write(L2capConnect(kPrinter, 0x1001));
    ExpectFrame(*port, TL_EV_L2CAP_CONNECTED, AddressAnd16(kPrinter, 0x0040));
    EXPECT_EQ(adapter_->OpenTestConnections(), 2u);

    // The RFCOMM disconnect carries no payload because at most one RFCOMM connection exists; the
    // answer names its address.
    port->Write(Frame(TL_RFCOMM_DISCONNECT));
    ExpectFrame(*port, TL_EV_RFCOMM_DISCONNECTED, AddressBytes(kPhone));
    port->Write(L2capDisconnect(0x0040));
    ExpectFrame(*port, TL_EV_L2CAP_DISCONNECTED, {0x00, 0x40});
    EXPECT_EQ(adapter_->OpenTestConnections(), 0u);
    // Nothing left to close: no answer.
    port->Write(Frame(TL_RFCOMM_DISCONNECT));
    ExpectNothingBefore(*port);
    // And the next connection gets the next handle.
    port->Write(RfcommConnect(kPrinter, 1));
    ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kPrinter, 2));
}

// answer is nullopt for L2CAP cancels, which send nothing back. pinAsked says the PIN request must
// be read before the disconnect is written.
struct CancelCase {
    const char* name;
    Bytes connect;
    Bytes disconnect;
    std::optional<ReceivedFrame> answer; // to the disconnect
    bool pinAsked;                       // cancelled while the PIN request waits
};

// Covers both waiting phases, paging and PIN, for RFCOMM and for L2CAP. L2CAP is cancelled by the
// PSM of its connect rather than by a handle.
TEST_F(SimConnectionTest, DisconnectCancelsAPendingConnect) {
    const CancelCase cases[] = {
        {"RFCOMM while paging", RfcommConnect(kPhone, 6), Frame(TL_RFCOMM_DISCONNECT),
         ReceivedFrame{TL_EV_RFCOMM_DISCONNECTED, AddressBytes(kPhone)}, false},
        {"RFCOMM while the PIN is asked", RfcommConnect(kComputer, 1), Frame(TL_RFCOMM_DISCONNECT),
         ReceivedFrame{TL_EV_RFCOMM_DISCONNECTED, AddressBytes(kComputer)}, true},
        {"L2CAP by its PSM while paging", L2capConnect(kPrinter, 0x1001), L2capDisconnect(0x1001),
         std::nullopt, false},
        {"L2CAP by its PSM while the PIN is asked", L2capConnect(kComputer, 3, 1), L2capDisconnect(3),
         std::nullopt, true},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        auto port = OpenInFrameMode();
        port->Write(c.connect);
        // Reading the PIN request first ensures the disconnect reaches the adapter while it waits
        // for the reply, not while it is still paging.
        if (c.pinAsked) {
            const auto request = port->ReadFrame();
            ASSERT_TRUE(request);
            ASSERT_EQ(request->type, TL_EV_PIN_REQUEST);
        }
        port->Write(c.disconnect);
        // Only the RFCOMM cases expect an answer, the disconnected frame naming the device.
        if (c.answer)
            ExpectFrame(*port, c.answer->type, c.answer->payload);
        // The reply to a request no connect waits for any more changes nothing.
        if (c.pinAsked)
            port->Write(PinReply(true, kComputer, "1234"));
        // Neither a connection nor a failure follows for the cancelled connect.
        ExpectNothingBefore(*port);
        // The cancelled connect must leave no connection open.
        EXPECT_EQ(adapter_->OpenTestConnections(), 0u);
        // The pairings must stay unchanged, so the right PIN sent after a cancel does not pair the
        // computer.
        EXPECT_EQ(adapter_->Pairings(), TSimScenario::Default().pairings);
    }
}

// PSM 1 is SDP's, not a pending test connect, so a disconnect naming 1 cancels nothing. The SDP
// connect still answers with 0x0040, and that handle then closes with the usual disconnected
// frame.
TEST_F(SimConnectionTest, L2capDisconnectCancelsNoSdpConnectAndClosesChannelsAsBefore) {
    Start();
    auto port = OpenInFrameMode();
    // 1 is SDP's PSM and no channel: the SDP connect goes on.
    port->Write(L2capConnect(kPhone, 1));
    port->Write(L2capDisconnect(1));
    ExpectFrame(*port, TL_EV_L2CAP_CONNECTED, AddressAnd16(kPhone, 0x0040));
    port->Write(L2capDisconnect(0x0040));
    ExpectFrame(*port, TL_EV_L2CAP_DISCONNECTED, {0x00, 0x40});
}

// failure holds the expected reason byte of the failed frame: 0x05 for a wrong PIN, 0x06 for a
// refused reply, 0x08 when no reply comes before pinTimeout.
struct PinCase {
    const char* name;
    std::optional<bool> given; // no reply at all: nullopt
    std::string pin;
    std::optional<std::uint16_t> failure; // none: connected and paired
};

TEST_F(SimConnectionTest, PinReplyDecidesTheConnectAndTheRightOnePairs) {
    const PinCase cases[] = {
        {"right PIN", true, "1234", std::nullopt},
        {"wrong PIN", true, "4321", 0x05},
        {"right PIN and more", true, "12345", 0x05},
        {"empty PIN", true, "", 0x05},
        {"refused", false, "", 0x06},
        {"no reply", std::nullopt, "", 0x08},
    };
    // Tracing goes to a temporary file named through TESSARLINK_TRACE, and TraceReopen picks up
    // the variable. It spans all cases and is checked once after the loop.
    const std::string tracePath = TempPath("simtrace");
    setenv("TESSARLINK_TRACE", tracePath.c_str(), 1);
    TraceReopen();
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSimScenario scenario = TSimScenario::Default();
        // The short timeout lets the "no reply" case fail quickly with 0x08.
        scenario.pinTimeout = 100ms;
        const std::string logPath = TempPath("simlog");
        scenario.logFile = logPath;
        Start(scenario);
        auto port = OpenInFrameMode();
        port->Write(RfcommConnect(kComputer, 1));
        ExpectFrame(*port, TL_EV_PIN_REQUEST, AddressBytes(kComputer));
        // A reply for another address is no answer to it.
        port->Write(PinReply(true, kPhone, "1234"));
        if (c.given)
            port->Write(PinReply(*c.given, kComputer, c.pin));
        // The expected pairings start as the defaults; a success appends the computer at the end.
        std::vector<BD_ADDR> pairings = TSimScenario::Default().pairings;
        if (c.failure) {
            // On failure the pairings stay as they were, and the next connect asks for the PIN
            // again.
            ExpectFailure(*port, kComputer, *c.failure);
            EXPECT_EQ(adapter_->Pairings(), pairings);
            // Failed: the next try asks again.
            port->Write(RfcommConnect(kComputer, 1));
            ExpectFrame(*port, TL_EV_PIN_REQUEST, AddressBytes(kComputer));
        } else {
            ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kComputer, 1));
            pairings.push_back(kComputer);
            EXPECT_EQ(adapter_->Pairings(), pairings);
            // Paired: the next connection asks no PIN.
            port->Write(Frame(TL_RFCOMM_DISCONNECT));
            ExpectFrame(*port, TL_EV_RFCOMM_DISCONNECTED, AddressBytes(kComputer));
            port->Write(RfcommConnect(kComputer, 1));
            // After the disconnect, the now-paired computer connects without a PIN request and
            // gets the next handle, 2.
            ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kComputer, 2));
        }
        adapter_->Stop();

        // The log file shows the replies with their PIN masked; the log in memory keeps them.
        const std::string log = ReadFile(logPath);
        std::remove(logPath.c_str());
        // Neither the right nor the wrong PIN may appear in the log file as hex ASCII bytes.
        EXPECT_EQ(log.find("31 32 33 34"), std::string::npos) << log;
        EXPECT_EQ(log.find("34 33 32 31"), std::string::npos) << log;
        // The two expected lines differ only in the first byte, the given flag. Everything after
        // the first seven payload bytes is masked as ***.
        if (c.given) {
            const char* line = *c.given ? "-> type 6 len 24: 01 22 4C 0F DC 1B 00 ***\n"
                                        : "-> type 6 len 24: 00 22 4C 0F DC 1B 00 ***\n";
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
        // The in-memory log keeps payloads unmasked. Every case sent the stray phone reply with
        // "1234", so this holds even for the refused and no-reply cases.
        const Bytes pin = ToBytes("1234");
        const auto frames = adapter_->FramesToAdapter();
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&pin](const TSimLogEntry& entry) {
            return entry.type == TL_PIN_REPLY && std::search(entry.payload.begin(), entry.payload.end(),
                                                             pin.begin(), pin.end()) != entry.payload.end();
        }));
    }
    // Unsetting the variable and reopening stops tracing to the file before it is read and
    // removed, so later tests do not write to it.
    unsetenv("TESSARLINK_TRACE");
    TraceReopen();
    const std::string trace = ReadFile(tracePath);
    std::remove(tracePath.c_str());
    EXPECT_NE(trace.find("no PIN request pending"), std::string::npos) << trace;
    // The trace may mention the stray reply but must never show either PIN in plain text.
    for (const char* pin : {"1234", "4321"})
        EXPECT_EQ(trace.find(pin), std::string::npos) << trace;
}

// The phone has no PIN in the scenario, yet the authenticate flag still triggers a request. The
// reply "0000" connects, and the phone is appended as the last pairing.
TEST_F(SimConnectionTest, DeviceWithoutPinTakes0000WhenTheProgramDemandsAuthentication) {
    Start();
    auto port = OpenInFrameMode();
    port->Write(RfcommConnect(kPhone, 6, 1));
    ExpectFrame(*port, TL_EV_PIN_REQUEST, AddressBytes(kPhone));
    port->Write(PinReply(true, kPhone, "0000"));
    ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kPhone, 1));
    EXPECT_EQ(adapter_->Pairings().back(), kPhone);
}

// options are passed to FromArguments; count is the number of pairings expected afterwards.
struct PairedListCase {
    std::vector<std::string> options;
    std::size_t count;
};

// The list as 2020 gets it: the addresses of the 2021 frames up to the 2022.
std::vector<BD_ADDR> ReadPairedList(Port& port) {
    port.Write(Frame(TL_READ_PAIRED_DEVICES));
    std::vector<BD_ADDR> list;
    while (const auto frame = port.ReadFrame()) {
        if (frame->type == TL_EV_PAIRED_LIST_END) {
            EXPECT_TRUE(frame->payload.empty());
            return list;
        }
        EXPECT_EQ(frame->type, TL_EV_PAIRED_DEVICE);
        EXPECT_EQ(frame->payload.size(), 6u);
        // Only six-byte payloads are converted, so a short one is reported without being read past
        // its end.
        if (frame->payload.size() == 6)
            list.push_back(BdAddrFromBytes(frame->payload.data()));
    }
    ADD_FAILURE() << "no end of the paired list";
    return list;
}

TEST_F(SimConnectionTest, PairedListInStoredOrderAndRemoval) {
    // --no-pairings clears the defaults. The default scenario has two pairings, and "--pairings
    // 60" generates sixty after the clear.
    const PairedListCase cases[] = {
        {{"--no-pairings"}, 0},
        {{}, 2},
        {{"--no-pairings", "--pairings", "60"}, 60},
    };
    for (const PairedListCase& c : cases) {
        // The expected count labels each case in failure output.
        SCOPED_TRACE(c.count);
        TSimScenario scenario = TSimScenario::Default();
        std::string error;
        ASSERT_TRUE(TSimScenario::FromArguments(c.options, scenario, error)) << error;
        Start(scenario);
        auto port = OpenInFrameMode();
        const std::vector<BD_ADDR> list = ReadPairedList(*port);
        EXPECT_EQ(list.size(), c.count);
        EXPECT_EQ(list, scenario.pairings);
        EXPECT_EQ(adapter_->Pairings(), scenario.pairings);
        if (c.count == 0)
            continue;

        // Removing one answers nothing; the next list lacks it, the order of the rest kept.
        const BD_ADDR gone = list[c.count / 2];
        port->Write(Frame(TL_REMOVE_PAIRED_DEVICE, AddressBytes(gone)));
        // Removal sends no answer, so the test waits until the adapter has logged the frame before
        // reading Pairings.
        ASSERT_TRUE(adapter_->WaitForFrame(TL_REMOVE_PAIRED_DEVICE, 3s));
        std::vector<BD_ADDR> rest = list;
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c.count / 2));
        EXPECT_EQ(adapter_->Pairings(), rest);
        // Unknown or short: nothing changes.
        port->Write(Frame(TL_REMOVE_PAIRED_DEVICE, AddressBytes(gone)));
        port->Write(Frame(TL_REMOVE_PAIRED_DEVICE, {0x01, 0x02}));
        EXPECT_EQ(ReadPairedList(*port), rest);
    }
}

TEST(SimScenarioTest, PairingAndAuthenticationOptions) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(TSimScenario::FromArguments(
        {"--no-pairings", "--pairing", "00-1A-7D-DA-71-13,00-0a-3a-12-34-56", "--pairings", "3", "--pairing",
         "00-80-37-14-2F-A1", "--pin-timeout", "250", "--pin-always", "--device",
         "00-1A-7D-00-00-01,pin=Gr\\xC3\\xBCn\\x2C1,refuse-connect,name=Eins", "--device",
         "00-1A-7D-00-00-02,refuse-connect=0x139,pin=1234567890123456"},
        scenario, error))
        << error;
    // Text addresses are stored byte-reversed: 00-1A-7D-DA-71-13 becomes 13 71 DA 7D 1A 00.
    // "--pairings 3" adds three generated addresses ending F2 02, with first bytes 0, 1 and 2. All
    // entries stay in argument order.
    const std::vector<BD_ADDR> pairings{
        {0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}, {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0xF2, 0x02}, {0x01, 0x00, 0x00, 0x00, 0xF2, 0x02},
        {0x02, 0x00, 0x00, 0x00, 0xF2, 0x02}, {0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00}};
    EXPECT_EQ(scenario.pairings, pairings);
    EXPECT_EQ(scenario.pinTimeout, 250ms);
    EXPECT_TRUE(scenario.pinAlways);
    // The three default devices are followed by the two added with --device.
    ASSERT_EQ(scenario.devices.size(), 5u);
    // \x escapes in option text are decoded. The \x2C gives the comma inside the PIN without
    // splitting the device option.
    EXPECT_EQ(scenario.devices[3].pin, "Gr\xC3\xBCn,1");
    // refuse-connect without a value sets code 0x0D; a given value such as 0x139 is kept as
    // written.
    EXPECT_EQ(scenario.devices[3].refuseCode, 0x0D);
    EXPECT_EQ(scenario.devices[3].name, "Eins");
    // A sixteen-character PIN is accepted whole.
    EXPECT_EQ(scenario.devices[4].pin, "1234567890123456");
    EXPECT_EQ(scenario.devices[4].refuseCode, 0x139);

    // A thousand generated pairings are all different.
    TSimScenario many = TSimScenario::Default();
    ASSERT_TRUE(TSimScenario::FromArguments({"--no-pairings", "--pairings", "1000"}, many, error)) << error;
    // After sorting, any duplicate pair would sit next to each other, so adjacent_find finding
    // nothing proves all thousand addresses differ.
    std::sort(many.pairings.begin(), many.pairings.end());
    EXPECT_EQ(std::adjacent_find(many.pairings.begin(), many.pairings.end()), many.pairings.end());
    EXPECT_EQ(many.pairings.size(), 1000u);
}

} // namespace
