#ifndef TESSARLINK_SIM_TSIMCONNECTIONPART_H
#define TESSARLINK_SIM_TSIMCONNECTIONPART_H

#include "sim/TSimAdapter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

struct TSimPartContext;
class TSimInquiryPart;
class TSimL2capPart;

// Connections being made and the RFCOMM connection made: paging the device for an L2CAP or RFCOMM
// connect, the PIN request a connect may raise, the pairings it leaves, disconnects and cancels.
// An L2CAP connect that succeeds opens its channel in TSimL2capPart.
//
// Threads: Pairings and OpenTests may be called from any thread, everything else on the adapter's
// thread.
class TSimConnectionPart {
public:
    // All are used until the part is destroyed.
    TSimConnectionPart(const TSimPartContext& context, const TSimInquiryPart& inquiry, TSimL2capPart& l2cap);
    TSimConnectionPart(const TSimConnectionPart&) = delete;
    TSimConnectionPart& operator=(const TSimConnectionPart&) = delete;

    std::vector<BD_ADDR> Pairings() const;
    // The RFCOMM connection, if one stands.
    std::size_t OpenTests() const;

    void SessionEnded();
    void ConnectL2cap(const std::vector<std::uint8_t>& payload);
    // Cancels the connect to that PSM still being made, or closes the channel.
    void DisconnectL2cap(const std::vector<std::uint8_t>& payload);
    void ConnectRfcomm(const std::vector<std::uint8_t>& payload);
    void DisconnectRfcomm();
    // Judged, a pairing stored, then logged; then the connect goes on.
    void HandlePinReply(const std::vector<std::uint8_t>& payload);
    void SendPairedList();
    void RemovePairing(const std::vector<std::uint8_t>& payload);

private:
    // A connect not answered yet: paging, then perhaps waiting for the PIN reply. Timers find
    // theirs by id, so a cancelled or finished connect is simply gone.
    struct PendingConnect {
        bool rfcomm = false;
        BD_ADDR address{};
        const TSimDevice* device = nullptr; // nullptr: not in range
        std::uint16_t psm = 0;              // L2CAP
        std::uint8_t serverChannel = 0;     // RFCOMM
        bool authenticate = false;          // the request's flag
        bool waitingForPin = false;
    };
    struct RfcommConnection {
        BD_ADDR address{};
        std::uint16_t handle = 0;
    };

    std::uint32_t AddPending(const PendingConnect& connect);
    void Paged(std::uint32_t id);
    void Connected(std::uint32_t id);
    void Failed(std::uint32_t id, std::uint16_t reason);
    void PinTimedOut(std::uint32_t id);
    bool Paired(const BD_ADDR& address) const;
    void CountOpenTests();

    const TSimPartContext& context_;
    const TSimInquiryPart& inquiry_;
    TSimL2capPart& l2cap_;

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    std::vector<BD_ADDR> pairings_; // the adapter keeps them over sessions
    std::size_t openTests_ = 0;

    // Adapter thread only.
    std::map<std::uint32_t, PendingConnect> pending_; // oldest first
    std::uint32_t nextPending_ = 0;
    std::optional<RfcommConnection> rfcomm_;
    std::uint16_t nextRfcommHandle_ = 0;
};

#endif
