/*
 * Runs one test connection through the adapter and reads the adapter's connection events for it.
 * SetTarget or ClearTarget fixes the target and first closes any RFCOMM connection still held.
 * Start then sends an RFCOMM or L2CAP connect request through the frame writer. OnAdapterEvent
 * keeps only events whose address is the target's, and disconnects a connected L2CAP channel at
 * once. An RFCOMM connection is flagged by HoldRfcomm until CloseRfcomm, Cancel or a new target
 * closes it.
 */
#include "core/devices/ConnectionTest.h"

#include "core/wire/TlFrames.h"

#include <algorithm>

namespace {

constexpr std::size_t kAddressSize = 6;
// The L2CAP connected and failed payloads hold the address followed by a two-byte value: the
// channel, or the error code.
constexpr std::size_t kAddressValueSize = kAddressSize + 2;

// Big-endian: the bytes 0x12, 0x34 give 0x1234.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

bool IsHcrpClass(const Uuid128& uuid) {
    return IsUuid16(uuid, 0x1125) || IsUuid16(uuid, 0x1126) || IsUuid16(uuid, 0x1127);
}

} // namespace

void TConnectionTest::SetTarget(const ConnectionTarget& target) {
    CloseStandingRfcomm();
    target_ = target;
    // Only bit 0 of the security flags counts; the other bits are ignored.
    authentication_ = (target.securityFlags & kEnforceAuthentication) != 0;
    hasTarget_ = true;
}

void TConnectionTest::ClearTarget() {
    CloseStandingRfcomm();
    target_ = ConnectionTarget{};
    authentication_ = false;
    hasTarget_ = false;
}

std::uint16_t TConnectionTest::ConnectPsm() const {
    return IsHcrpClass(target_.classUuid) ? target_.secondPsm : target_.psm;
}

void TConnectionTest::Start() {
    if (!hasTarget_)
        return;
    const std::uint8_t authentication = authentication_ ? 1 : 0;
    if (IsRfcomm())
        frames_.ConnectRfcomm(target_.address, target_.scn, target_.pageScanRepetitionMode,
                              target_.pageScanMode, authentication);
    else
        frames_.ConnectL2cap(target_.address, ConnectPsm(), target_.pageScanRepetitionMode,
                             target_.pageScanMode, authentication);
}

bool TConnectionTest::AddressIsTarget(const std::uint8_t* payload, std::size_t length) const {
    if (length < kAddressSize)
        return false;
    const BD_ADDR address = BdAddrFromBytes(payload);
    return CompareBdAddr(&address, &target_.address) == 0;
}

TTestOutcome TConnectionTest::OnAdapterEvent(const std::uint8_t* frame, std::size_t size) {
    if (!hasTarget_ || !frame || size < kFrameHeaderSize)
        return {};
    // The header's length is capped by the bytes actually received, so a frame that claims more
    // than it holds is read only to its end.
    const std::size_t length = std::min<std::size_t>(TlFrameLength(frame), size - kFrameHeaderSize);
    const std::uint8_t* payload = frame + kFrameHeaderSize;
    switch (TlFrameType(frame)) {
    case TL_EV_L2CAP_CONNECTED:
        // A confirmation without its channel cannot be closed: it is not taken as success.
        if (length < kAddressValueSize || !AddressIsTarget(payload, length))
            return {};
        frames_.DisconnectL2cap(U16(payload + kAddressSize));
        return {TTestEvent::L2capConnected, 0};
    case TL_EV_RFCOMM_CONNECTED:
        // The RFCOMM confirmation needs only the six address bytes; no channel follows.
        if (!AddressIsTarget(payload, length))
            return {};
        return {TTestEvent::RfcommConnected, 0};
    case TL_EV_L2CAP_FAILED:
        if (length < kAddressValueSize || !AddressIsTarget(payload, length))
            return {};
        return {TTestEvent::Failed, U16(payload + kAddressSize)};
    case TL_EV_L2CAP_DISCONNECTED:
    // Not matched against the target: any connection the adapter reports closed yields
    // Disconnected.
    case TL_EV_RFCOMM_DISCONNECTED:
        return {TTestEvent::Disconnected, 0};
    default:
        return {};
    }
}

std::uint32_t TConnectionTest::HoldRfcomm() {
    rfcommStands_ = true;
    return target_.delay;
}

void TConnectionTest::CloseRfcomm() {
    rfcommStands_ = false;
    frames_.DisconnectRfcomm();
}

void TConnectionTest::CloseStandingRfcomm() {
    if (rfcommStands_)
        CloseRfcomm();
}

void TConnectionTest::Cancel() {
    if (IsRfcomm())
        CloseRfcomm();
    else
        frames_.DisconnectL2cap(ConnectPsm());
}
