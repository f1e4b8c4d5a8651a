/*
 * Builds the default simulated scenario of three nearby devices, each with the services of its
 * class, plus a pairing list that includes one device not present. It also answers per-inquiry
 * questions about a device: whether it is in range, and which class of device it reports. It
 * derives the version and identity text the adapter reports, choosing a type 1 version when the
 * scenario kept the default one.
 */
#include "sim/TSimAdapter.h"
#include "sim/TSimServices.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr const char* kDefaultVersion = "2.1";
constexpr const char* kDefaultVersionType1 = "1.61.2";

TSimDevice Device(BD_ADDR address, std::uint32_t classOfDevice, std::uint16_t clockOffset, std::string name,
                  std::vector<TSimService> services) {
    TSimDevice device;
    device.services = std::move(services);
    device.address = address;
    device.pageScanRepetitionMode = 1;
    device.pageScanPeriodMode = 2;
    device.pageScanMode = 0;
    device.classOfDevice = classOfDevice;
    device.clockOffset = clockOffset;
    device.name = std::move(name);
    return device;
}

} // namespace

// An empty inquiries list means present in every inquiry up to leavesAfter, and a leavesAfter of 0
// or less means the device never leaves; for example, leavesAfter 2 with no listed inquiries gives
// true for inquiries 1 and 2 and false for 3.
bool TSimDevice::InRange(int inquiry) const {
    if (leavesAfter > 0 && inquiry > leavesAfter)
        return false;
    return inquiries.empty() || std::find(inquiries.begin(), inquiries.end(), inquiry) != inquiries.end();
}

// From inquiry classChangesAt on, and only when it is positive, the device reports laterClass; for
// example, classChangesAt 3 keeps classOfDevice for inquiries 1 and 2 and switches to laterClass
// at 3.
std::uint32_t TSimDevice::ClassIn(int inquiry) const {
    return classChangesAt > 0 && inquiry >= classChangesAt ? laterClass : classOfDevice;
}

TSimScenario TSimScenario::Default() {
    TSimScenario scenario;
    // Addresses in HCI order: 00-1A-7D-DA-71-13 and so on.
    // Each with the services a device of its class offers.
    using K = TSimServiceKind;
    TSimService phonePush = SimService(K::ObexPush, 4);
    phonePush.formats = {0x01, 0x02, 0x03, 0x04};
    scenario.devices.push_back(
        Device({0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}, 0x5A020C, 0x1A2B, "Telefon Anna",
               {SimService(K::DialUp, 1), SimService(K::Fax, 2), SimService(K::AudioGateway, 3), phonePush,
                SimService(K::ObexFiles, 5), SimService(K::Serial, 6)}));
    scenario.devices.push_back(Device({0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00}, 0x040680, 0x0C40,
                                      "Drucker B\xC3\xBCro",
                                      {SimService(K::Hcrp), SimService(K::Serial, 1)}));
    TSimService pcPush = SimService(K::ObexPush, 3);
    pcPush.formats = {0xFF};
    scenario.devices.push_back(
        Device({0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00}, 0x3E0104, 0x7F01, "Arbeitsplatz-PC",
               {SimService(K::Serial, 1), SimService(K::LanAccess, 2), pcPush, SimService(K::ObexFiles, 4),
                SimService(K::Headset, 5), SimService(K::Vendor, 7)}));
    // The computer's serial port wants a PIN, so a connection test shows the PIN request.
    scenario.devices[2].pin = "1234";
    // Paired with the printer, and with a device that is not around.
    scenario.pairings = {scenario.devices[1].address, {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00}};
    return scenario;
}

std::string TSimScenario::EffectiveVersion() const {
    // Only the unchanged default version is swapped for type 1, so a version the scenario sets
    // itself is reported as it is for either adapter type.
    if (adapterType == 1 && version == kDefaultVersion)
        return kDefaultVersionType1;
    return version;
}

std::string TSimScenario::IdentityText() const {
    if (!identity.empty())
        return identity;
    const char* marker = adapterType == 1 ? "Tavrix VEXO PLUG" : "Orvel_Elektron Tessarlink";
    return std::string(marker) + " Revision " + EffectiveVersion();
}
