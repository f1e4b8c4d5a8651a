// What the end of a configuration session does to the adapter's test connections: each kind
// lives with its own part of the firmware, and every one of them must let go.
#include "tests/support/SimTestSupport.h"

#include <algorithm>

namespace simtest {
namespace {

using namespace std::chrono_literals;

const BD_ADDR kPhone = TSimScenario::Default().devices[0].address;
const BD_ADDR kPrinter = TSimScenario::Default().devices[1].address;
const BD_ADDR kComputer = TSimScenario::Default().devices[2].address; // PIN 1234
const BD_ADDR kStranger{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

Bytes AddressAnd16(const BD_ADDR& address, std::uint16_t value) {
    Bytes bytes(address.begin(), address.end());
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// The tails of types 12 and 1: 0, page scan modes, 0, 1, the authentication flag.
Bytes ConnectTail(std::uint8_t authenticate) {
    return {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, authenticate};
}

Bytes RfcommConnect(const BD_ADDR& address, std::uint8_t channel) {
    Bytes payload{0x00, 0x03, channel};
    payload.insert(payload.end(), address.begin(), address.end());
    const Bytes tail = ConnectTail(0);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return Frame(TL_RFCOMM_CONNECT, payload);
}

Bytes L2capConnect(const BD_ADDR& address, std::uint16_t psm, std::uint8_t authenticate = 0) {
    Bytes payload{static_cast<std::uint8_t>(psm >> 8), static_cast<std::uint8_t>(psm)};
    payload.insert(payload.end(), address.begin(), address.end());
    const Bytes tail = ConnectTail(authenticate);
    payload.insert(payload.end(), tail.begin(), tail.end());
    return Frame(TL_L2CAP_CONNECT, payload);
}

void ExpectFrame(Port& port, std::uint16_t type, const Bytes& payload) {
    const auto frame = port.ReadFrame();
    ASSERT_TRUE(frame) << "waiting for type " << type;
    EXPECT_EQ(frame->type, type);
    EXPECT_EQ(frame->payload, payload);
}

class SimSessionEndTest : public SimAdapterTest {};

TEST_F(SimSessionEndTest, ClosesEveryTestConnectionAndForgetsConnectsUnderWay) {
    Start();
    auto port = OpenInFrameMode();
    port->Write(RfcommConnect(kPhone, 6));
    ExpectFrame(*port, TL_EV_RFCOMM_CONNECTED, AddressAnd16(kPhone, 1));
    port->Write(L2capConnect(kPrinter, 0x1001));
    ExpectFrame(*port, TL_EV_L2CAP_CONNECTED, AddressAnd16(kPrinter, 0x0040));
    port->Write(L2capConnect(kPrinter, 1));
    ExpectFrame(*port, TL_EV_L2CAP_CONNECTED, AddressAnd16(kPrinter, 0x0041));
    // Under way: waiting for the PIN.
    port->Write(L2capConnect(kComputer, 1, 1));
    ExpectFrame(*port, TL_EV_PIN_REQUEST, Bytes(kComputer.begin(), kComputer.end()));
    EXPECT_EQ(adapter_->OpenTestConnections(), 2u);

    port->Write(Frame(TL_CLOSE_CONFIG_SESSION));
    ASSERT_TRUE(adapter_->WaitForFrame(TL_CLOSE_CONFIG_SESSION, 3s));
    EXPECT_EQ(adapter_->OpenTestConnections(), 0u);

    port->Write(ToBytes(kSimHandshakeRequest));
    ASSERT_TRUE(port->ReadCount(kSimHandshakeLength));
    port->Take(kSimHandshakeLength);
    // The right PIN for the old request pairs nothing and connects nothing; the SDP channel is
    // gone, and the RFCOMM connection with it: a new one is not refused as a second.
    Bytes pinReply{0x01};
    pinReply.insert(pinReply.end(), kComputer.begin(), kComputer.end());
    pinReply.insert(pinReply.end(), {'1', '2', '3', '4'});
    pinReply.resize(24, 0);
    port->Write(Frame(TL_PIN_REPLY, pinReply));
    port->Write(Frame(TL_L2CAP_DATA, {0x00, 0x41, 0x00, 0x05, 0x02, 0x00, 0x01, 0x00, 0x00}));
    port->Write(RfcommConnect(kPrinter, 1));
    const auto connected = port->ReadFrame();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->type, TL_EV_RFCOMM_CONNECTED);
    ASSERT_GE(connected->payload.size(), kPrinter.size());
    EXPECT_TRUE(std::equal(kPrinter.begin(), kPrinter.end(), connected->payload.begin()));
    // Nothing else came: the answer to a connect sent now is the next frame.
    port->Write(L2capConnect(kStranger, 0x1001));
    ExpectFrame(*port, TL_EV_L2CAP_FAILED, AddressAnd16(kStranger, 0x04));
    const auto pairings = adapter_->Pairings();
    EXPECT_EQ(std::count(pairings.begin(), pairings.end(), kComputer), 0);
    EXPECT_EQ(adapter_->OpenTestConnections(), 1u);
}

} // namespace
} // namespace simtest
