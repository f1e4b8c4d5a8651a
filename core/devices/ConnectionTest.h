#ifndef TESSARLINK_CORE_DEVICES_CONNECTIONTEST_H
#define TESSARLINK_CORE_DEVICES_CONNECTIONTEST_H

#include "core/bt/BdAddr.h"
#include "core/bt/ServiceRecord.h"
#include "core/bt/Uuid.h"
#include "core/wire/TlFrames.h"

#include <cstddef>
#include <cstdint>

// What a connection test connects to. The caller starts from a zero-filled record and fills
// what it knows; a test from the service installation fills address, PSM, channel and the
// authentication bit only.
struct ConnectionTarget {
    std::uint16_t psm = 0;       // 3: RFCOMM
    std::uint16_t secondPsm = 0; // the data PSM of a printer (HCRP) service
    std::uint8_t scn = 0;        // RFCOMM server channel
    Uuid128 classUuid{};
    BD_ADDR address{};
    std::uint8_t pageScanRepetitionMode = 0;
    std::uint8_t pageScanMode = 0;
    std::uint32_t securityFlags = 0; // bit 0: enforce authentication
    std::uint32_t delay = 0;         // ms an RFCOMM connection stands before it is closed
};

constexpr std::uint32_t kEnforceAuthentication = 1;

// What one adapter event meant for the test.
enum class TTestEvent {
    None,            // not the test's, or no test
    L2capConnected,  // the channel stands and its disconnection has been sent
    RfcommConnected, // the connection stands; HoldRfcomm, then CloseRfcomm after the delay
    Failed,          // the connect failed; reason is its error code
    Disconnected,    // the adapter reports a connection closed
};

struct TTestOutcome {
    TTestEvent event = TTestEvent::None;
    std::uint16_t reason = 0;
};

// One test connection through the adapter to a remote service: RFCOMM for PSM 3, L2CAP
// otherwise (a printer's second PSM for the HCRP service classes), closed again as soon as it
// stands. Core code: requests go out through the frame writer it is given, the caller hands in the adapter's
// connection events and shows the outcome. GUI thread only.
class TConnectionTest {
public:
    explicit TConnectionTest(TFrameWriter& frames) : frames_(frames) {}

    // Both close an RFCOMM connection that still stands first: a new target or none leaves no
    // channel open behind it.
    void SetTarget(const ConnectionTarget& target);
    void ClearTarget();
    bool HasTarget() const { return hasTarget_; }
    const ConnectionTarget& Target() const { return target_; }
    // Bit 0 of the security flags.
    bool Authentication() const { return authentication_; }

    // The PSM the test connects to: the second PSM for the HCRP classes, else the PSM.
    std::uint16_t ConnectPsm() const;
    bool IsRfcomm() const { return target_.psm == kRfcommPsm; }

    // Sends the connect request. Nothing without a target.
    void Start();
    // One connection event (1001-1004, 1016, 1017; the whole frame, size bytes). Every read is
    // bounded by the frame. A connected L2CAP channel is disconnected here at once.
    TTestOutcome OnAdapterEvent(const std::uint8_t* frame, std::size_t size);
    // The caller took RfcommConnected: the connection stands until CloseRfcomm, Cancel or
    // ClearTarget. Returns the target's delay in ms, for which it stands before it is closed
    // (0: close it at once).
    std::uint32_t HoldRfcomm();
    // True from HoldRfcomm until the connection has been closed. A disconnection the adapter
    // reports meanwhile changes nothing: it need not be this connection's.
    bool RfcommStands() const { return rfcommStands_; }
    // After RfcommConnected and the target's delay.
    void CloseRfcomm();
    // The user gives up, whether or not a test runs: the RFCOMM disconnect, or an L2CAP
    // disconnect naming the PSM connected to, since a pending connection has no channel yet.
    // The RFCOMM disconnect also closes a connection that stands: it is not sent again.
    void Cancel();

private:
    TFrameWriter& frames_;

    bool AddressIsTarget(const std::uint8_t* payload, std::size_t length) const;
    void CloseStandingRfcomm();

    ConnectionTarget target_{};
    bool hasTarget_ = false;
    bool authentication_ = false;
    bool rfcommStands_ = false;
};

#endif
