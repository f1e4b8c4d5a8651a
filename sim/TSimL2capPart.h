#ifndef TESSARLINK_SIM_TSIML2CAPPART_H
#define TESSARLINK_SIM_TSIML2CAPPART_H

#include "sim/TSimAdapter.h"
#include "sim/TSimLine.h"
#include "sim/TSimSdpServer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct TSimPartContext;
class TSimInquiryPart;

// The PSM of the SDP servers.
constexpr std::uint16_t kSimSdpPsm = 1;
// The adapter's failure code for a device that is not in range (page time-out).
constexpr std::uint16_t kSimPageTimeout = 0x04;

// The open L2CAP channels to the devices and what goes over them: the SDP servers behind PSM 1
// answer, the other services take what they get. Also the service search the adapter runs on
// its own. Connects are made by TSimConnectionPart, which opens the channel here once the device
// took it.
//
// Threads: OpenTests may be called from any thread, everything else on the adapter's thread.
class TSimL2capPart {
public:
    // Both are used until the part is destroyed.
    TSimL2capPart(const TSimPartContext& context, TSimInquiryPart& inquiry);
    TSimL2capPart(const TSimL2capPart&) = delete;
    TSimL2capPart& operator=(const TSimL2capPart&) = delete;

    // Open channels other than to an SDP server.
    std::size_t OpenTests() const;

    void SessionEnded();
    // A channel to the device and PSM; its handle, the next one not in use.
    std::uint16_t Open(const TSimDevice& device, std::uint16_t psm);
    void Data(const std::vector<std::uint8_t>& payload);
    // The program closes the channel: the adapter confirms, or traces that it was not open.
    void Close(std::uint16_t id);
    void ServiceSearch(const std::vector<std::uint8_t>& payload);

private:
    void ServeSdp(std::uint16_t id, const std::vector<std::uint8_t>& pdu);
    void CountOpenTests();

    const TSimPartContext& context_;
    TSimInquiryPart& inquiry_;

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    std::size_t openTests_ = 0;

    // Adapter thread only.
    struct Channel {
        const TSimDevice* device = nullptr;
        std::uint16_t psm = 0;
        std::unique_ptr<TSimSdpServer> sdp; // PSM 1 only
        std::uint32_t answers = 0;          // SDP responses sent on the channel
    };
    std::map<std::uint16_t, Channel> channels_;
    std::uint16_t nextChannel_ = 0;
    // The adapter runs one service search at a time; the next starts after this.
    TSimLine::Clock::time_point searchesBusyUntil_{};
};

#endif
