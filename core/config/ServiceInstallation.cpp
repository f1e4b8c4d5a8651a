/*
 * Decides which service records the adapter can offer and marks the services that match the
 * configured master-mode target. Only the low byte of a record's channel is used as its server
 * channel.
 */
#include "core/config/ServiceInstallation.h"

namespace {

constexpr std::uint8_t kFirstChannel = 1;
constexpr std::uint8_t kLastChannel = 30;

} // namespace

std::uint8_t ServerChannelOf(const ServiceRecord& record) {
    return static_cast<std::uint8_t>(record.channel & 0xFF);
}

bool IsInstallableRecord(const ServiceRecord& record) {
    const std::uint8_t channel = ServerChannelOf(record);
    // Example: a channel of 0x11F keeps 0x1F, which is 31, and falls outside 1 to 30.
    return record.psm == kRfcommPsm && channel >= kFirstChannel && channel <= kLastChannel;
}

bool IsMasterTargetDevice(const TDeviceInfo& device, const TMasterModeDetails& target,
                          bool masterModeEnabled) {
    return masterModeEnabled && device.address == target.Address();
}

void MarkInstalledServices(TDeviceInfo& device, const TMasterModeDetails& target, bool masterModeEnabled) {
    // Only the configured target device, with master mode on, has services marked.
    if (!IsMasterTargetDevice(device, target, masterModeEnabled))
        return;
    for (const auto& service : device.services) {
        const ServiceRecord* record = service->record.get();
        // Null records are skipped. A serial record is marked only when both its PSM and its
        // server channel match the target.
        if (record && record->kind == SERVICE_KIND_SERIAL && record->psm == target.psm &&
            ServerChannelOf(*record) == target.serverChannel)
            service->installedMark = kInstalledMark;
    }
}
