// scan against the simulated devices: every device in the order of its first report, its name
// (null when it gives none) and Class of Device texts with their numbers, and with --services
// what its SDP server offers, or why that is unknown. A scan cut short still lists what it found.

#include "cli/CliScan.h"
#include "cli/CliMain.h"
#include "cli/TCliSession.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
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
    EXPECT_EQ(err.str(), "");

    // In the order of the first report.
    const std::size_t anna = json.find("\"address\": \"00-1A-7D-DA-71-13\"");
    const std::size_t printer = json.find("\"address\": \"00-80-37-14-2F-A1\"");
    const std::size_t pc = json.find("\"address\": \"00-1B-DC-0F-4C-22\"");
    const std::size_t nameless = json.find("\"address\": \"06-05-04-03-02-01\"");
    ASSERT_NE(nameless, std::string::npos) << json;
    EXPECT_LT(anna, printer);
    EXPECT_LT(printer, pc);
    EXPECT_LT(pc, nameless);

    // The texts as the program shows them, each beside its number; the service classes one by one.
    EXPECT_NE(json.find("\"name\": \"Telefon Anna\",\n"
                        "      \"class_of_device\": \"5A-02-0C\",\n"
                        "      \"major\": \"Phone\",\n"
                        "      \"major_code\": 2,\n"
                        "      \"minor\": \"Smartphone\",\n"
                        "      \"minor_code\": 3,\n"
                        "      \"service_classes\": [\n"
                        "        \"Networking\",\n"
                        "        \"Capturing\",\n"
                        "        \"Object Transfer\",\n"
                        "        \"Telephony\"\n"
                        "      ],\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"name\": \"Drucker B\xC3\xBCro\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": null,\n      \"class_of_device\": \"00-00-00\",\n      \"major\": "
                        "\"Miscelanious\",\n      \"major_code\": 0,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"service_classes\": [],"), std::string::npos) << json;

    // Six services of the phone, two of the printer, six of the PC, none of the silent device:
    // an empty list, since its search succeeded.
    std::size_t services = 0;
    for (const TSimDevice& device : scenario.devices)
        services += device.services.size();
    EXPECT_EQ(Count(json, "\"kind\": "), services) << json;
    EXPECT_EQ(Count(json, "\"services\": ["), scenario.devices.size());
    EXPECT_EQ(Count(json, "\"error\": null"), scenario.devices.size());
    EXPECT_NE(json.find("\"services\": [],\n      \"error\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"Dial-up Networking\",\n          \"kind\": \"serial\",\n"
                        "          \"psm\": 3,\n          \"channel\": 1\n"),
              std::string::npos)
        << json;
    // Printing runs over L2CAP alone: no RFCOMM channel.
    EXPECT_NE(json.find("\"kind\": \"hcrp\",\n          \"psm\": 4097,\n          \"channel\": null\n"),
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
    EXPECT_EQ(out.str().find("services"), std::string::npos);
}

// On a terminal the error stream tells what is going on; the data stays on its own stream.
TEST(CliScan, ProgressSaysWhatIsAskedOfWhom) {
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(
        TSimScenario::FromArguments({"--sdp-fault", "00-80-37-14-2F-A1,connect-fail"}, scenario, error))
        << error;
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunCli({"--port", sim.PortName(), "scan", "--services"}, out, err, true), kExitDone)
        << err.str();
    for (const char* line :
         {"Searching for devices ...\n", "Found 00-1A-7D-DA-71-13\n", "Found 00-1B-DC-0F-4C-22\n",
          "Asking Telefon Anna (00-1A-7D-DA-71-13) for its services ...\n",
          "  00-80-37-14-2F-A1: the connection failed (error 0x04)\n"})
        EXPECT_NE(err.str().find(line), std::string::npos) << line << "\n" << err.str();
    EXPECT_EQ(out.str().find("Asking"), std::string::npos);
    EXPECT_NE(
        out.str().find(
            "00-80-37-14-2F-A1  Drucker B\xC3\xBC"
            "ro  [04-06-80 Imaging, Printer]\n    services unknown: the connection failed (error 0x04)\n"),
        std::string::npos)
        << out.str();
}

// What the adapter or a device owes and does not give: the scan goes on or ends with what it has.
struct TFaultCase {
    const char* name;
    std::vector<std::string> options; // the simulator's
    int code;
    std::vector<const char*> inJson;
    const char* inErr; // nullptr: nothing
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class CliScanFaults : public testing::TestWithParam<TFaultCase> {};

TEST_P(CliScanFaults, ListsWhatWasFound) {
    const TFaultCase& c = GetParam();
    TSimScenario scenario = TSimScenario::Default();
    std::string error;
    ASSERT_TRUE(TSimScenario::FromArguments(c.options, scenario, error)) << error;
    TSimAdapter sim(scenario);
    ASSERT_TRUE(sim.Start());

    std::ostringstream out;
    std::ostringstream err;
    int code = -1;
    {
        TCliSession session(err, false);
        ASSERT_TRUE(session.Open(sim.PortName())) << err.str();
        // A short inquiry, and short waits for what does not come.
        session.Adapter().Frames().SetInquiryDuration(1);
        code = Scan(session, true, true, out, err, TScanWaits{300, 700});
    }

    EXPECT_EQ(code, c.code) << err.str();
    for (const char* text : c.inJson)
        EXPECT_NE(out.str().find(text), std::string::npos) << text << "\n" << out.str();
    if (c.inErr)
        EXPECT_NE(err.str().find(c.inErr), std::string::npos) << err.str();
    else
        EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(sim.WaitForFrame(TL_CLOSE_CONFIG_SESSION, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliScanFaults,
    testing::Values(
        // A device's name never comes: it is listed without one, the others with theirs.
        TFaultCase{
            "NameNeverComes",
            {"--device", "01-02-03-04-05-06,class=0x000104,name-silent"},
            kExitDone,
            {"\"address\": \"01-02-03-04-05-06\",\n      \"name\": null,", "\"name\": \"Arbeitsplatz-PC\""},
            nullptr},
        // A failed service search is no empty one.
        TFaultCase{"ServiceSearchFails",
                   {"--sdp-fault", "00-80-37-14-2F-A1,connect-fail=0x08"},
                   kExitDone,
                   {"\"services\": null,\n      \"error\": \"the connection failed (error 0x08)\""},
                   nullptr},
        // The inquiry never ends: what it found is listed, named, and the exit code tells.
        TFaultCase{
            "InquiryNeverEnds",
            {"--fault", "endless-inquiry"},
            kExitNoAdapter,
            {"\"name\": \"Telefon Anna\"", "\"name\": \"Arbeitsplatz-PC\"", "\"kind\": \"hcrp\""},
            "tessarlink-cli: the adapter did not end its search; the 3 devices found so far are listed\n"}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.name); });

} // namespace
