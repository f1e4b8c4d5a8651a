#ifndef TESSARLINK_SIM_TSIMSERVICES_H
#define TESSARLINK_SIM_TSIMSERVICES_H

#include "sim/TSimAdapter.h"
#include "sim/TSimSdpServer.h"

#include <cstdint>
#include <utility>
#include <vector>

// The service records of the simulated devices and the frames in which the adapter's own
// search delivers them.

constexpr std::uint32_t kSimFirstRecordHandle = 0x00010000;
// The longest description LongRecords gives: a whole record still fits one 2005 frame.
constexpr std::uint32_t kSimMaxLongDescription = 3500;
// Records a device may have with ManyHandles.
constexpr std::uint32_t kSimMaxRecords = 1000;
// The deepest nesting DeepNesting gives.
constexpr std::uint32_t kSimMaxNesting = 5000;
// Attribute id/value pairs in one 2011 piece at most.
constexpr std::size_t kSimPieceAttributes = 3;

// The class UUID of the maker's own service (Vendor).
extern const Uuid128 kSimVendorServiceUuid;

// A service of the kind with its usual channel (and formats, PSMs).
TSimService SimService(TSimServiceKind kind);
TSimService SimService(TSimServiceKind kind, std::uint8_t channel);

// The record of one service.
TSimSdpRecord SimServiceRecord(const TSimService& service, std::uint32_t handle);
// Every record of the device, handles counting up from kSimFirstRecordHandle; ManyHandles adds
// serial ports up to its count, LongRecords lengthens every description, DeepNesting buries
// every class list.
std::vector<TSimSdpRecord> SimServiceRecords(const TSimDevice& device);

using TSimFrame = std::pair<std::uint16_t, TSimBytes>;

// One record as the adapter-run search delivers it: 1024, or 2005, or 2010, the 2011 pieces
// (whole attribute id/value pairs each) and 2012. Mixed counts as Compact here.
std::vector<TSimFrame> SimRecordFrames(const BD_ADDR& address, const TSimSdpRecord& record,
                                       TSimRecordForm form);
// 1024 payload: the record reduced by the adapter's SDP client to the fields the program keeps.
TSimBytes SimCompactRecord(const BD_ADDR& address, const TSimSdpRecord& record);
// LengthsPastEnd for a frame of the adapter-run search: the first length field of a 1024, 2005
// or 2011 claims more than the frame holds. Other frames stay as they are.
void SimStretchRecordFrame(TSimFrame& frame);
// 1025 payload: the count of records sent, the address, the status.
TSimBytes SimSearchComplete(std::uint32_t records, const BD_ADDR& address, std::uint16_t status);

#endif
