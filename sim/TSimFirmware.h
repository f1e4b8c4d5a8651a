#ifndef TESSARLINK_SIM_TSIMFIRMWARE_H
#define TESSARLINK_SIM_TSIMFIRMWARE_H

#include "sim/TSimAdapter.h"
#include "sim/TSimLine.h"
#include "sim/TSimSdpServer.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the simulated adapter does with each frame the program sends: the answers, the stored
// configuration blocks and local name, the numbered parameters, inquiries and name requests,
// connections with their PIN requests, the pairings, the identity once a session. It sends through the line
// it runs on (TSimLine) and does no I/O of its own.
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
    // What becomes of a parameter request.
    enum class ParameterOutcome {
        Ignored,  // a type 1 adapter, or no id
        Silent,   // the scenario keeps it unanswered
        Refused,  // status false
        Accepted, // status true; a set is stored
    };

    // Adapter thread.
    void Answer(std::uint16_t type, std::vector<std::uint8_t> payload);
    // The scenario's address in HCI order, as the 2001 payload.
    std::vector<std::uint8_t> LocalAddress() const;
    void Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    ParameterOutcome JudgeParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload,
                                    std::vector<std::uint8_t>& element) const;
    void HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void HandleHci(const std::vector<std::uint8_t>& payload);
    void StartInquiry();
    void AnswerRemoteName(const std::vector<std::uint8_t>& parameters);
    void AnswerReadConfig();
    void SendIdentityOnce();
    void SendConfigBlock();
    // L2CAP channels to the devices and the SDP servers behind PSM 1; the adapter-run search.
    const TSimDevice* DeviceInRange(const BD_ADDR& address) const;
    void ConnectL2cap(const std::vector<std::uint8_t>& payload);
    void L2capData(const std::vector<std::uint8_t>& payload);
    void DisconnectL2cap(const std::vector<std::uint8_t>& payload);
    void ServeSdp(std::uint16_t id, const std::vector<std::uint8_t>& pdu);
    void ServiceSearch(const std::vector<std::uint8_t>& payload);
    // Test connections (RFCOMM, and L2CAP to PSMs other than 1), PIN requests and pairings.
    struct PendingConnect;
    void ConnectRfcomm(const std::vector<std::uint8_t>& payload);
    void DisconnectRfcomm();
    std::uint32_t AddPending(const PendingConnect& connect);
    void Paged(std::uint32_t id);
    void Connected(std::uint32_t id);
    void Failed(std::uint32_t id, std::uint16_t reason);
    void HandlePinReply(const std::vector<std::uint8_t>& payload);
    void PinTimedOut(std::uint32_t id);
    void SendPairedList();
    void RemovePairing(const std::vector<std::uint8_t>& payload);
    bool Paired(const BD_ADDR& address) const;
    void CountOpenTests();

    const TSimScenario& scenario_;
    TSimLine& line_;

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> configBlock_;
    std::vector<std::uint8_t> configBlockExt_;
    std::string localName_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters_;
    std::vector<TSimParameterRequest> parameterRequests_;
    bool sessionClosed_ = false;
    std::vector<BD_ADDR> pairings_; // the adapter keeps them over sessions
    std::size_t openTests_ = 0;

    // The devices in range over the adapter's life: the scenario's, then the flood.
    const std::vector<TSimDevice> devices_;

    // Adapter thread only.
    bool identitySent_ = false;
    bool configBlockDeferred_ = false;
    int inquiryCount_ = 0; // inquiries over the adapter's life, not only this session
    struct Channel {
        const TSimDevice* device = nullptr;
        std::uint16_t psm = 0;
        std::unique_ptr<TSimSdpServer> sdp; // PSM 1 only
        std::uint32_t answers = 0;          // SDP responses sent on the channel
    };
    std::map<std::uint16_t, Channel> channels_;
    std::uint16_t nextChannel_ = 0;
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
    std::map<std::uint32_t, PendingConnect> pending_; // oldest first
    std::uint32_t nextPending_ = 0;
    struct RfcommConnection {
        BD_ADDR address{};
        std::uint16_t handle = 0;
    };
    std::optional<RfcommConnection> rfcomm_;
    std::uint16_t nextRfcommHandle_ = 0;
    // The adapter runs one service search at a time; the next starts after this.
    TSimLine::Clock::time_point searchesBusyUntil_{};
};

#endif
