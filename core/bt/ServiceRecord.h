#ifndef TESSARLINK_CORE_BT_SERVICERECORD_H
#define TESSARLINK_CORE_BT_SERVICERECORD_H

#include "core/bt/BdAddr.h"
#include "core/bt/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What kind of connection a service offers; decides how channel, control PSM and formats
// are read.
enum ServiceKind : std::uint8_t {
    SERVICE_KIND_UNKNOWN = 0,
    SERVICE_KIND_SERIAL = 1,     // serial-type service over RFCOMM
    SERVICE_KIND_HCRP = 2,       // Hardcopy Cable Replacement over L2CAP
    SERVICE_KIND_OBEX_PUSH = 3,  // OBEX Object Push
    SERVICE_KIND_OBEX_FILES = 4, // OBEX File Transfer
};

// Bits of ServiceRecord::formats for Object Push services.
enum ServiceFormat : std::uint32_t {
    FORMAT_VCARD21 = 0x01,
    FORMAT_VCARD30 = 0x02,
    FORMAT_VCAL10 = 0x04,
    FORMAT_ICAL20 = 0x08,
    FORMAT_VNOTE = 0x10,
    FORMAT_VMESSAGE = 0x20,
    FORMAT_ANY = 0xFFFFFFFF,
};

// SDP attribute ids the parser looks at.
enum SdpAttribute : std::uint16_t {
    ATTR_SERVICE_RECORD_HANDLE = 0x0000,
    ATTR_SERVICE_CLASS_ID_LIST = 0x0001,
    ATTR_SERVICE_RECORD_STATE = 0x0002,
    ATTR_PROTOCOL_DESCRIPTOR_LIST = 0x0004,
    ATTR_ADDITIONAL_PROTOCOL_LISTS = 0x000D,
    ATTR_SERVICE_NAME = 0x0100,
    ATTR_SERVICE_DESCRIPTION = 0x0101,
    ATTR_PROVIDER_NAME = 0x0102,
    ATTR_HCRP_1284_ID = 0x0300,
    ATTR_HCRP_DEVICE_NAME = 0x0302,
    ATTR_SUPPORTED_FORMATS = 0x0303,
    ATTR_HCRP_FRIENDLY_NAME = 0x0304,
};

// Short UUIDs of protocols and service classes the parser knows.
enum SdpShortUuid : std::uint16_t {
    UUID_RFCOMM = 0x0003,
    UUID_OBEX = 0x0008,
    UUID_HCRP_CONTROL = 0x0012,
    UUID_HCRP_DATA = 0x0014,
    UUID_HCRP_NOTIFICATION = 0x0016,
    UUID_L2CAP = 0x0100,
    UUID_SERIAL_PORT = 0x1101,
    UUID_LAN_ACCESS = 0x1102,
    UUID_DIALUP_NETWORKING = 0x1103,
    UUID_OBEX_OBJECT_PUSH = 0x1105,
    UUID_OBEX_FILE_TRANSFER = 0x1106,
    UUID_FAX = 0x1111,
    UUID_HCRP = 0x1125,
    UUID_HCRP_PRINT = 0x1126,
    UUID_HCRP_SCAN = 0x1127,
};

constexpr std::uint16_t kRfcommPsm = 3;

// One remote service. Texts are owned by the record; none (nullopt) differs from empty.
struct ServiceRecord {
    std::uint32_t handle = 0; // record handle on the remote device, 0 where unknown
    BD_ADDR address{};        // device that offers the service
    Uuid128 classUuid{};      // first UUID of the ServiceClassIDList
    std::uint16_t psm = 0;    // L2CAP PSM; 3 for RFCOMM services naming no PSM
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> provider;
    std::uint8_t kind = SERVICE_KIND_UNKNOWN;
    // Serial and OBEX: the RFCOMM server channel in the low 8 bits. HCRP: the data channel PSM.
    std::uint16_t channel = 0;
    std::uint16_t controlPsm = 0; // HCRP only
    // Object Push: ServiceFormat bits. HCRP: the notification PSM in the low 16 bits.
    std::uint32_t formats = 0;
    // HCRP only; the 1284 ID without its 2 length bytes.
    std::optional<std::string> deviceName;
    std::optional<std::string> friendlyName;
    std::optional<std::string> id1284;
};

// A zero-filled record.
std::unique_ptr<ServiceRecord> NewServiceRecord();

// Clears class UUID, name, description, provider, kind and PSM before a record is filled
// from adapter messages.
void ResetServiceRecord(ServiceRecord& record);

// Frees a record given up by its owner (nullptr allowed).
void FreeServiceRecord(ServiceRecord* record);

// The record must be one data element sequence of attribute id/value pairs lying within end.
// Returns the end of that sequence; anything else parses nothing and returns end.
const std::uint8_t* ParseServiceRecord(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end);

// Parses bare attribute id/value pairs from begin to end into record. Stops at the first
// element it cannot take; what was filled until then stays. Returns where it stopped.
const std::uint8_t* ParseAttributeList(ServiceRecord& record, const std::uint8_t* begin,
                                       const std::uint8_t* end);

// Attribute value parsers. Each returns the position after the value it took; the value
// itself when it is not a sequence (nothing consumed); end when it overruns end.
const std::uint8_t* ParseServiceClassIdList(const std::uint8_t* value, const std::uint8_t* end,
                                            ServiceRecord& record);
const std::uint8_t* ParseProtocolDescriptorList(const std::uint8_t* value, const std::uint8_t* end,
                                                ServiceRecord& record);
const std::uint8_t* ParseAdditionalProtocolLists(const std::uint8_t* value, const std::uint8_t* end,
                                                 ServiceRecord& record);
const std::uint8_t* ParseSupportedFormats(const std::uint8_t* value, const std::uint8_t* end,
                                          ServiceRecord& record);

// True when both records describe the same connection endpoint: serial and Object Push by
// SCN, HCRP by its three PSMs; unknown and File Transfer services never match.
bool ServiceDcEqual(const ServiceRecord& a, const ServiceRecord& b);

#endif
