#ifndef TESSARLINK_CORE_WIRE_TLDECODE_H
#define TESSARLINK_CORE_WIRE_TLDECODE_H

#include "core/bt/BdAddr.h"
#include "core/bt/ServiceRecord.h"
#include "core/wire/TlFrames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The routing of received frames: every adapter-to-host type is cut into the arguments of
// its handler. Pure core code: the windows supply receivers (TlDispatch.h), tests and fuzzers
// their own handlers.
// Every read is bounded by the frame; a payload too short for its fields is handled as
// the rules for that type say, or dropped.

// One inquiry response as carried by type 2002 and the HCI Inquiry Result event.
struct TInquiryResult {
    BD_ADDR address{};
    std::uint8_t pageScanRepetitionMode = 0;
    std::uint8_t pageScanPeriodMode = 0;
    std::uint8_t pageScanMode = 0;
    std::uint32_t classOfDevice = 0; // 24 bits
    std::uint16_t clockOffset = 0;
};
constexpr std::size_t kInquiryResultSize = 14;

// One method for each message a receiver can take. Every body is empty: a receiver overrides
// what it takes and lets the rest go by.
class TDispatchHandlers {
public:
    virtual ~TDispatchHandlers() = default;

    // 1001-1004, 1016, 1017: connection events for the discovery or the test dialog.
    // frame: the whole frame, header included.
    virtual void OnAdapterEvent(const std::uint8_t* /*frame*/, std::size_t /*size*/) {}
    // 1008: payload bytes 0-5 are the asking device's address (never shorter here).
    virtual void OnPinRequest(const std::uint8_t* /*payload*/, std::size_t /*length*/) {}
    // 1024 and 1025: a response of the adapter-run service search (whole frame).
    virtual void OnServiceSearchResponse(const std::uint8_t* /*frame*/, std::size_t /*size*/) {}
    // 1026 of length 1 has changed the router's ServiceSearchByAdapter().
    virtual void OnSearchModeChanged(bool /*byAdapter*/) {}
    // 1500, 1504: configuration blocks as received. After OnConfigBlock the router sends
    // the extended block request.
    virtual void OnConfigBlock(const std::uint8_t* /*payload*/, std::size_t /*length*/) {}
    virtual void OnConfigBlockExt(const std::uint8_t* /*payload*/, std::size_t /*length*/) {}
    // 1501: the identity text up to its first zero or the end of the payload.
    virtual void OnIdentity(const std::string& /*text*/) {}
    // 2001 and HCI Read_BD_ADDR: the adapter's own address.
    virtual void OnLocalBdAddr(const BD_ADDR& /*address*/) {}
    // HCI vendor version answer: the text without line breaks, at most 255 characters.
    virtual void OnModuleVersion(const std::string& /*text*/) {}
    // HCI Read_Local_Name answer: the name converted to the local character set.
    virtual void OnLocalName(const std::string& /*localName*/) {}
    // 2002 and HCI Inquiry Result.
    virtual void OnInquiryResult(const TInquiryResult& /*result*/) {}
    // 2003 and HCI Inquiry Complete.
    virtual void OnInquiryComplete(std::uint8_t /*status*/) {}
    // 2004, 2006 and HCI Remote Name Request Complete. address is nullptr for a failed
    // answer too short to carry one; the name is UTF-8 up to its zero.
    virtual void OnRemoteName(std::uint8_t /*status*/, const BD_ADDR* /*address*/,
                              const std::string& /*utf8Name*/) {}
    // After 2006 and HCI Remote Name Request Complete (not after 2004).
    virtual void NextNameRequest() {}
    // 2005 and 2012: a complete service record, its name texts converted to the local
    // character set. Valid for the call only: a receiver that keeps it keeps a copy.
    virtual void OnServiceRecord(const ServiceRecord& /*record*/) {}
    // 2021, 2022.
    virtual void OnPairedDevice(const BD_ADDR& /*address*/) {}
    virtual void OnPairedListEnd() {}
    // 2102, 2103: the payload as received.
    virtual void OnParameterSetConfirm(const std::uint8_t* /*payload*/, std::size_t /*length*/) {}
    virtual void OnParameterAnswer(const std::uint8_t* /*payload*/, std::size_t /*length*/) {}
};

// Decodes one HCI event packet (the payload of type 1005).
void TlDecodeHciEvent(const std::uint8_t* event, std::size_t length, TDispatchHandlers& handlers);

// Routes received frames to handlers, keeping what the routing needs from one frame to the
// next: the adapter's search mode, the address of the last inquiry result and the service
// record under construction. After a configuration block it asks for the extended block.
class TFrameRouter {
public:
    explicit TFrameRouter(TFrameWriter& frames) : frames_(frames) {}
    TFrameRouter(const TFrameRouter&) = delete;
    TFrameRouter& operator=(const TFrameRouter&) = delete;

    // Routes one frame (header and payload, `size` bytes in all) to the handlers. A frame
    // whose length field disagrees with `size` is dropped.
    void Route(const std::uint8_t* frame, std::size_t size, TDispatchHandlers& handlers);

    bool ServiceSearchByAdapter() const { return searchByAdapter_; }
    const BD_ADDR& LastInquiryAddress() const { return lastInquiryAddress_; }
    // The service record under construction between 2010 and 2012, or nullptr.
    const ServiceRecord* CurrentServiceRecord() const { return currentRecord_.get(); }

private:
    TFrameWriter& frames_;
    bool searchByAdapter_ = false;
    BD_ADDR lastInquiryAddress_{};
    std::unique_ptr<ServiceRecord> currentRecord_;
};

#endif
