/*
 * Answers SDP request PDUs against a fixed list of service records. Answer checks the header and
 * declared length, then dispatches to search, attribute or search-attribute handlers. These parse
 * the request, select the records whose attribute values contain every pattern UUID, and build the
 * full answer. Answers too large for one PDU are cut into slices, with a four-byte offset as
 * continuation state that the client sends back to resume. SimStretchSdpResponse rewrites the
 * count and length fields of a finished response so that they claim more than it carries. Every
 * failure becomes an SDP error response carrying the request's transaction id.
 */
#include "sim/TSimSdpServer.h"

#include "core/bt/SdpElements.h"

#include <algorithm>

namespace {

// PDU header: id, transaction id, parameter length.
constexpr std::size_t kPduHeader = 5;
// The continuation state the server hands out: its length byte and a 32-bit offset.
constexpr std::size_t kContinuationSize = 5;
// At most this many UUIDs in a search pattern.
constexpr std::size_t kMaxPatternUuids = 12;
// The smallest MaximumAttributeByteCount a request may give.
constexpr std::uint16_t kMinAttributeByteCount = 7;
// Sequences inside a record are never nested deeper than this; deeper is not walked.
constexpr int kMaxDepth = 8;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

TSimBytes Response(std::uint8_t id, std::uint16_t tid, const TSimBytes& parameters) {
    TSimBytes pdu{id};
    SimPut16(pdu, tid);
    SimPut16(pdu, static_cast<std::uint16_t>(parameters.size()));
    pdu.insert(pdu.end(), parameters.begin(), parameters.end());
    return pdu;
}

// The continuation state at p must end the request exactly. Sets offset (0 for none).
bool ReadContinuation(const std::uint8_t* p, const std::uint8_t* end, std::size_t& offset) {
    // An empty remainder is refused, because even the absence of a continuation needs its zero
    // length byte.
    if (p >= end)
        return false;
    const std::size_t length = *p;
    // The state must be the last bytes of the PDU, so any bytes after it make the request invalid.
    if (static_cast<std::size_t>(end - p) != 1 + length)
        return false;
    if (length == 0) {
        offset = 0;
        return true;
    }
    // Only the four-byte offsets this server hands out are accepted.
    if (length != 4)
        return false;
    offset = Get32(p + 1);
    // An offset of 0 inside a four-byte state is refused, since 0 already stands for no
    // continuation.
    return offset != 0;
}

void PutContinuation(TSimBytes& out, std::size_t next, std::size_t total) {
    // Once next reaches total the answer is complete and the state is just the zero length byte;
    // otherwise next becomes the offset to resume at.
    if (next >= total) {
        out.push_back(0);
        return;
    }
    out.push_back(4);
    SimPut32(out, static_cast<std::uint32_t>(next));
}

// A sequence element at p lying within end: its content [first, last). nullptr when not one.
const std::uint8_t* SequenceContent(const std::uint8_t* p, const std::uint8_t* end,
                                    const std::uint8_t*& last) {
    // ElementEnd makes sure the whole element fits before end, and a header that
    // ReadSequenceHeader cannot parse comes back as p itself.
    const std::uint8_t* after = ElementEnd(p, end);
    if (!after || p >= end || SdpTypeOf(*p) != SDP_TYPE_SEQUENCE)
        return nullptr;
    std::uint32_t length = 0;
    const std::uint8_t* first = ReadSequenceHeader(p, length, end);
    if (first == p)
        return nullptr;
    last = after;
    return first;
}

// ServiceSearchPattern: a sequence of 1 to 12 UUIDs. Returns the position after it or nullptr.
const std::uint8_t* ReadPattern(const std::uint8_t* p, const std::uint8_t* end,
                                std::vector<Uuid128>& pattern) {
    const std::uint8_t* last = nullptr;
    const std::uint8_t* q = SequenceContent(p, end, last);
    if (!q)
        return nullptr;
    // Each entry must be a UUID that ReadUuid consumes exactly; any other type rejects the whole
    // pattern.
    while (q < last) {
        const std::uint8_t* next = ElementEnd(q, last);
        if (!next || SdpTypeOf(*q) != SDP_TYPE_UUID)
            return nullptr;
        Uuid128 uuid{};
        if (ReadUuid(q, uuid, last) != next)
            return nullptr;
        pattern.push_back(uuid);
        q = next;
    }
    // The count is checked after reading, so both an empty sequence and one with more than 12
    // UUIDs are syntax errors.
    if (pattern.empty() || pattern.size() > kMaxPatternUuids)
        return nullptr;
    return last;
}

// AttributeIDList: a sequence of 16-bit ids and 32-bit ranges (first id high, last id low).
const std::uint8_t* ReadIdList(const std::uint8_t* p, const std::uint8_t* end,
                               std::vector<TSimAttributeRange>& ranges) {
    const std::uint8_t* last = nullptr;
    const std::uint8_t* q = SequenceContent(p, end, last);
    if (!q)
        return nullptr;
    while (q < last) {
        const std::uint8_t* next = ElementEnd(q, last);
        // Only exact 16-bit and 32-bit unsigned headers are accepted; any other integer size fails
        // the list.
        if (!next || (*q != SDP_UINT16 && *q != SDP_UINT32))
            return nullptr;
        std::uint32_t value = 0;
        ReadUnsigned(q, value, last);
        if (*q == SDP_UINT16) {
            ranges.push_back({static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value)});
        } else {
            // A range packs the first id in the upper half, so 0x00000004 requests ids 0 through
            // 4; a first id above the last is refused.
            const auto first = static_cast<std::uint16_t>(value >> 16);
            const auto lastId = static_cast<std::uint16_t>(value);
            if (first > lastId)
                return nullptr;
            ranges.push_back({first, lastId});
        }
        q = next;
    }
    // An empty id list is a syntax error, just like an empty pattern.
    return ranges.empty() ? nullptr : last;
}

// Every UUID anywhere in the element, sequences and alternatives walked.
void CollectUuids(const std::uint8_t* p, const std::uint8_t* end, std::vector<Uuid128>& uuids, int depth) {
    const std::uint8_t* after = ElementEnd(p, end);
    if (!after)
        return;
    const std::uint8_t type = SdpTypeOf(*p);
    if (type == SDP_TYPE_UUID) {
        // Every UUID is kept as the Uuid128 that ReadUuid fills, and SimRecordMatches compares
        // these values.
        Uuid128 uuid{};
        ReadUuid(p, uuid, end);
        uuids.push_back(uuid);
        return;
    }
    // Only sequences and alternatives are descended into; recursion stops at kMaxDepth levels,
    // leaving deeper UUIDs uncollected.
    if ((type != SDP_TYPE_SEQUENCE && type != SDP_TYPE_ALTERNATIVE) || depth >= kMaxDepth)
        return;
    const std::size_t sizeIndex = *p & 7;
    // A container with a fixed-size index has no length field to step over, so it is not walked.
    if (sizeIndex < 5)
        return;
    // Indices 5, 6 and 7 give 1, 2 and 4 length bytes, and the children start right after them.
    const std::size_t lengthBytes = std::size_t{1} << (sizeIndex - 5);
    for (const std::uint8_t* q = p + 1 + lengthBytes; q < after;) {
        CollectUuids(q, after, uuids, depth + 1);
        q = SkipElement(q, after);
    }
}

} // namespace

TSimBytes SimAttributePairs(const TSimSdpRecord& record, const std::vector<TSimAttributeRange>& ranges) {
    TSimBytes out;
    // Attributes come out in the order record.attributes holds them, each as a 16-bit id element
    // followed by its stored value; each attribute is tested once, so overlapping ranges do not
    // repeat it.
    for (const auto& [id, value] : record.attributes) {
        const bool wanted = std::any_of(ranges.begin(), ranges.end(), [id = id](const TSimAttributeRange& r) {
            return id >= r.first && id <= r.last;
        });
        if (!wanted)
            continue;
        const TSimBytes idElement = SimSdpUint16(id);
        out.insert(out.end(), idElement.begin(), idElement.end());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

TSimBytes SimAttributeList(const TSimSdpRecord& record, const std::vector<TSimAttributeRange>& ranges) {
    // Even when no attribute is wanted, the pairs are wrapped in a sequence, which gives the empty
    // sequence 35 00.
    return SimSdpSequenceOf(SimAttributePairs(record, ranges));
}

TSimBytes SimSdpErrorResponse(std::uint16_t transactionId, std::uint16_t code) {
    TSimBytes parameters;
    SimPut16(parameters, code);
    return Response(SDP_ERROR_RESPONSE, transactionId, parameters);
}

// Makes a response claim more than it carries: the search count grows by 64, and attribute
// responses get their byte count, list length and first value length set to all ones. PDUs that
// are too short or of other kinds are left alone.
void SimStretchSdpResponse(TSimBytes& pdu) {
    // Parameters begin behind the 5-byte header.
    if (pdu.size() < kPduHeader + 4)
        return;
    if (pdu[0] == SDP_SERVICE_SEARCH_RESPONSE) {
        // CurrentServiceRecordCount: 64 more handles than follow.
        const auto count = static_cast<std::uint16_t>(Get16(&pdu[kPduHeader + 2]) + 64);
        pdu[kPduHeader + 2] = static_cast<std::uint8_t>(count >> 8);
        pdu[kPduHeader + 3] = static_cast<std::uint8_t>(count);
        return;
    }
    if (pdu[0] != SDP_SERVICE_ATTRIBUTE_RESPONSE && pdu[0] != SDP_SERVICE_SEARCH_ATTRIBUTE_RESPONSE)
        return;
    // The byte count is overwritten before the list header is checked, so it changes even when the
    // rest is skipped.
    pdu[kPduHeader] = 0xFF; // AttributeListByteCount
    pdu[kPduHeader + 1] = 0xFF;
    // The list's sequence, then behind its header the first attribute id (3 bytes) and its value.
    const std::size_t list = kPduHeader + 2;
    const std::size_t sizeIndex = pdu[list] & 7;
    if (SdpTypeOf(pdu[list]) != SDP_TYPE_SEQUENCE || sizeIndex < 5)
        return;
    const std::size_t lengthBytes = std::size_t{1} << (sizeIndex - 5);
    // The list's length bytes must lie inside the PDU before they are filled.
    if (list + lengthBytes >= pdu.size())
        return;
    std::fill_n(pdu.begin() + static_cast<std::ptrdiff_t>(list + 1), lengthBytes, std::uint8_t{0xFF});
    // The 3 skips the first attribute id element, one header byte plus 16 bits; its value is
    // stretched only when its header has a length field that fits.
    const std::size_t value = list + 1 + lengthBytes + 3;
    if (value >= pdu.size() || (pdu[value] & 7) < 5)
        return;
    const std::size_t valueLengthBytes = std::size_t{1} << ((pdu[value] & 7) - 5);
    if (value + valueLengthBytes < pdu.size())
        std::fill_n(pdu.begin() + static_cast<std::ptrdiff_t>(value + 1), valueLengthBytes,
                    std::uint8_t{0xFF});
}

TSimSdpServer::TSimSdpServer(std::vector<TSimSdpRecord> records) : records_(std::move(records)) {}

TSimBytes TSimSdpServer::Answer(const std::uint8_t* pdu, std::size_t size) const {
    // Fewer than five bytes cannot hold the header; the transaction id is echoed when its bytes
    // are present, and 0 is used otherwise.
    if (size < kPduHeader)
        return SimSdpErrorResponse(size >= 3 ? Get16(pdu + 1) : 0, SDP_INVALID_PDU_SIZE);
    const std::uint16_t tid = Get16(pdu + 1);
    // The declared parameter length must equal the bytes that actually follow, so truncated and
    // padded PDUs are both refused.
    if (Get16(pdu + 3) != size - kPduHeader)
        return SimSdpErrorResponse(tid, SDP_INVALID_PDU_SIZE);
    const std::uint8_t* parameters = pdu + kPduHeader;
    const std::uint8_t* end = pdu + size;
    switch (pdu[0]) {
    case SDP_SERVICE_SEARCH_REQUEST:
        return Search(tid, parameters, end);
    case SDP_SERVICE_ATTRIBUTE_REQUEST:
        return Attributes(tid, parameters, end);
    case SDP_SERVICE_SEARCH_ATTRIBUTE_REQUEST:
        return SearchAttributes(tid, parameters, end);
    default:
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    }
}

// A record matches when every pattern UUID occurs somewhere in any of its attribute values; a
// repeated UUID in the pattern only repeats a check.
bool SimRecordMatches(const TSimSdpRecord& record, const std::vector<Uuid128>& pattern) {
    std::vector<Uuid128> uuids;
    for (const auto& [id, value] : record.attributes)
        CollectUuids(value.data(), value.data() + value.size(), uuids, 0);
    return std::all_of(pattern.begin(), pattern.end(), [&](const Uuid128& wanted) {
        return std::find(uuids.begin(), uuids.end(), wanted) != uuids.end();
    });
}

// The pointers point into records_ and follow its order, so they stay valid as long as the server
// does.
std::vector<const TSimSdpRecord*> TSimSdpServer::Matching(const std::vector<Uuid128>& pattern) const {
    std::vector<const TSimSdpRecord*> matching;
    for (const TSimSdpRecord& record : records_)
        if (SimRecordMatches(record, pattern))
            matching.push_back(&record);
    return matching;
}

TSimBytes TSimSdpServer::Search(std::uint16_t tid, const std::uint8_t* p, const std::uint8_t* end) const {
    std::vector<Uuid128> pattern;
    p = ReadPattern(p, end, pattern);
    std::size_t offset = 0;
    // After the pattern come the 16-bit MaximumServiceRecordCount and then the continuation state,
    // which must end the PDU.
    if (!p || end - p < 2 || !ReadContinuation(p + 2, end, offset))
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    const std::uint16_t maximum = Get16(p);
    if (maximum == 0)
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);

    const auto matching = Matching(pattern);
    // With ignoreMaximumCount_ set, the answer may exceed the client's limit; otherwise total is
    // capped at it, and the continuation offset indexes into this capped list.
    const std::size_t total =
        ignoreMaximumCount_ ? matching.size() : std::min<std::size_t>(matching.size(), maximum);
    // Offset 0 marks a first request; a resume offset at or past total is refused.
    if (offset != 0 && offset >= total)
        return SimSdpErrorResponse(tid, SDP_INVALID_CONTINUATION);
    // Each handle takes four bytes in the room left after the header, the two counts and the
    // largest continuation state.
    constexpr std::size_t perResponse = (kSimSdpMtu - kPduHeader - 4 - kContinuationSize) / 4;
    const std::size_t count = std::min(total - offset, perResponse);

    TSimBytes parameters;
    // The total count stays the same in every slice, while the current count covers only this
    // slice; for example, 10 matches at offset 0 give count 10 and the continuation byte 00.
    SimPut16(parameters, static_cast<std::uint16_t>(total));
    SimPut16(parameters, static_cast<std::uint16_t>(count));
    for (std::size_t i = offset; i < offset + count; ++i)
        SimPut32(parameters, matching[i]->handle);
    PutContinuation(parameters, offset + count, total);
    return Response(SDP_SERVICE_SEARCH_RESPONSE, tid, parameters);
}

namespace {

// The slice of a whole attribute answer from offset on, behind its byte count, then the
// continuation state.
TSimBytes Slice(const TSimBytes& whole, std::size_t offset, std::uint16_t maximum) {
    // This is the room left in one PDU after the header, the byte count and the largest
    // continuation state.
    constexpr std::size_t fits = kSimSdpMtu - kPduHeader - 2 - kContinuationSize;
    // The slice is the smallest of what remains, the client's maximum and what fits; for example,
    // 20 bytes remaining with a maximum of 7 send 7 bytes and offset plus 7 as continuation.
    const std::size_t count = std::min({whole.size() - offset, std::size_t{maximum}, fits});
    TSimBytes parameters;
    SimPut16(parameters, static_cast<std::uint16_t>(count));
    const auto first = whole.begin() + static_cast<std::ptrdiff_t>(offset);
    parameters.insert(parameters.end(), first, first + static_cast<std::ptrdiff_t>(count));
    PutContinuation(parameters, offset + count, whole.size());
    return parameters;
}

} // namespace

TSimBytes TSimSdpServer::Attributes(std::uint16_t tid, const std::uint8_t* p, const std::uint8_t* end) const {
    // The record handle (4 bytes) and MaximumAttributeByteCount (2 bytes) come before the id list.
    if (end - p < 6)
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    const std::uint32_t handle = Get32(p);
    const std::uint16_t maximum = Get16(p + 4);
    std::vector<TSimAttributeRange> ranges;
    p = ReadIdList(p + 6, end, ranges);
    std::size_t offset = 0;
    // A maximum below 7 is refused as a syntax error, just like a malformed id list or
    // continuation state.
    if (!p || !ReadContinuation(p, end, offset) || maximum < kMinAttributeByteCount)
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    const auto record = std::find_if(records_.begin(), records_.end(),
                                     [handle](const TSimSdpRecord& r) { return r.handle == handle; });
    if (record == records_.end())
        return SimSdpErrorResponse(tid, SDP_INVALID_RECORD_HANDLE);
    // The whole list is rebuilt for every request, continuations included, and the offset is a
    // byte position within it.
    const TSimBytes whole = SimAttributeList(*record, ranges);
    // A nonzero offset must point inside the whole answer.
    if (offset >= whole.size() && offset != 0)
        return SimSdpErrorResponse(tid, SDP_INVALID_CONTINUATION);
    return Response(SDP_SERVICE_ATTRIBUTE_RESPONSE, tid, Slice(whole, offset, maximum));
}

TSimBytes TSimSdpServer::SearchAttributes(std::uint16_t tid, const std::uint8_t* p,
                                          const std::uint8_t* end) const {
    std::vector<Uuid128> pattern;
    p = ReadPattern(p, end, pattern);
    if (!p || end - p < 2)
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    const std::uint16_t maximum = Get16(p);
    std::vector<TSimAttributeRange> ranges;
    p = ReadIdList(p + 2, end, ranges);
    std::size_t offset = 0;
    if (!p || !ReadContinuation(p, end, offset) || maximum < kMinAttributeByteCount)
        return SimSdpErrorResponse(tid, SDP_INVALID_SYNTAX);
    std::vector<TSimBytes> lists;
    // Each matching record adds its own attribute list, even an empty one, and the outer sequence
    // wraps them all before slicing.
    for (const TSimSdpRecord* record : Matching(pattern))
        lists.push_back(SimAttributeList(*record, ranges));
    const TSimBytes whole = SimSdpSequence(lists);
    if (offset >= whole.size() && offset != 0)
        return SimSdpErrorResponse(tid, SDP_INVALID_CONTINUATION);
    return Response(SDP_SERVICE_SEARCH_ATTRIBUTE_RESPONSE, tid, Slice(whole, offset, maximum));
}
