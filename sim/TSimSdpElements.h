#ifndef TESSARLINK_SIM_TSIMSDPELEMENTS_H
#define TESSARLINK_SIM_TSIMSDPELEMENTS_H

#include "core/bt/Uuid.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// Writers of SDP data elements, the counterpart of the readers in core/bt/SdpElements.h: what the
// simulated devices put into their service records and SDP responses. Each returns the whole
// element, header first; lengths take the smallest size index that holds them.

using TSimBytes = std::vector<std::uint8_t>;

TSimBytes SimSdpUint8(std::uint8_t value);
TSimBytes SimSdpUint16(std::uint16_t value);
TSimBytes SimSdpUint32(std::uint32_t value);
TSimBytes SimSdpUuid16(std::uint16_t value);
TSimBytes SimSdpUuid128(const Uuid128& value);
// The bytes as they are: UTF-8 or anything else.
TSimBytes SimSdpText(std::string_view text);
TSimBytes SimSdpBoolean(bool value);
// A data element sequence around elements already written, one after the other.
TSimBytes SimSdpSequence(std::initializer_list<TSimBytes> elements);
TSimBytes SimSdpSequence(const std::vector<TSimBytes>& elements);
// A data element sequence around bytes that are already a run of whole elements.
TSimBytes SimSdpSequenceOf(const TSimBytes& content);

// Big-endian integers as SDP PDUs carry them.
void SimPut16(TSimBytes& out, std::uint16_t value);
void SimPut32(TSimBytes& out, std::uint32_t value);

#endif
