#ifndef TESSARLINK_SIM_TSIMSDPSERVER_H
#define TESSARLINK_SIM_TSIMSDPSERVER_H

#include "core/bt/SdpPdu.h"
#include "sim/TSimSdpElements.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// A simulated device's SDP server: one request PDU in, one response PDU out, as the device
// answers on the L2CAP channel to PSM 1. Stateless: a continuation state holds the offset into
// the whole answer, which is built afresh for the follow-up request.

// One service record: attribute ids with their values as whole data elements.
struct TSimSdpRecord {
    std::uint32_t handle = 0;
    std::map<std::uint16_t, TSimBytes> attributes;
};

// The L2CAP MTU the simulated devices use: every response PDU fits into it.
constexpr std::size_t kSimSdpMtu = 672;

// A range of attribute ids, both ends included.
struct TSimAttributeRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0xFFFF;
};

// The attributes of a record within the ranges, in ascending id order, as id/value pairs one
// after the other (the bare form of 2005 and 2011); SimAttributeList wraps them in a sequence.
TSimBytes SimAttributePairs(const TSimSdpRecord& record,
                            const std::vector<TSimAttributeRange>& ranges = {TSimAttributeRange{}});
TSimBytes SimAttributeList(const TSimSdpRecord& record,
                           const std::vector<TSimAttributeRange>& ranges = {TSimAttributeRange{}});

// True when every UUID of the pattern stands somewhere in the record's attribute values.
bool SimRecordMatches(const TSimSdpRecord& record, const std::vector<Uuid128>& pattern);

// ErrorResponse PDU.
TSimBytes SimSdpErrorResponse(std::uint16_t transactionId, std::uint16_t code);

// LengthsPastEnd for a response PDU: a search response claims more handles than it carries; an
// attribute response's byte count, its list's sequence and the first value's element claim
// more than the PDU holds. Other PDUs stay as they are.
void SimStretchSdpResponse(TSimBytes& pdu);

class TSimSdpServer {
public:
    explicit TSimSdpServer(std::vector<TSimSdpRecord> records);

    // A search response holds every matching handle, the maximum asked for notwithstanding.
    void SetIgnoreMaximumCount(bool ignore) { ignoreMaximumCount_ = ignore; }

    // The response to one request PDU; an ErrorResponse for a request it cannot take (the
    // transaction id echoed as far as the request holds one). Reads nothing past size.
    TSimBytes Answer(const std::uint8_t* pdu, std::size_t size) const;
    TSimBytes Answer(const TSimBytes& pdu) const { return Answer(pdu.data(), pdu.size()); }

    const std::vector<TSimSdpRecord>& Records() const { return records_; }

private:
    TSimBytes Search(std::uint16_t tid, const std::uint8_t* p, const std::uint8_t* end) const;
    TSimBytes Attributes(std::uint16_t tid, const std::uint8_t* p, const std::uint8_t* end) const;
    TSimBytes SearchAttributes(std::uint16_t tid, const std::uint8_t* p, const std::uint8_t* end) const;
    std::vector<const TSimSdpRecord*> Matching(const std::vector<Uuid128>& pattern) const;

    std::vector<TSimSdpRecord> records_;
    bool ignoreMaximumCount_ = false;
};

#endif
