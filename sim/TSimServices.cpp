/*
 * Builds the service records of the simulated devices from a per-kind table and turns them into
 * the frames of the adapter-run search. SimService gives a kind its usual channel,
 * SimServiceRecord turns one service into an attribute map, and SimServiceRecords numbers a
 * device's records and applies its SDP fault. SimRecordFrames packs one record as a single frame,
 * as pieces between a start and a complete frame, or as the compact payload that SimCompactRecord
 * gets by running the record through the program's own ParseServiceRecord. SimStretchRecordFrame
 * then corrupts a built frame's first length field, and SimSearchComplete ends a search.
 */
#include "sim/TSimServices.h"

#include "core/bt/ServiceRecord.h"
#include "core/wire/TlFrames.h"

#include <algorithm>

namespace {

// Service classes and protocols beside those the record parser knows.
constexpr std::uint16_t kUuidPublicBrowseGroup = 0x1002;
constexpr std::uint16_t kUuidHeadset = 0x1108;
constexpr std::uint16_t kUuidAudioGateway = 0x1112;
constexpr std::uint16_t kUuidGenericNetworking = 0x1201;
constexpr std::uint16_t kUuidGenericAudio = 0x1203;
constexpr std::uint16_t kUuidGenericTelephony = 0x1204;

constexpr std::uint16_t kAttrBrowseGroupList = 0x0005;
constexpr std::uint16_t kAttrLanguageBase = 0x0006;
constexpr std::uint16_t kAttrProfileDescriptors = 0x0009;
constexpr std::uint16_t kAttrRemoteVolumeControl = 0x0302;

// The largest payload a frame from the adapter carries.
constexpr std::size_t kMaxPayload = MAX_LEN_READ_DATA - 1;

// One row per service kind: its class and profile UUID, an optional second class for the class
// list (0 leaves it out), the RFCOMM channel SimService gives by default, and the name and
// description texts. Hcrp has channel 0 because its record carries L2CAP PSMs instead of an RFCOMM
// channel.
struct KindInfo {
    TSimServiceKind kind;
    std::uint16_t profile; // short class UUID, also the profile; 0 for the vendor's service
    std::uint16_t secondClass;
    std::uint8_t channel; // usual RFCOMM channel
    const char* name;
    const char* description; // nullptr: none
};

// Info scans this table in order. Vendor has profile 0, so its record gets the 128-bit
// kSimVendorServiceUuid as its class and no profile descriptor list.
constexpr KindInfo kKinds[] = {
    {TSimServiceKind::Serial, UUID_SERIAL_PORT, 0, 1, "Serial Port", "Serielle Schnittstelle"},
    {TSimServiceKind::DialUp, UUID_DIALUP_NETWORKING, kUuidGenericNetworking, 2, "Dial-up Networking",
     nullptr},
    {TSimServiceKind::LanAccess, UUID_LAN_ACCESS, 0, 3, "LAN Access", "Zugang zum Netzwerk"},
    {TSimServiceKind::Fax, UUID_FAX, kUuidGenericTelephony, 4, "Fax", nullptr},
    {TSimServiceKind::Headset, kUuidHeadset, kUuidGenericAudio, 5, "Headset", nullptr},
    {TSimServiceKind::AudioGateway, kUuidAudioGateway, kUuidGenericAudio, 6, "Voice Gateway", nullptr},
    {TSimServiceKind::ObexPush, UUID_OBEX_OBJECT_PUSH, 0, 9, "OBEX Object Push", nullptr},
    {TSimServiceKind::ObexFiles, UUID_OBEX_FILE_TRANSFER, 0, 10, "OBEX File Transfer", "Dateien"},
    {TSimServiceKind::Hcrp, UUID_HCRP_PRINT, UUID_HCRP, 0, "Printer",
     "Drucken \xC3\xBC"
     "ber Bluetooth"},
    {TSimServiceKind::Vendor, 0, 0, 11, "Messwerte", "Z\xC3\xA4hler und Sensoren"},
};

// Returns the row of the kind; a kind missing from kKinds falls back to the first row, the serial
// port.
const KindInfo& Info(TSimServiceKind kind) {
    for (const KindInfo& info : kKinds)
        if (info.kind == kind)
            return info;
    return kKinds[0];
}

// Protocol descriptor list of an RFCOMM service: L2CAP without a PSM, then RFCOMM with the channel
// as an unsigned 8-bit element.
TSimBytes L2capRfcomm(std::uint8_t channel) {
    return SimSdpSequence({SimSdpSequence({SimSdpUuid16(UUID_L2CAP)}),
                           SimSdpSequence({SimSdpUuid16(UUID_RFCOMM), SimSdpUint8(channel)})});
}

// Protocol list over plain L2CAP: L2CAP with the given PSM as a 16-bit element, then the protocol
// UUID on its own. HCRP builds its control, data and notification lists from it.
TSimBytes L2capProtocol(std::uint16_t psm, std::uint16_t protocol) {
    return SimSdpSequence({SimSdpSequence({SimSdpUuid16(UUID_L2CAP), SimSdpUint16(psm)}),
                           SimSdpSequence({SimSdpUuid16(protocol)})});
}

// An IEEE 1284 device id: its length (these two bytes included) big-endian, then the text.
std::string Id1284(const std::string& text) {
    // The count includes the two length bytes. The 42-character id of the printer record gives 44,
    // written as 0x00 0x2C.
    const std::size_t length = text.size() + 2;
    return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + text;
}

// Repeats the pattern until the wanted size is reached, then cuts to exactly that many bytes,
// possibly in mid-word; 0 gives an empty text.
std::string LongDescription(std::uint32_t bytes) {
    const std::string pattern = "Eine lange Beschreibung, die nicht in eine Antwort passt. ";
    std::string text;
    while (text.size() < bytes)
        text += pattern;
    text.resize(bytes);
    return text;
}

// Writes a 16-bit length, then the bytes. An absent text and an empty one both give length 0 with
// nothing behind it, and a text over 65535 bytes is cut to that length.
void AppendText(TSimBytes& out, const std::optional<std::string>& text) {
    const std::size_t length = text ? std::min(text->size(), std::size_t{0xFFFF}) : 0;
    SimPut16(out, static_cast<std::uint16_t>(length));
    if (length)
        out.insert(out.end(), text->begin(), text->begin() + static_cast<std::ptrdiff_t>(length));
}

// Address bytes in the order BD_ADDR stores them.
TSimBytes Address(const BD_ADDR& address) {
    return TSimBytes(address.begin(), address.end());
}

} // namespace

// A made-up class of the maker's own: 5A3C9E10-7B42-4D1A-9F0E-2C6B8D4E1F70.
const Uuid128 kSimVendorServiceUuid = {0x5A, 0x3C, 0x9E, 0x10, 0x7B, 0x42, 0x4D, 0x1A,
                                       0x9F, 0x0E, 0x2C, 0x6B, 0x8D, 0x4E, 0x1F, 0x70};

TSimService SimService(TSimServiceKind kind) {
    return SimService(kind, Info(kind).channel);
}

// Only ObexPush gets formats; the PSMs and all other fields keep TSimService's own defaults.
TSimService SimService(TSimServiceKind kind, std::uint8_t channel) {
    TSimService service;
    service.kind = kind;
    service.channel = channel;
    if (kind == TSimServiceKind::ObexPush)
        service.formats = {0x01, 0x02, 0x03, 0x05};
    return service;
}

// Attributes go into a map keyed by id, so the pairs come out in ascending id order whatever order
// they are set in here.
TSimSdpRecord SimServiceRecord(const TSimService& service, std::uint32_t handle) {
    const KindInfo& info = Info(service.kind);
    TSimSdpRecord record;
    record.handle = handle;
    auto& a = record.attributes;
    a[ATTR_SERVICE_RECORD_HANDLE] = SimSdpUint32(handle);
    const TSimBytes classUuid = service.kind == TSimServiceKind::Vendor ? SimSdpUuid128(kSimVendorServiceUuid)
                                                                        : SimSdpUuid16(info.profile);
    // The class list holds the kind's class and, when the table has one, its second class.
    a[ATTR_SERVICE_CLASS_ID_LIST] = info.secondClass
                                        ? SimSdpSequence({classUuid, SimSdpUuid16(info.secondClass)})
                                        : SimSdpSequence({classUuid});
    // OBEX services add OBEX as a third protocol over RFCOMM. Hcrp puts its control PSM in the
    // main list and its data and notification PSMs in the additional lists. Every other kind gets
    // L2CAP plus RFCOMM on its channel.
    switch (service.kind) {
    case TSimServiceKind::ObexPush:
    case TSimServiceKind::ObexFiles:
        a[ATTR_PROTOCOL_DESCRIPTOR_LIST] =
            SimSdpSequence({SimSdpSequence({SimSdpUuid16(UUID_L2CAP)}),
                            SimSdpSequence({SimSdpUuid16(UUID_RFCOMM), SimSdpUint8(service.channel)}),
                            SimSdpSequence({SimSdpUuid16(UUID_OBEX)})});
        break;
    case TSimServiceKind::Hcrp:
        a[ATTR_PROTOCOL_DESCRIPTOR_LIST] = L2capProtocol(service.controlPsm, UUID_HCRP_CONTROL);
        a[ATTR_ADDITIONAL_PROTOCOL_LISTS] =
            SimSdpSequence({L2capProtocol(service.dataPsm, UUID_HCRP_DATA),
                            L2capProtocol(service.notificationPsm, UUID_HCRP_NOTIFICATION)});
        break;
    default:
        a[ATTR_PROTOCOL_DESCRIPTOR_LIST] = L2capRfcomm(service.channel);
        break;
    }
    a[kAttrBrowseGroupList] = SimSdpSequence({SimSdpUuid16(kUuidPublicBrowseGroup)});
    // English, UTF-8, names from 0x0100 on.
    a[kAttrLanguageBase] = SimSdpSequence({SimSdpUint16(0x656E), SimSdpUint16(0x006A), SimSdpUint16(0x0100)});
    // Vendor's profile is 0, so only the other kinds describe a profile.
    if (info.profile)
        a[kAttrProfileDescriptors] =
            SimSdpSequence({SimSdpSequence({SimSdpUuid16(info.profile), SimSdpUint16(0x0100)})});
    a[ATTR_SERVICE_NAME] = SimSdpText(info.name);
    if (info.description)
        a[ATTR_SERVICE_DESCRIPTION] = SimSdpText(info.description);
    // Kind-specific attributes; kinds without a case here get only the common attributes above.
    switch (service.kind) {
    case TSimServiceKind::Headset:
        a[kAttrRemoteVolumeControl] = SimSdpBoolean(true);
        break;
    case TSimServiceKind::ObexPush: {
        std::vector<TSimBytes> formats;
        // Each format becomes an 8-bit element; an empty format list still gives an empty
        // sequence.
        for (std::uint8_t format : service.formats)
            formats.push_back(SimSdpUint8(format));
        a[ATTR_SUPPORTED_FORMATS] = SimSdpSequence(formats);
        break;
    }
    case TSimServiceKind::Hcrp:
        a[ATTR_HCRP_1284_ID] = SimSdpText(Id1284("MFG:Sim;MDL:Drucker 1;CMD:PCL;CLS:PRINTER;"));
        a[ATTR_HCRP_DEVICE_NAME] = SimSdpText("B\xC3\xBC"
                                              "rodrucker");
        a[ATTR_HCRP_FRIENDLY_NAME] = SimSdpText("Drucker im Flur");
        break;
    case TSimServiceKind::Vendor:
        a[ATTR_PROVIDER_NAME] = SimSdpText("Sim-Ger\xC3\xA4te");
        break;
    default:
        break;
    }
    return record;
}

std::vector<TSimSdpRecord> SimServiceRecords(const TSimDevice& device) {
    // Taken as a copy, so the padding below leaves the device's own list untouched.
    std::vector<TSimService> services = device.services;
    // ManyHandles pads the list with serial ports until the device has sdpFaultValue services,
    // capped at kSimMaxRecords. A device that already has that many keeps its list as it is.
    // Channels cycle from 1 to 30, so the service at index 31 gets channel 2.
    if (device.sdpFault == TSimSdpFault::ManyHandles) {
        const std::uint32_t count = std::min(device.sdpFaultValue, kSimMaxRecords);
        for (std::uint32_t i = static_cast<std::uint32_t>(services.size()); i < count; ++i)
            services.push_back(SimService(TSimServiceKind::Serial, static_cast<std::uint8_t>(i % 30 + 1)));
    }
    std::vector<TSimSdpRecord> records;
    // Handles count up by position: the third record gets kSimFirstRecordHandle + 2, which is
    // 0x00010002.
    for (std::size_t i = 0; i < services.size(); ++i) {
        records.push_back(
            SimServiceRecord(services[i], kSimFirstRecordHandle + static_cast<std::uint32_t>(i)));
        // LongRecords replaces the description, and it also gives one to kinds whose table row has
        // none.
        if (device.sdpFault == TSimSdpFault::LongRecords)
            records.back().attributes[ATTR_SERVICE_DESCRIPTION] =
                SimSdpText(LongDescription(std::min(device.sdpFaultValue, kSimMaxLongDescription)));
        // Each level wraps the whole class list in one more one-element sequence. A value of 0
        // leaves the list unnested, and the depth stops at kSimMaxNesting.
        if (device.sdpFault == TSimSdpFault::DeepNesting) {
            TSimBytes& classes = records.back().attributes[ATTR_SERVICE_CLASS_ID_LIST];
            for (std::uint32_t level = 0; level < std::min(device.sdpFaultValue, kSimMaxNesting); ++level)
                classes = SimSdpSequenceOf(classes);
        }
    }
    return records;
}

// Lays out a fixed head of handle, address, class UUID, PSM and kind, which SimStretchRecordFrame
// takes to be 30 bytes long. After it come the 16-bit-length texts and a tail that depends on the
// parsed kind.
TSimBytes SimCompactRecord(const BD_ADDR& address, const TSimSdpRecord& record) {
    // The adapter's own client reads the record as the program's parser would.
    const TSimBytes list = SimAttributeList(record);
    ServiceRecord parsed;
    ParseServiceRecord(parsed, list.data(), list.data() + list.size());

    TSimBytes out;
    SimPut32(out, record.handle);
    const TSimBytes addressBytes = Address(address);
    out.insert(out.end(), addressBytes.begin(), addressBytes.end());
    out.insert(out.end(), parsed.classUuid.begin(), parsed.classUuid.end());
    // HCRP reports PSM 0 here; its control PSM goes into the HCRP tail below instead.
    SimPut16(out, parsed.kind == SERVICE_KIND_HCRP ? 0 : parsed.psm);
    SimPut16(out, parsed.kind);
    AppendText(out, parsed.name);
    AppendText(out, parsed.description);
    AppendText(out, parsed.provider);
    // The tail depends on the parsed kind. Serial and ObexFiles add the channel as one byte.
    // ObexPush adds the channel and its formats as 32 bits. HCRP adds the channel, the control
    // PSM, the formats cut to 16 bits and three more texts. Other kinds add nothing.
    switch (parsed.kind) {
    case SERVICE_KIND_SERIAL:
    case SERVICE_KIND_OBEX_FILES:
        out.push_back(static_cast<std::uint8_t>(parsed.channel));
        break;
    case SERVICE_KIND_HCRP:
        SimPut16(out, parsed.channel);
        SimPut16(out, parsed.controlPsm);
        SimPut16(out, static_cast<std::uint16_t>(parsed.formats));
        AppendText(out, parsed.deviceName);
        AppendText(out, parsed.friendlyName);
        AppendText(out, parsed.id1284);
        break;
    case SERVICE_KIND_OBEX_PUSH:
        out.push_back(static_cast<std::uint8_t>(parsed.channel));
        SimPut32(out, parsed.formats);
        break;
    default:
        break;
    }
    return out;
}

std::vector<TSimFrame> SimRecordFrames(const BD_ADDR& address, const TSimSdpRecord& record,
                                       TSimRecordForm form) {
    std::vector<TSimFrame> frames;
    switch (form) {
    // The address and every attribute pair go into one frame, cut at kMaxPayload even if that
    // falls inside an element.
    case TSimRecordForm::Whole: {
        TSimBytes payload = Address(address);
        const TSimBytes pairs = SimAttributePairs(record);
        payload.insert(payload.end(), pairs.begin(), pairs.end());
        payload.resize(std::min(payload.size(), kMaxPayload));
        frames.emplace_back(TL_EV_SERVICE_RECORD, std::move(payload));
        break;
    }
    // A start frame, then data frames of at most kSimPieceAttributes whole pairs each, then a
    // complete frame. Seven small attributes give pieces of 3, 3 and 1, which makes five frames in
    // all; a record without attributes gives only the start and complete frames.
    case TSimRecordForm::Pieces: {
        frames.emplace_back(TL_EV_RECORD_START, Address(address));
        TSimBytes piece;
        std::size_t inPiece = 0;
        for (const auto& [id, value] : record.attributes) {
            const TSimBytes pair = SimAttributePairs(record, {{id, id}});
            // A piece is sent when it is full, or before a pair that would push it past
            // kMaxPayload. The inPiece check keeps an empty piece from being sent, so an oversized
            // pair starts a piece of its own.
            if (inPiece == kSimPieceAttributes || (inPiece > 0 && piece.size() + pair.size() > kMaxPayload)) {
                frames.emplace_back(TL_EV_RECORD_DATA, std::move(piece));
                piece.clear();
                inPiece = 0;
            }
            piece.insert(piece.end(), pair.begin(), pair.end());
            // A pair longer than a frame is cut as the frame holds it, as with 2005.
            piece.resize(std::min(piece.size(), kMaxPayload));
            ++inPiece;
        }
        if (inPiece > 0)
            frames.emplace_back(TL_EV_RECORD_DATA, std::move(piece));
        frames.emplace_back(TL_EV_RECORD_COMPLETE, Address(address));
        break;
    }
    case TSimRecordForm::Compact:
    case TSimRecordForm::Mixed:
        frames.emplace_back(TL_EV_SERVICE_RESPONSE, SimCompactRecord(address, record));
        break;
    }
    return frames;
}

namespace {

// Makes the length of the element at `at` claim more than the bytes behind it; false when the
// element there has no length field.
bool StretchElement(TSimBytes& bytes, std::size_t at) {
    if (at >= bytes.size())
        return false;
    switch (bytes[at] & 7) {
    case 5:
        if (at + 1 >= bytes.size())
            return false;
        bytes[at + 1] = 0xFF;
        return true;
    case 6:
    case 7:
        if (at + 2 >= bytes.size())
            return false;
        bytes[at + 1] = 0xFF;
        bytes[at + 2] = 0xFF;
        return true;
    default:
        return false;
    }
}

} // namespace

// Only the first length field changes; the frame keeps its size.
void SimStretchRecordFrame(TSimFrame& frame) {
    auto& [type, payload] = frame;
    switch (type) {
    case TL_EV_SERVICE_RESPONSE: {
        // The first text behind the fixed head: its length says 65535.
        constexpr std::size_t kFirstText = 30;
        // A frame too short to hold that length field stays unchanged.
        if (payload.size() >= kFirstText + 2) {
            payload[kFirstText] = 0xFF;
            payload[kFirstText + 1] = 0xFF;
        }
        break;
    }
    case TL_EV_SERVICE_RECORD:
        // Offset 9 is the six address bytes plus the 3-byte id element (descriptor and 16-bit
        // value), which places it at the first value's descriptor.
        StretchElement(payload, 6 + 3); // behind the address and the first attribute id
        break;
    case TL_EV_RECORD_DATA:
        StretchElement(payload, 3); // behind the first attribute id
        break;
    default:
        break;
    }
}

TSimBytes SimSearchComplete(std::uint32_t records, const BD_ADDR& address, std::uint16_t status) {
    TSimBytes out;
    SimPut32(out, records);
    const TSimBytes addressBytes = Address(address);
    out.insert(out.end(), addressBytes.begin(), addressBytes.end());
    SimPut16(out, status);
    return out;
}
