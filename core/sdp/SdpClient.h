#ifndef TESSARLINK_CORE_SDP_SDPCLIENT_H
#define TESSARLINK_CORE_SDP_SDPCLIENT_H

#include "core/bt/BdAddr.h"
#include "core/bt/SdpPdu.h"
#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// The program as SDP client of a remote device, run over an L2CAP channel that the adapter
// opens (PSM 1). One query at a time: connect, one ServiceSearchRequest for everything that
// runs over L2CAP, then five ServiceAttributeRequests per record handle (class list, protocol
// list, name, description, provider), the last received handle first, then disconnect.
//
// Pure core code without threads or sleeps: the caller hands in the adapter's connection
// events and the time (Tick), and a window shows what the client reports. Requests go out
// through WriteFrame. GUI thread only (or one thread).

// Why a query ended before its end.
enum class TSdpFailure {
    ConnectFailed,   // 1001; the reason is an HCI error code
    ConnectTimeout,  // no connection 35 s after the start
    ResponseTimeout, // the exchange had not ended 20 s after the connection
    ErrorResponse,   // the remote SDP server answered with an ErrorResponse
    Disconnected,    // the channel went away in the middle of the exchange
};

// What the client reports while a query runs. Every call comes after the client's state
// changed; a handler may call back into the client.
class TSdpClientEvents {
public:
    // The channel is open and the service search has been sent.
    virtual void SdpConnected() {}
    // The search answer held record handles; their details are being asked.
    virtual void SdpHandlesReceived(std::size_t /*count*/) {}
    // The query is complete and the channel's disconnection requested: the services read, in
    // the order they were read. The handler takes what it wants; the rest is freed.
    virtual void SdpServicesRead(TServiceList& /*services*/) {}
    // After SdpServicesRead when the device offers no service at all.
    virtual void SdpNoServices() {}
    // The query failed; reason is the HCI error code of a failed connection, else 0.
    virtual void SdpFailed(TSdpFailure /*failure*/, std::uint16_t /*reason*/) {}
    // The adapter confirmed the disconnection that the client requested.
    virtual void SdpChannelClosed() {}

protected:
    ~TSdpClientEvents() = default;
};

class TSdpClient {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    static constexpr std::uint16_t kSdpPsm = 1;
    static constexpr std::size_t kMaxHandles = 64;
    static constexpr std::chrono::milliseconds kConnectTimeout{35000};
    static constexpr std::chrono::milliseconds kResponseTimeout{20000};

    // The query's progress. The numbers are the ones trace readers know.
    enum TState : std::uint8_t {
        STATE_IDLE = 0,            // never started
        STATE_SEARCH_SENT = 1,     // ServiceSearchRequest sent
        STATE_ASK_PROTOCOLS = 2,   // asking ProtocolDescriptorList
        STATE_ASK_CLASSES = 3,     // asking ServiceClassIDList
        STATE_ASK_NAME = 4,        // asking ServiceName
        STATE_ASK_DESCRIPTION = 5, // asking ServiceDescription
        STATE_ASK_PROVIDER = 6,    // asking ProviderName
        STATE_CLOSING = 7,         // disconnection requested or done
        STATE_CONNECTING = 8,      // connect request sent
    };

    explicit TSdpClient(TFrameWriter& frames, TSdpClientEvents* events = nullptr)
        : frames_(frames), events_(events) {}
    TSdpClient(const TSdpClient&) = delete;
    TSdpClient& operator=(const TSdpClient&) = delete;

    void SetEvents(TSdpClientEvents* events) { events_ = events; }

    // Begins a query of device: forgets the last query's handles and results and sends the
    // L2CAP connect request. The connect time-out runs from now.
    void Start(const TDeviceInfo& device, TimePoint now);

    // One adapter connection event (1001-1004, 1016, 1017; header included, size bytes in
    // all). Events of another device, channel or transaction are dropped.
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size, TimePoint now);

    // Fires the time-out that is due at now, if any.
    void Tick(TimePoint now);
    // When the next time-out is due; none while no time-out runs.
    std::optional<TimePoint> Deadline() const { return deadline_; }
    // No time-out runs any more (the window closes).
    void StopTimeout() { deadline_.reset(); }

    // The user ends the query: once connected, the channel is closed (once).
    void Abort();

    TState State() const { return state_; }
    std::uint16_t Channel() const { return channel_; }
    // The last transaction id sent; the first request of a client carries 1.
    std::uint16_t TransactionId() const { return transactionId_; }
    std::size_t HandleCount() const { return handleCount_; }
    bool Disconnected() const { return disconnected_; }
    const BD_ADDR& RemoteAddress() const { return remote_; }
    // Services read completely so far in this query.
    std::size_t ResultCount() const { return results_.size(); }

private:
    enum class TTimeout { None, Connect, Response };

    TFrameWriter& frames_;

    void OnConnectFailed(const std::uint8_t* payload, std::size_t length);
    void OnConnected(const std::uint8_t* payload, std::size_t length, TimePoint now);
    void OnDisconnected(const std::uint8_t* payload, std::size_t length);
    void OnData(const std::uint8_t* payload, std::size_t length);

    void OnErrorResponse();
    void OnSearchResponse(const std::uint8_t* params, const std::uint8_t* end);
    void OnAttributeResponse(const std::uint8_t* params, const std::uint8_t* end);

    void SendSearchRequest();
    void SendAttributeRequest(std::uint16_t attribute);
    void SendPdu(const std::uint8_t* pdu, std::uint16_t length);
    // A fresh current entry for the handle at the end of the list, and its first request.
    void AskNextHandle();
    void StoreCurrent();
    void Finish();
    void Disconnect();
    bool ChannelTaken() const { return state_ != STATE_IDLE && state_ != STATE_CONNECTING; }

    TSdpClientEvents* events_;

    BD_ADDR remote_{};
    std::uint16_t channel_ = 0;
    std::uint16_t transactionId_ = 0;
    TState state_ = STATE_IDLE;
    bool disconnected_ = false;

    std::array<std::uint32_t, kMaxHandles> handles_{};
    std::size_t handleCount_ = 0;
    std::unique_ptr<TService> current_;
    TServiceList results_;

    TTimeout timeout_ = TTimeout::None;
    std::optional<TimePoint> deadline_;
};

#endif
