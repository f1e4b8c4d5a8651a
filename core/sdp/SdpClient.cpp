#include "core/sdp/SdpClient.h"

#include "core/bt/ServiceRecord.h"
#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <utility>

namespace {

// Payload sizes of the connection events.
constexpr std::size_t kAddressChannelSize = 8; // 1001 (address, reason), 1003 (address, channel)
constexpr std::size_t kChannelSize = 2;        // 1002
constexpr std::size_t kDataHeaderSize = 4;     // 1004: channel, then a length that is not read
constexpr std::size_t kPduHeaderSize = 5;      // id, transaction id, parameter length

// Every service runs over L2CAP, so asking for that UUID finds them all.
constexpr std::uint16_t kMaxRecordCount = 64;
// The largest attribute list one response may carry; nothing longer is asked for.
constexpr std::uint16_t kMaxAttributeBytes = 1024;

std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint8_t* Put16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
    return p + 2;
}

std::uint8_t* Put32(std::uint8_t* p, std::uint32_t value) {
    return Put16(Put16(p, static_cast<std::uint16_t>(value >> 16)), static_cast<std::uint16_t>(value));
}

} // namespace

void TSdpClient::Start(const TDeviceInfo& device, TimePoint now) {
    disconnected_ = false;
    remote_ = device.address;
    channel_ = 0;
    state_ = STATE_CONNECTING;
    handleCount_ = 0;
    current_.reset();
    results_.clear();

    frames_.ConnectL2cap(remote_, kSdpPsm, device.pageScanRepetitionMode, device.pageScanMode, 0);
    timeout_ = TTimeout::Connect;
    deadline_ = now + kConnectTimeout;
}

void TSdpClient::OnAdapterEvent(const std::uint8_t* frame, std::size_t size, TimePoint now) {
    if (!frame || size < kFrameHeaderSize)
        return;
    const std::uint16_t type = TlFrameType(frame);
    // The router passes whole frames only; the length field still bounds every read here.
    const std::size_t length = std::min<std::size_t>(TlFrameLength(frame), size - kFrameHeaderSize);
    const std::uint8_t* payload = frame + kFrameHeaderSize;
    switch (type) {
    case TL_EV_L2CAP_FAILED:
        OnConnectFailed(payload, length);
        break;
    case TL_EV_L2CAP_DISCONNECTED:
        OnDisconnected(payload, length);
        break;
    case TL_EV_L2CAP_CONNECTED:
        OnConnected(payload, length, now);
        break;
    case TL_EV_L2CAP_DATA:
        OnData(payload, length);
        break;
    default:
        break; // RFCOMM events belong to the connection test
    }
}

void TSdpClient::Tick(TimePoint now) {
    if (!deadline_ || now < *deadline_)
        return;
    const TTimeout fired = timeout_;
    deadline_.reset();
    timeout_ = TTimeout::None;
    if (fired == TTimeout::Connect) {
        // Nothing to disconnect: no channel was opened.
        if (events_)
            events_->SdpFailed(TSdpFailure::ConnectTimeout, 0);
    } else if (fired == TTimeout::Response) {
        Disconnect();
        state_ = STATE_CLOSING;
        if (events_)
            events_->SdpFailed(TSdpFailure::ResponseTimeout, 0);
    }
}

void TSdpClient::Abort() {
    if (state_ == STATE_IDLE || state_ == STATE_CONNECTING)
        return;
    state_ = STATE_CLOSING;
    Disconnect();
}

// --- Connection events ------------------------------------------------------------------------

void TSdpClient::OnConnectFailed(const std::uint8_t* payload, std::size_t length) {
    // Only the answer to the connect request: a failure later on would leave the open
    // channel without its disconnection.
    if (state_ != STATE_CONNECTING || length < kAddressChannelSize)
        return;
    const BD_ADDR address = BdAddrFromBytes(payload);
    if (CompareBdAddr(&address, &remote_) != 0)
        return;
    disconnected_ = true;
    if (events_)
        events_->SdpFailed(TSdpFailure::ConnectFailed, U16(payload + 6));
}

void TSdpClient::OnConnected(const std::uint8_t* payload, std::size_t length, TimePoint now) {
    // A second confirmation would open a second channel; the first would never be closed.
    if (state_ != STATE_CONNECTING || length < kAddressChannelSize)
        return;
    const BD_ADDR address = BdAddrFromBytes(payload);
    if (CompareBdAddr(&address, &remote_) != 0)
        return;
    // The whole exchange has to end within this time; later responses do not restart it.
    timeout_ = TTimeout::Response;
    deadline_ = now + kResponseTimeout;
    channel_ = U16(payload + 6);
    disconnected_ = false; // a channel that is open now, whatever an earlier attempt said
    SendSearchRequest();
    state_ = STATE_SEARCH_SENT;
    if (events_)
        events_->SdpConnected();
}

void TSdpClient::OnDisconnected(const std::uint8_t* payload, std::size_t length) {
    if (!ChannelTaken() || length < kChannelSize || U16(payload) != channel_)
        return;
    disconnected_ = true;
    if (!events_)
        return;
    if (state_ == STATE_CLOSING)
        events_->SdpChannelClosed();
    else
        events_->SdpFailed(TSdpFailure::Disconnected, 0);
}

void TSdpClient::OnData(const std::uint8_t* payload, std::size_t length) {
    // Once the channel is gone, or its end requested, nothing more is read from it.
    if (!ChannelTaken() || disconnected_ || length < kDataHeaderSize + kPduHeaderSize ||
        U16(payload) != channel_)
        return;
    const std::uint8_t* pdu = payload + kDataHeaderSize;
    const std::uint8_t* end = payload + length;
    const std::uint8_t id = pdu[0];
    if (U16(pdu + 1) != transactionId_) {
        Trace("SDP Response mit ungueltigem TID erhalten");
        return;
    }
    // The parameter length is not trusted: the received bytes bound every read.
    const std::uint8_t* params = pdu + kPduHeaderSize;
    switch (id) {
    case SDP_ERROR_RESPONSE:
        Trace("Erhalte Error Response");
        OnErrorResponse();
        break;
    case SDP_SERVICE_SEARCH_RESPONSE:
        Trace("Erhalte SS Res");
        OnSearchResponse(params, end);
        break;
    case SDP_SERVICE_ATTRIBUTE_RESPONSE:
        Trace("Erhalte SA Res");
        OnAttributeResponse(params, end);
        break;
    case SDP_SERVICE_SEARCH_ATTRIBUTE_RESPONSE:
        Trace("Erhalte SSA Res"); // never asked for
        break;
    default:
        Trace("Erhalte unbekannte PDUID");
        break;
    }
}

// --- Responses --------------------------------------------------------------------------------

void TSdpClient::OnErrorResponse() {
    // The error code says nothing the user could act on.
    Disconnect();
    state_ = STATE_CLOSING;
    if (events_)
        events_->SdpFailed(TSdpFailure::ErrorResponse, 0);
}

void TSdpClient::OnSearchResponse(const std::uint8_t* params, const std::uint8_t* end) {
    // TotalServiceRecordCount, CurrentServiceRecordCount, then the handles. An answer too
    // short for its counts says nothing; the response time-out ends such a query.
    if (state_ != STATE_SEARCH_SENT || end - params < 4)
        return;
    std::uint16_t count = U16(params + 2);
    const std::uint8_t* p = params + 4;
    // No continuation is asked for: 64 handles are as many as the request allowed.
    while (count > 0 && handleCount_ < kMaxHandles && end - p >= 4) {
        handles_[handleCount_++] = U32(p);
        p += 4;
        --count;
    }
    if (handleCount_ > 0) {
        state_ = STATE_ASK_CLASSES;
        AskNextHandle();
        if (events_)
            events_->SdpHandlesReceived(handleCount_);
        return;
    }
    state_ = STATE_CLOSING;
    Disconnect();
    Finish();
}

void TSdpClient::OnAttributeResponse(const std::uint8_t* params, const std::uint8_t* end) {
    if (end - params < 2)
        return;
    const std::uint16_t byteCount = U16(params);
    const std::uint8_t* list = params + 2;
    // A list longer than one response is cut here; its sequence then runs past the cut and
    // nothing of it is parsed.
    const std::uint8_t* listEnd = list + std::min<std::ptrdiff_t>(byteCount, end - list);
    if (current_ && current_->record)
        ParseServiceRecord(*current_->record, list, listEnd);

    switch (state_) {
    case STATE_ASK_CLASSES:
        state_ = STATE_ASK_PROTOCOLS;
        SendAttributeRequest(ATTR_PROTOCOL_DESCRIPTOR_LIST);
        break;
    case STATE_ASK_PROTOCOLS:
        state_ = STATE_ASK_NAME;
        SendAttributeRequest(ATTR_SERVICE_NAME);
        break;
    case STATE_ASK_NAME:
        state_ = STATE_ASK_DESCRIPTION;
        SendAttributeRequest(ATTR_SERVICE_DESCRIPTION);
        break;
    case STATE_ASK_DESCRIPTION:
        state_ = STATE_ASK_PROVIDER;
        SendAttributeRequest(ATTR_PROVIDER_NAME);
        break;
    case STATE_ASK_PROVIDER:
        StoreCurrent();
        break;
    default:
        break;
    }
}

void TSdpClient::StoreCurrent() {
    if (current_) {
        current_->queried = std::chrono::system_clock::now();
        results_.push_back(std::move(current_));
    }
    if (handleCount_ > 0)
        --handleCount_;
    if (handleCount_ > 0) {
        state_ = STATE_ASK_CLASSES;
        AskNextHandle();
        return;
    }
    state_ = STATE_CLOSING;
    Disconnect();
    Finish();
}

void TSdpClient::Finish() {
    TServiceList services = std::move(results_);
    results_.clear();
    const bool none = services.empty();
    // The handlers may run a nested event loop; nothing of this object is touched after them.
    TSdpClientEvents* events = events_;
    if (!events)
        return;
    events->SdpServicesRead(services);
    if (none)
        events->SdpNoServices();
}

// --- Requests ---------------------------------------------------------------------------------

void TSdpClient::AskNextHandle() {
    current_ = std::make_unique<TService>();
    // The entry counts as valid from the start: the host path asks only for what it can read.
    current_->valid = true;
    current_->record = NewServiceRecord();
    current_->record->address = remote_;
    current_->record->handle = handles_[handleCount_ - 1];
    SendAttributeRequest(ATTR_SERVICE_CLASS_ID_LIST);
}

void TSdpClient::SendSearchRequest() {
    std::uint8_t pdu[kPduHeaderSize + 8];
    std::uint8_t* p = pdu;
    *p++ = SDP_SERVICE_SEARCH_REQUEST;
    p = Put16(p, ++transactionId_);
    p = Put16(p, 8);
    // ServiceSearchPattern: a sequence of the one UUID 0x0100 (L2CAP).
    for (const std::uint8_t b : {0x35, 0x03, 0x19, 0x01, 0x00})
        *p++ = b;
    p = Put16(p, kMaxRecordCount);
    *p++ = 0x00; // no continuation state
    SendPdu(pdu, static_cast<std::uint16_t>(p - pdu));
}

void TSdpClient::SendAttributeRequest(std::uint16_t attribute) {
    if (handleCount_ == 0)
        return;
    std::uint8_t pdu[kPduHeaderSize + 12];
    std::uint8_t* p = pdu;
    *p++ = SDP_SERVICE_ATTRIBUTE_REQUEST;
    p = Put16(p, ++transactionId_);
    p = Put16(p, 12);
    // Always the handle at the end of the list: handles are worked through last first.
    p = Put32(p, handles_[handleCount_ - 1]);
    p = Put16(p, kMaxAttributeBytes);
    // AttributeIDList: a sequence of the one 16-bit attribute id.
    for (const std::uint8_t b : {0x35, 0x03, 0x09})
        *p++ = b;
    p = Put16(p, attribute);
    *p++ = 0x00; // no continuation state
    SendPdu(pdu, static_cast<std::uint16_t>(p - pdu));
}

void TSdpClient::SendPdu(const std::uint8_t* pdu, std::uint16_t length) {
    frames_.L2capData(channel_, length, pdu);
}

void TSdpClient::Disconnect() {
    if (disconnected_)
        return;
    disconnected_ = true;
    frames_.DisconnectL2cap(channel_);
}
