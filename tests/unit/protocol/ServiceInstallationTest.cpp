// Which remote services can be the master-mode target, and which entries carry the mark.
#include "core/config/ServiceInstallation.h"

#include <gtest/gtest.h>

namespace {

// Sets only kind, PSM and channel on the record; everything else stays default.
std::unique_ptr<TService> Service(std::uint8_t kind, std::uint16_t psm, std::uint16_t channel) {
    auto service = std::make_unique<TService>();
    service->record = std::make_unique<ServiceRecord>();
    service->record->kind = kind;
    service->record->psm = psm;
    service->record->channel = channel;
    return service;
}

// Installable means PSM 3 with a channel whose low byte lies in 1 to 30; PSM 1 and 0x1001 fail
// even with channel 5, and 0x0105 passes as channel 5.
TEST(ServiceInstallationTest, OnlyRfcommChannelsOneToThirty) {
    struct Case {
        std::uint16_t psm;
        std::uint16_t channel;
        bool installable;
    };
    const Case cases[] = {
        {3, 1, true},  {3, 30, true},      {3, 31, false},    {3, 0, false},
        {1, 5, false}, {0x1001, 5, false}, {3, 0x0105, true}, // the server channel is the low byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PSM " << c.psm << " channel " << c.channel);
        // Every case uses the serial kind, so only PSM and channel decide the result.
        EXPECT_EQ(IsInstallableRecord(*Service(SERVICE_KIND_SERIAL, c.psm, c.channel)->record),
                  c.installable);
    }
}

// The target names address {1,2,3,4,5,6}, PSM 3 and server channel 2.
TEST(ServiceInstallationTest, MarksTheTargetsSerialServiceOnly) {
    TMasterModeDetails target;
    target.SetAddress(BD_ADDR{1, 2, 3, 4, 5, 6});
    target.psm = 3;
    target.serverChannel = 2;

    auto Device = [] {
        TDeviceInfo device;
        device.address = BD_ADDR{1, 2, 3, 4, 5, 6};
        device.services.push_back(Service(SERVICE_KIND_SERIAL, 3, 2));      // the target
        device.services.push_back(Service(SERVICE_KIND_SERIAL, 3, 5));      // another channel
        device.services.push_back(Service(SERVICE_KIND_OBEX_PUSH, 3, 2));   // another kind
        device.services.push_back(Service(SERVICE_KIND_SERIAL, 3, 0x0102)); // channel 2 again
        return device;
    };
    auto Marks = [](const TDeviceInfo& device) {
        std::vector<std::string> marks;
        for (const auto& service : device.services)
            marks.push_back(service->installedMark);
        return marks;
    };

    TDeviceInfo device = Device();
    // With master mode on, each serial entry of the target device whose PSM and channel low byte
    // match the target is marked, so 0x0102 counts as channel 2, while the push entry on channel 2
    // stays unmarked.
    MarkInstalledServices(device, target, true);
    EXPECT_EQ(Marks(device), (std::vector<std::string>{"installed", "", "", "installed"}));
    EXPECT_TRUE(IsMasterTargetDevice(device, target, true));

    // Master mode off, or another device: nothing is marked.
    TDeviceInfo off = Device();
    // Master mode off leaves all four marks empty, even on the target's own address.
    MarkInstalledServices(off, target, false);
    EXPECT_EQ(Marks(off), std::vector<std::string>(4));
    EXPECT_FALSE(IsMasterTargetDevice(off, target, false));
    TDeviceInfo other = Device();
    // An address differing only in its last byte gets no mark, even with master mode on.
    other.address = BD_ADDR{1, 2, 3, 4, 5, 7};
    MarkInstalledServices(other, target, true);
    EXPECT_EQ(Marks(other), std::vector<std::string>(4));
}

} // namespace
