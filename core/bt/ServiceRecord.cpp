#include "core/bt/ServiceRecord.h"

#include "core/bt/SdpElements.h"
#include "core/common/Trace.h"

#include <optional>

namespace {

bool IsSequenceHeader(std::uint8_t header) {
    return header == SDP_SEQUENCE8 || header == SDP_SEQUENCE16 || header == SDP_SEQUENCE32;
}

// ReadUnsigned for callers that must tell a value from a missing or foreign element (an
// element that ends exactly at end looks like a malformed one to ReadUnsigned's caller).
// Returns the next element, or nullptr with value unchanged.
const std::uint8_t* TakeUnsigned(const std::uint8_t* element, const std::uint8_t* end, std::uint32_t& value) {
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

// The inner elements of a sequence: from begin to end (one past).
struct TExtent {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};

// The content of the sequence at value. None when value is not a whole element before end
// (a cut header, or content running past end) or is an element of another type.
std::optional<TExtent> SequenceExtent(const std::uint8_t* value, const std::uint8_t* end) {
    const std::uint8_t* last = ElementEnd(value, end);
    if (!last || !IsSequenceHeader(*value))
        return std::nullopt;
    std::uint32_t length = 0;
    return TExtent{ReadSequenceHeader(value, length, end), last};
}

// What an attribute parser returns for a value that is not a whole sequence: the value
// itself when it is a whole element of another type (nothing consumed), end when it is
// malformed, whatever its type.
const std::uint8_t* NotTaken(const std::uint8_t* value, const std::uint8_t* end) {
    return ElementEnd(value, end) ? value : end;
}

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

void FreeServiceRecord(ServiceRecord* record) {
    delete record;
}

const std::uint8_t* ParseServiceRecord(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end) {
    const std::optional<TExtent> attributes = SequenceExtent(begin, end);
    if (!attributes)
        return end;
    ParseAttributeList(record, attributes->begin, attributes->end);
    return attributes->end;
}

const std::uint8_t* ParseAttributeList(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end) {
    const std::uint8_t* p = begin;
    while (p && end && p < end) {
        if (SdpTypeOf(*p) != SDP_TYPE_UNSIGNED)
            break;
        std::uint32_t id = 0;
        const std::uint8_t* value = ReadUnsigned(p, id, end);
        if (value >= end) // a malformed id, or an id without a value
            break;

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
    return p;
}

const std::uint8_t* ParseServiceClassIdList(const std::uint8_t* value, const std::uint8_t* end,
                                            ServiceRecord& record) {
    const std::optional<TExtent> classes = SequenceExtent(value, end);
    if (!classes)
        return NotTaken(value, end);

    // Only the first class counts: it is the most specific one.
    record.classUuid = {};
    ReadUuid(classes->begin, record.classUuid, classes->end);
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
    return classes->end;
}

const std::uint8_t* ParseProtocolDescriptorList(const std::uint8_t* value, const std::uint8_t* end,
                                                ServiceRecord& record) {
    const std::optional<TExtent> list = SequenceExtent(value, end);
    if (!list)
        return NotTaken(value, end);
    const std::uint8_t* listEnd = list->end;

    // The HCRP channel protocols name no PSM of their own: they use the L2CAP entry before them.
    std::uint16_t lastL2capPsm = 0;
    const std::uint8_t* entry = list->begin;
    while (entry < listEnd) {
        std::optional<TExtent> entryElements = SequenceExtent(entry, listEnd);
        // A bare protocol UUID: its parameters are whatever follows in the list.
        if (!entryElements && SdpTypeOf(*entry) == SDP_TYPE_UUID)
            entryElements = TExtent{entry, listEnd};
        // Anything else ends the list, an entry overrunning it included.
        if (!entryElements)
            break;
        const std::uint8_t* entryEnd = entryElements->end;

        Uuid128 protocol{};
        const std::uint8_t* parameter = ReadUuid(entryElements->begin, protocol, entryEnd);
        switch (UuidToShort(protocol)) {
        case UUID_L2CAP: {
            std::uint32_t psm = 0;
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
            record.formats = (record.formats & 0xFFFF0000u) | lastL2capPsm;
            break;
        case UUID_OBEX:
            record.formats = 0;
            break;
        default:
            break;
        }
        entry = entryEnd;
    }
    return listEnd;
}

const std::uint8_t* ParseAdditionalProtocolLists(const std::uint8_t* value, const std::uint8_t* end,
                                                 ServiceRecord& record) {
    const std::optional<TExtent> lists = SequenceExtent(value, end);
    if (!lists)
        return NotTaken(value, end);

    const std::uint8_t* p = lists->begin;
    while (p < lists->end) {
        const std::uint8_t* next = ParseProtocolDescriptorList(p, lists->end, record);
        // An element that is not a list: the rest of this attribute is not taken, but the outer
        // sequence is sound, so the attributes after it still are.
        if (next == p)
            break;
        p = next;
    }
    return lists->end;
}

const std::uint8_t* ParseSupportedFormats(const std::uint8_t* value, const std::uint8_t* end,
                                          ServiceRecord& record) {
    const std::optional<TExtent> list = SequenceExtent(value, end);
    if (!list)
        return NotTaken(value, end);
    if (record.kind != SERVICE_KIND_OBEX_PUSH)
        return list->end;

    record.formats = 0;
    const std::uint8_t* p = list->begin;
    while (p < list->end) {
        std::uint32_t format = 0;
        p = TakeUnsigned(p, list->end, format);
        if (!p)
            break;
        record.formats |= FormatBits(format);
    }
    return list->end;
}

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
