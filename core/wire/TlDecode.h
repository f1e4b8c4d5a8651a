#ifndef TESSARLINK_CORE_WIRE_TLDECODE_H
#define TESSARLINK_CORE_WIRE_TLDECODE_H

#include "core/bt/BdAddr.h"
#include "core/bt/ServiceRecord.h"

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
    // 1026 of length 1 has changed ServiceSearchByAdapter().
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

// Routes one frame (header and payload, `size` bytes in all) to the handlers. A frame
// whose length field disagrees with `size` is dropped.
void TlRouteFrame(const std::uint8_t* frame, std::size_t size, TDispatchHandlers& handlers);

// Decodes one HCI event packet (the payload of type 1005).
void TlDecodeHciEvent(const std::uint8_t* event, std::size_t length, TDispatchHandlers& handlers);

// Program-wide state kept by the router.
bool ServiceSearchByAdapter();
const BD_ADDR& LastInquiryAddress();
// The service record under construction between 2010 and 2012, or nullptr.
const ServiceRecord* CurrentServiceRecord();
// Back to the state at program start (tests).
void TlResetDispatchState();

#endif
