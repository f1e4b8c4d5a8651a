// scan against the simulated devices: every device in the order of its first report, its name
// (null when it gives none) and Class of Device texts, and with --services what its SDP server
// offers.

#include "cli/CliMain.h"
#include "sim/TSimAdapter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(CliScan, ListsEverySimulatedDeviceWithItsServices) {
    TSimScenario scenario = TSimScenario::Default();
    TSimDevice silent;
    silent.address = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    silent.classOfDevice = 0x000000;
    silent.nameStatus = 0x04; // its name request fails
    silent.services.clear();
    scenario.devices.push_back(silent);
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());

    std::ostringstream out;
    std::ostringstream err;
    const int code = RunCli({"--port", sim.PortName(), "scan", "--services", "--json"}, out, err, false);
    ASSERT_EQ(code, kExitDone) << err.str();
    const std::string json = out.str();

    // In the order of the first report.
    const std::size_t anna = json.find("\"address\": \"00-1A-7D-DA-71-13\"");
    const std::size_t printer = json.find("\"address\": \"00-80-37-14-2F-A1\"");
    const std::size_t pc = json.find("\"address\": \"00-1B-DC-0F-4C-22\"");
    const std::size_t nameless = json.find("\"address\": \"06-05-04-03-02-01\"");
    ASSERT_NE(nameless, std::string::npos) << json;
    EXPECT_LT(anna, printer);
    EXPECT_LT(printer, pc);
    EXPECT_LT(pc, nameless);

    EXPECT_NE(
        json.find("\"name\": \"Telefon Anna\",\n      \"class_of_device\": \"5A-02-0C\",\n      \"major\": "
                  "\"Phone\",\n      \"minor\": \"Smartphone\",\n      \"service_classes\": \"Networking, "
                  "Capturing, Object Transfer, Telephony\""),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("\"name\": \"Drucker B\xC3\xBCro\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": null,\n      \"class_of_device\": \"00-00-00\""), std::string::npos)
        << json;

    // Six services of the phone, two of the printer, six of the PC, none of the silent device.
    std::size_t services = 0;
    for (const TSimDevice& device : scenario.devices)
        services += device.services.size();
    EXPECT_EQ(Count(json, "\"kind\": "), services) << json;
    EXPECT_EQ(Count(json, "\"services\": ["), scenario.devices.size());
    EXPECT_NE(
        json.find(
            "\"name\": \"Dial-up Networking\",\n          \"kind\": \"serial\",\n          \"psm\": 3,\n"
            "          \"channel\": 1"),
        std::string::npos)
        << json;
}

TEST(CliScan, WithoutServicesOnlyTheDevices) {
    TSimAdapter sim(TSimScenario::Default());
    ASSERT_TRUE(sim.Start());
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunCli({"--port", sim.PortName(), "scan"}, out, err, false), kExitDone) << err.str();
    EXPECT_NE(out.str().find("00-1A-7D-DA-71-13  Telefon Anna  [5A-02-0C Phone, Smartphone]"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("channel"), std::string::npos);
}

} // namespace
