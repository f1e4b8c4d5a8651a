#ifndef TESSARLINK_SIM_TSIMFIRMWARE_H
#define TESSARLINK_SIM_TSIMFIRMWARE_H

#include "sim/TSimAdapter.h"
#include "sim/TSimConfigPart.h"
#include "sim/TSimConnectionPart.h"
#include "sim/TSimInquiryPart.h"
#include "sim/TSimL2capPart.h"
#include "sim/TSimLine.h"
#include "sim/TSimPartContext.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the simulated adapter does with each frame the program sends. The firmware routes each
// frame to the part that serves its subject: configuration and the session (TSimConfigPart),
// inquiries and names (TSimInquiryPart), L2CAP channels, SDP and the adapter's own search
// (TSimL2capPart), connects, PIN requests and pairings (TSimConnectionPart). It sends through the
// line it runs on (TSimLine) and does no I/O of its own.
//
// Threads: the TSimLineClient calls come on the adapter's thread; the accessors may be called
// from any thread.
class TSimFirmware final : public TSimLineClient {
public:
    // Both are used until the firmware is destroyed; the line need not be constructed yet.
    TSimFirmware(const TSimScenario& scenario, TSimLine& line);
    TSimFirmware(const TSimFirmware&) = delete;
    TSimFirmware& operator=(const TSimFirmware&) = delete;

    void FrameReceived(std::uint16_t type, const std::vector<std::uint8_t>& payload) override;
    void SessionStarted() override;
    void SessionEnded() override;

    // What the adapter holds, as TSimAdapter reports it.
    std::vector<std::uint8_t> ConfigBlock() const;
    std::vector<std::uint8_t> ConfigBlockExt() const;
    std::string LocalName() const;
    bool SessionClosed() const;
    std::optional<std::vector<std::uint8_t>> ParameterValue(std::uint16_t id) const;
    std::map<std::uint16_t, std::vector<std::uint8_t>> Parameters() const;
    std::vector<TSimParameterRequest> ParameterRequests() const;
    std::vector<BD_ADDR> Pairings() const;
    std::size_t OpenTestConnections() const;

private:
    // Adapter thread: what the frame changes, then the answer.
    void Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void HandleHci(const std::vector<std::uint8_t>& payload);

    const TSimPartContext context_;
    TSimConfigPart config_;
    TSimInquiryPart inquiry_;
    TSimL2capPart l2cap_;
    TSimConnectionPart connection_;
};

#endif
