#include "core/wire/TlDecode.h"

#include "core/common/TextConversion.h"
#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"

#include <cstring>

namespace {

constexpr std::size_t kRecordTextCapacity = 766;
constexpr std::size_t kLocalNameCapacity = 250;
constexpr std::size_t kModuleVersionMax = 255;

// HCI event codes and the layout of Command Complete.
constexpr std::uint8_t kHciInquiryComplete = 0x01;
constexpr std::uint8_t kHciInquiryResult = 0x02;
constexpr std::uint8_t kHciRemoteNameComplete = 0x07;
constexpr std::uint8_t kHciCommandComplete = 0x0E;
constexpr std::size_t kCommandCompleteHeader = 6; // code, length, packets, opcode (2), status

// A text field: up to its first zero or the end of what is there, never beyond.
std::string TextUpToZero(const std::uint8_t* p, std::size_t length) {
    const void* zero = std::memchr(p, 0, length);
    const std::size_t n =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : length;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// One inquiry response (kInquiryResultSize bytes). The Class of Device is least significant
// byte first in both forms; the clock offset follows the byte order of its carrier.
TInquiryResult ReadInquiryResult(const std::uint8_t* p, bool hciOrder) {
    TInquiryResult r;
    r.address = BdAddrFromBytes(p);
    r.pageScanRepetitionMode = p[6];
    r.pageScanPeriodMode = p[7];
    r.pageScanMode = p[8];
    r.classOfDevice = static_cast<std::uint32_t>(p[9]) | static_cast<std::uint32_t>(p[10]) << 8 |
                      static_cast<std::uint32_t>(p[11]) << 16;
    r.clockOffset = hciOrder ? static_cast<std::uint16_t>(p[12] | p[13] << 8)
                             : static_cast<std::uint16_t>(p[12] << 8 | p[13]);
    return r;
}

void ConvertText(std::optional<std::string>& text) {
    if (!text)
        return;
    char local[kRecordTextCapacity];
    UTF8ToLocal(text->c_str(), local, sizeof local);
    *text = local;
}

// The record model keeps its texts in UTF-8 as received; the windows want the local set.
void ConvertRecordTexts(ServiceRecord& record) {
    ConvertText(record.name);
    ConvertText(record.description);
    ConvertText(record.provider);
}

// A name answer without room for an address counts as failed, so that the name sequence
// goes on; a status of 0 would claim success and is replaced by 1.
void FailedNameAnswer(std::uint8_t status, TDispatchHandlers& handlers) {
    handlers.OnRemoteName(status != 0 ? status : 1, nullptr, std::string());
}

void OnCommandComplete(const std::uint8_t* event, std::size_t length, TDispatchHandlers& handlers) {
    if (length < kCommandCompleteHeader)
        return;
    const std::uint16_t opcode = static_cast<std::uint16_t>(event[3] | event[4] << 8);
    if (event[5] != 0)
        return;
    const std::uint8_t* parameters = event + kCommandCompleteHeader;
    const std::size_t count = length - kCommandCompleteHeader;
    switch (opcode) {
    case HCI_READ_BD_ADDR:
        if (count >= 6)
            handlers.OnLocalBdAddr(BdAddrFromBytes(parameters));
        break;
    case HCI_VENDOR_VERSION: {
        // The limit counts the kept characters: line breaks do not use up the field.
        std::string text;
        for (std::size_t i = 0; i < count && parameters[i] != 0 && text.size() < kModuleVersionMax; ++i)
            if (parameters[i] != '\r' && parameters[i] != '\n')
                text += static_cast<char>(parameters[i]);
        handlers.OnModuleVersion(text);
        break;
    }
    case HCI_READ_LOCAL_NAME: {
        const std::string utf8 = TextUpToZero(parameters, count);
        char local[kLocalNameCapacity];
        UTF8ToLocal(utf8.c_str(), local, sizeof local);
        handlers.OnLocalName(local);
        break;
    }
    default:
        break;
    }
}

} // namespace

void TlDecodeHciEvent(const std::uint8_t* event, std::size_t length, TDispatchHandlers& handlers) {
    // The event's own parameter length (byte 1) is not trusted: the frame is the bound.
    if (!event || length == 0)
        return;
    switch (event[0]) {
    case kHciInquiryComplete:
        handlers.OnInquiryComplete(length > 2 ? event[2] : 0);
        break;
    case kHciInquiryResult: {
        if (length < 3)
            return;
        // Only the entries that arrived whole.
        const std::size_t complete = (length - 3) / kInquiryResultSize;
        const std::size_t n = event[2] < complete ? event[2] : complete;
        for (std::size_t i = 0; i < n; ++i)
            handlers.OnInquiryResult(ReadInquiryResult(event + 3 + i * kInquiryResultSize, true));
        break;
    }
    case kHciRemoteNameComplete: {
        // Address and at least part of the name (N >= 11); anything shorter is a failed answer.
        if (length >= 11) {
            const BD_ADDR address = BdAddrFromBytes(event + 3);
            handlers.OnRemoteName(event[2], &address, TextUpToZero(event + 9, length - 9));
        } else {
            handlers.OnRemoteName(1, nullptr, std::string()); // failed, whatever it says
        }
        handlers.NextNameRequest();
        break;
    }
    case kHciCommandComplete:
        OnCommandComplete(event, length, handlers);
        break;
    default:
        break;
    }
}

void TFrameRouter::Route(const std::uint8_t* frame, std::size_t size, TDispatchHandlers& handlers) {
    if (!frame || size < kFrameHeaderSize)
        return;
    const std::uint16_t type = TlFrameType(frame);
    const std::size_t n = TlFrameLength(frame);
    if (n != size - kFrameHeaderSize) {
        Trace("TlRouteFrame: type %u says %zu payload bytes, %zu arrived\n", type, n,
              size - kFrameHeaderSize);
        return;
    }
    const std::uint8_t* payload = frame + kFrameHeaderSize;

    switch (type) {
    case TL_EV_L2CAP_FAILED:
    case TL_EV_L2CAP_DISCONNECTED:
    case TL_EV_L2CAP_CONNECTED:
    case TL_EV_L2CAP_DATA:
    case TL_EV_RFCOMM_CONNECTED:
    case TL_EV_RFCOMM_DISCONNECTED:
        handlers.OnAdapterEvent(frame, size);
        break;
    case TL_EV_HCI_EVENT:
        TlDecodeHciEvent(payload, n, handlers);
        break;
    case TL_EV_PIN_REQUEST:
        if (n >= 6)
            handlers.OnPinRequest(payload, n);
        break;
    case TL_EV_SERVICE_COMPLETE:
        DebugOutput("SDP Service Completed");
        [[fallthrough]];
    case TL_EV_SERVICE_RESPONSE:
        handlers.OnServiceSearchResponse(frame, size);
        break;
    case TL_EV_SEARCH_MODE:
        if (n == 1) {
            searchByAdapter_ = payload[0] != 0;
            handlers.OnSearchModeChanged(searchByAdapter_);
        }
        break;
    case TL_EV_CONFIG_BLOCK:
        handlers.OnConfigBlock(payload, n);
        frames_.ReadConfigExt();
        break;
    case TL_EV_IDENTITY:
        handlers.OnIdentity(TextUpToZero(payload, n));
        break;
    case TL_EV_CONFIG_BLOCK_EXT:
        handlers.OnConfigBlockExt(payload, n);
        break;
    case TL_EV_LOCAL_BD_ADDR:
        if (n >= 6)
            handlers.OnLocalBdAddr(BdAddrFromBytes(payload));
        break;
    case TL_EV_INQUIRY_RESULT:
        if (n >= kInquiryResultSize) {
            DebugOutput("Inquiry Result");
            const TInquiryResult result = ReadInquiryResult(payload, false);
            lastInquiryAddress_ = result.address;
            handlers.OnInquiryResult(result);
        }
        break;
    case TL_EV_INQUIRY_COMPLETE: {
        const std::uint8_t status = n > 0 ? payload[0] : 0;
        Trace("Inquiry Complete %d\n", status);
        handlers.OnInquiryComplete(status);
        break;
    }
    case TL_EV_INQUIRY_NAME: {
        // Copied: a handler that pumps the message queue may see the next 2002 meanwhile.
        const BD_ADDR address = lastInquiryAddress_;
        handlers.OnRemoteName(0, &address, TextUpToZero(payload, n));
        break;
    }
    case TL_EV_SERVICE_RECORD:
        if (n >= 6) {
            auto record = NewServiceRecord();
            ResetServiceRecord(*record);
            const BD_ADDR address = BdAddrFromBytes(payload);
            CopyBdAddr(&record->address, &address);
            ParseAttributeList(*record, payload + 6, payload + n);
            ConvertRecordTexts(*record);
            handlers.OnServiceRecord(*record);
        }
        break;
    case TL_EV_REMOTE_NAME:
        if (n >= 8) {
            const BD_ADDR address = BdAddrFromBytes(payload + 1);
            handlers.OnRemoteName(payload[0], &address, TextUpToZero(payload + 7, n - 7));
        } else {
            FailedNameAnswer(n > 0 ? payload[0] : 0, handlers);
        }
        handlers.NextNameRequest();
        break;
    case TL_EV_RECORD_START:
        if (n >= 6) {
            // A record still open is given up: its 2012 never came.
            currentRecord_ = NewServiceRecord();
            Trace("ServiceAttributeStart");
            ResetServiceRecord(*currentRecord_);
            const BD_ADDR address = BdAddrFromBytes(payload);
            CopyBdAddr(&currentRecord_->address, &address);
        }
        break;
    case TL_EV_RECORD_DATA:
        Trace("ServiceAttribute");
        if (!currentRecord_) {
            Trace("ServiceAtribute == NULL!!!");
            break;
        }
        ParseAttributeList(*currentRecord_, payload, payload + n);
        break;
    case TL_EV_RECORD_COMPLETE: {
        Trace("ServiceAttributeComeplete");
        if (!currentRecord_) {
            Trace("ServiceAtribute == NULL!!!");
            break;
        }
        // Taken out before the handler runs: it may pump the queue and meet the next 2010.
        std::unique_ptr<ServiceRecord> record = std::move(currentRecord_);
        ConvertRecordTexts(*record);
        handlers.OnServiceRecord(*record);
        break;
    }
    case TL_EV_PAIRED_DEVICE:
        if (n >= 6)
            handlers.OnPairedDevice(BdAddrFromBytes(payload));
        break;
    case TL_EV_PAIRED_LIST_END:
        handlers.OnPairedListEnd();
        break;
    case TL_EV_PARAMETER_SET_CONFIRM:
        handlers.OnParameterSetConfirm(payload, n);
        break;
    case TL_EV_PARAMETER_ANSWER:
        handlers.OnParameterAnswer(payload, n);
        break;
    default:
        // 1502, 2007-2009 and anything unknown.
        break;
    }
}
