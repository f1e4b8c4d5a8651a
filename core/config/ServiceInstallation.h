#ifndef TESSARLINK_CORE_CONFIG_SERVICEINSTALLATION_H
#define TESSARLINK_CORE_CONFIG_SERVICEINSTALLATION_H

#include "core/bt/ServiceRecord.h"
#include "core/config/TMasterModeDetails.h"
#include "core/devices/DeviceList.h"

#include <cstdint>
#include <string>

// The rules of installing a remote service as the adapter's master-mode target, without any
// window: which services qualify and which entries carry the mark. Core code.

// The mark of the installed service, shown behind its name.
inline constexpr const char* kInstalledMark = "installed";

// An RFCOMM service (PSM 3) with a server channel from 1 to 30.
bool IsInstallableRecord(const ServiceRecord& record);
// The server channel number of a record: the low 8 bits of its channel.
std::uint8_t ServerChannelOf(const ServiceRecord& record);

// When device is the target (masterModeEnabled and its address the target's): every entry of
// kind serial with the target's PSM and server channel gets the mark. Other entries keep theirs.
void MarkInstalledServices(TDeviceInfo& device, const TMasterModeDetails& target, bool masterModeEnabled);
bool IsMasterTargetDevice(const TDeviceInfo& device, const TMasterModeDetails& target,
                          bool masterModeEnabled);

#endif
