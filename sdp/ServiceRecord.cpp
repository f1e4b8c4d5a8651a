/*
 * Turns the bytes of one SDP service record, a sequence of attribute id and value pairs, into the
 * fields of a ServiceRecord. ParseServiceRecord finds the outer sequence, and ParseAttributeList
 * walks its pairs, handing each known attribute to its own parser and skipping the rest. The class
 * id list sets record.kind, and later attributes read that kind: supported formats and the HCRP
 * text attributes only take effect when the class list came earlier in the same record. Each
 * parser returns where the next element starts, the value itself when it has the wrong type, or
 * end when it overruns. ServiceDcEqual then compares two parsed records by kind and the channel
 * fields that kind uses.
 */
#include "sdp/ServiceRecord.h"

#include "common/Trace.h"
#include "sdp/SdpElements.h"

namespace {

// True only for the three sequence headers, those with an 8-, 16- or 32-bit length field.
bool IsSequenceHeader(std::uint8_t header) {
    return header == SDP_SEQUENCE8 || header == SDP_SEQUENCE16 || header == SDP_SEQUENCE32;
}

// ReadUnsigned for callers that must tell a value from a missing or foreign element (an
// element that ends exactly at end looks like a malformed one to ReadUnsigned's caller).
// Returns the next element, or nullptr with value unchanged.
const std::uint8_t* TakeUnsigned(const std::uint8_t* element, const std::uint8_t* end, std::uint32_t& value) {
    // ElementEnd gives null when the element's own length runs past end, so ReadUnsigned is only
    // handed complete elements.
    if (!ElementEnd(element, end))
        return nullptr;
    switch (*element) {
    case SDP_UINT8:
    case SDP_UINT16:
    case SDP_UINT32:
    case SDP_UINT64:
    case SDP_UINT128:
        return ReadUnsigned(element, value, end);
    default:
        return nullptr;
    }
}

// Extent of a sequence value: sets first and last (one past) and returns true; otherwise
// result is what the attribute parser returns: the value itself when it is not a sequence,
// end when it overruns.
bool SequenceExtent(const std::uint8_t* value, const std::uint8_t* end, const std::uint8_t*& first,
                    const std::uint8_t*& last, std::uint32_t& length, const std::uint8_t*& result) {
    // ReadSequenceHeader hands back its input when the header is not a sequence; that unchanged
    // pointer is the test here. It also sets length to the content length.
    first = ReadSequenceHeader(value, length, end);
    if (first == value) {
        result = value;
        return false;
    }
    // last is one past the whole element, header included, and is null when the declared length
    // overruns end.
    last = ElementEnd(value, end);
    if (!last) {
        result = end;
        return false;
    }
    return true;
}

// Maps one byte of a supported-formats list to its format bit, for example 0x02 to FORMAT_VCARD30.
// Unknown values give 0, so they add nothing to the mask.
std::uint32_t FormatBits(std::uint32_t listValue) {
    switch (listValue) {
    case 0x01:
        return FORMAT_VCARD21;
    case 0x02:
        return FORMAT_VCARD30;
    case 0x03:
        return FORMAT_VCAL10;
    case 0x04:
        return FORMAT_ICAL20;
    case 0x05:
        return FORMAT_VNOTE;
    case 0x06:
        return FORMAT_VMESSAGE;
    case 0xFF:
        return FORMAT_ANY;
    default:
        return 0;
    }
}

} // namespace

std::unique_ptr<ServiceRecord> NewServiceRecord() {
    return std::make_unique<ServiceRecord>();
}

void ResetServiceRecord(ServiceRecord& record) {
    record.classUuid = {};
    record.name.reset();
    record.description.reset();
    record.provider.reset();
    record.kind = SERVICE_KIND_UNKNOWN;
    record.psm = 0;
}

// Deleting a null pointer does nothing, so a record that was never made can be passed.
void FreeServiceRecord(ServiceRecord* record) {
    delete record;
}

const std::uint8_t* ParseServiceRecord(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;
    const std::uint8_t* result = nullptr;
    std::uint32_t length = 0;
    // Anything but a complete sequence consumes the whole buffer by returning end. The attribute
    // list's own result is ignored, so the record always ends at last.
    if (!SequenceExtent(begin, end, first, last, length, result))
        return end;
    ParseAttributeList(record, first, last);
    return last;
}

const std::uint8_t* ParseAttributeList(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end) {
    const std::uint8_t* p = begin;
    // The walk stops at the first element that is not an unsigned integer, because every attribute
    // id is one.
    while (p && end && p < end) {
        if (SdpTypeOf(*p) != SDP_TYPE_UNSIGNED)
            break;
        std::uint32_t id = 0;
        const std::uint8_t* value = ReadUnsigned(p, id, end);
        // value == end means an id with no value after it; value past end means an id longer than
        // the buffer. Either way the rest is not read.
        if (value >= end) // a malformed id, or an id without a value
            break;

        // Read before the switch, from the kind set by an earlier class id list. The three HCRP
        // text attributes are stored only for an HCRP record and skipped otherwise.
        const bool hcrp = record.kind == SERVICE_KIND_HCRP;
        const std::uint8_t* next = nullptr;
        switch (id) {
        case ATTR_SERVICE_CLASS_ID_LIST:
            next = ParseServiceClassIdList(value, end, record);
            break;
        case ATTR_PROTOCOL_DESCRIPTOR_LIST:
            next = ParseProtocolDescriptorList(value, end, record);
            break;
        case ATTR_ADDITIONAL_PROTOCOL_LISTS:
            next = ParseAdditionalProtocolLists(value, end, record);
            break;
        case ATTR_SERVICE_NAME:
            next = ReadText(value, record.name, end);
            break;
        case ATTR_SERVICE_DESCRIPTION:
            next = ReadText(value, record.description, end);
            break;
        case ATTR_PROVIDER_NAME:
            next = ReadText(value, record.provider, end);
            break;
        case ATTR_HCRP_1284_ID:
            // The 1284 ID starts with its own 2-byte length.
            next = hcrp ? ReadText(value, record.id1284, end, 2) : SkipElement(value, end);
            break;
        case ATTR_HCRP_DEVICE_NAME:
            next = hcrp ? ReadText(value, record.deviceName, end) : SkipElement(value, end);
            break;
        case ATTR_SUPPORTED_FORMATS:
            next = ParseSupportedFormats(value, end, record);
            break;
        case ATTR_HCRP_FRIENDLY_NAME:
            next = hcrp ? ReadText(value, record.friendlyName, end) : SkipElement(value, end);
            break;
        default: // the record handle and state included
            next = SkipElement(value, end);
            break;
        }
        // A value of a type its parser does not take: nothing more can be trusted.
        if (next == value)
            return value;
        p = next;
    }
    // p is end after a full walk, or the first element that did not start a pair.
    return p;
}

const std::uint8_t* ParseServiceClassIdList(const std::uint8_t* value, const std::uint8_t* end,
                                            ServiceRecord& record) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;
    const std::uint8_t* result = nullptr;
    std::uint32_t length = 0;
    if (!SequenceExtent(value, end, first, last, length, result))
        return result;

    // Only the first class counts: it is the most specific one.
    record.classUuid = {};
    ReadUuid(first, record.classUuid, last);
    // For example, a list whose first UUID is OBEX object push sets SERVICE_KIND_OBEX_PUSH, which
    // ParseSupportedFormats requires before it reads any format.
    switch (UuidToShort(record.classUuid)) {
    case UUID_SERIAL_PORT:
    case UUID_LAN_ACCESS:
    case UUID_DIALUP_NETWORKING:
    case UUID_FAX:
        record.kind = SERVICE_KIND_SERIAL;
        break;
    case UUID_OBEX_OBJECT_PUSH:
        record.kind = SERVICE_KIND_OBEX_PUSH;
        break;
    case UUID_OBEX_FILE_TRANSFER:
        record.kind = SERVICE_KIND_OBEX_FILES;
        break;
    case UUID_HCRP:
    case UUID_HCRP_PRINT:
    case UUID_HCRP_SCAN:
        record.kind = SERVICE_KIND_HCRP;
        break;
    default:
        break;
    }
    return last;
}

const std::uint8_t* ParseProtocolDescriptorList(const std::uint8_t* value, const std::uint8_t* end,
                                                ServiceRecord& record) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* listEnd = nullptr;
    const std::uint8_t* result = nullptr;
    std::uint32_t length = 0;
    if (!SequenceExtent(value, end, first, listEnd, length, result))
        return result;
    // An empty list consumes only its header.
    if (length == 0)
        return listEnd;

    // The HCRP channel protocols name no PSM of their own: they use the L2CAP entry before them.
    std::uint16_t lastL2capPsm = 0;
    const std::uint8_t* entry = first;
    while (entry < listEnd) {
        const std::uint8_t* entryFirst = nullptr;
        const std::uint8_t* entryEnd = nullptr;
        // An entry is normally a sequence holding a protocol UUID and then its parameters;
        // entryFirst points at that content.
        if (IsSequenceHeader(*entry)) {
            entryEnd = ElementEnd(entry, listEnd);
            if (!entryEnd)
                break;
            std::uint32_t entryLength = 0;
            entryFirst = ReadSequenceHeader(entry, entryLength, listEnd);
        } else if (SdpTypeOf(*entry) == SDP_TYPE_UUID) {
            // A bare protocol UUID: its parameters are whatever follows in the list.
            entryFirst = entry;
            entryEnd = listEnd;
        } else {
            break;
        }

        Uuid128 protocol{};
        const std::uint8_t* parameter = ReadUuid(entryFirst, protocol, entryEnd);
        switch (UuidToShort(protocol)) {
        case UUID_L2CAP: {
            std::uint32_t psm = 0;
            // The PSM is taken only when an unsigned parameter follows the UUID, and is cut to 16
            // bits.
            if (parameter < entryEnd && TakeUnsigned(parameter, entryEnd, psm)) {
                record.psm = static_cast<std::uint16_t>(psm);
                lastL2capPsm = record.psm;
            }
            break;
        }
        case UUID_RFCOMM: {
            std::uint32_t scn = 0;
            if (parameter < entryEnd)
                TakeUnsigned(parameter, entryEnd, scn);
            // An RFCOMM entry makes a record serial when no class set a kind. The channel keeps
            // only the low byte of the server channel. The PSM falls back to kRfcommPsm when no
            // L2CAP entry gave one first.
            if (record.kind == SERVICE_KIND_UNKNOWN)
                record.kind = SERVICE_KIND_SERIAL;
            record.channel = static_cast<std::uint16_t>(scn & 0xFF);
            if (record.psm == 0)
                record.psm = kRfcommPsm;
            break;
        }
        case UUID_HCRP_CONTROL:
            record.controlPsm = lastL2capPsm;
            break;
        case UUID_HCRP_DATA:
            record.channel = lastL2capPsm;
            break;
        case UUID_HCRP_NOTIFICATION:
            // The notification PSM lives in the low 16 bits of formats and the upper 16 bits are
            // kept. ServiceDcEqual compares these bits.
            record.formats = (record.formats & 0xFFFF0000u) | lastL2capPsm;
            break;
        case UUID_OBEX:
            // Zeroes every bit of formats, including a notification PSM stored there by an earlier
            // entry.
            record.formats = 0;
            break;
        default:
            break;
        }
        entry = entryEnd;
    }
    // listEnd is returned even when the loop stopped early, so the attributes after this one are
    // still read.
    return listEnd;
}

const std::uint8_t* ParseAdditionalProtocolLists(const std::uint8_t* value, const std::uint8_t* end,
                                                 ServiceRecord& record) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;
    const std::uint8_t* result = nullptr;
    std::uint32_t length = 0;
    if (!SequenceExtent(value, end, first, last, length, result))
        return result;

    const std::uint8_t* p = first;
    while (p < last) {
        // Each element is itself a protocol descriptor list, parsed into the same record. A later
        // list can therefore overwrite psm, channel and the HCRP fields set by the main list.
        const std::uint8_t* next = ParseProtocolDescriptorList(p, last, record);
        // An element that is not a list: the rest of this attribute is not taken, but the outer
        // sequence is sound, so the attributes after it still are.
        if (next == p)
            break;
        p = next;
    }
    return last;
}

const std::uint8_t* ParseSupportedFormats(const std::uint8_t* value, const std::uint8_t* end,
                                          ServiceRecord& record) {
    const std::uint8_t* first = nullptr;
    const std::uint8_t* last = nullptr;
    const std::uint8_t* result = nullptr;
    std::uint32_t length = 0;
    if (!SequenceExtent(value, end, first, last, length, result))
        return result;
    // Formats count only for object push. Any other kind, including one not yet set because the
    // class list comes later, skips the whole list.
    if (record.kind != SERVICE_KIND_OBEX_PUSH)
        return last;

    record.formats = 0;
    const std::uint8_t* p = first;
    while (p < last) {
        std::uint32_t format = 0;
        // Stops at the first element that is not unsigned and keeps the bits gathered so far. For
        // example, the list 0x01, 0x02, 0xFF gives VCARD21 | VCARD30 | ANY.
        p = TakeUnsigned(p, last, format);
        if (!p)
            break;
        record.formats |= FormatBits(format);
    }
    return last;
}

// Tells whether two records lead to the same data channel. Serial and object push records compare
// the channel's low byte. HCRP records compare the data PSM, the control PSM and the notification
// PSM kept in the low half of formats. Any other kind, unknown included, is never equal, not even
// to itself.
bool ServiceDcEqual(const ServiceRecord& a, const ServiceRecord& b) {
    Trace("ServiceDcEqual: type 0x%x <> 0x%x\n", static_cast<unsigned>(a.kind),
          static_cast<unsigned>(b.kind));
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case SERVICE_KIND_SERIAL:
    case SERVICE_KIND_OBEX_PUSH:
        return (a.channel & 0xFF) == (b.channel & 0xFF);
    case SERVICE_KIND_HCRP: {
        const unsigned notifyA = a.formats & 0xFFFF;
        const unsigned notifyB = b.formats & 0xFFFF;
        Trace("ServiceDcEqual: HCRP PSM notif 0x%x <> 0x%x\n", notifyA, notifyB);
        return a.channel == b.channel && a.controlPsm == b.controlPsm && notifyA == notifyB;
    }
    default:
        return false;
    }
}
