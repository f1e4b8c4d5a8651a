#include "core/devices/DeviceList.h"

#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Devices 00-0A-3A-00-00-0n, held least significant byte first.
BD_ADDR Address(std::uint8_t n) {
    return {n, 0x00, 0x00, 0x3A, 0x0A, 0x00};
}

std::string Text(std::uint8_t n) {
    return BdAddrToText(Address(n));
}

TInquiryResult Report(std::uint8_t n, std::uint32_t classOfDevice = 0x5A020C, std::uint8_t repetitionMode = 1,
                      std::uint8_t scanMode = 0) {
    TInquiryResult report;
    report.address = Address(n);
    report.pageScanRepetitionMode = repetitionMode;
    report.pageScanPeriodMode = 2;
    report.pageScanMode = scanMode;
    report.classOfDevice = classOfDevice;
    report.clockOffset = 0x1234;
    return report;
}

TServiceList OneService(const char* name) {
    TServiceList services;
    auto service = std::make_unique<TService>();
    service->valid = true;
    service->record = NewServiceRecord();
    service->record->name = name;
    services.push_back(std::move(service));
    return services;
}

// Records every frame the list sends.
class RecordingSink : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        frames.emplace_back(data, data + count);
        return count;
    }
    std::vector<Bytes> frames;
};

// The frame of a remote name request for device n with the given page scan modes.
Bytes NameRequest(std::uint8_t n, std::uint8_t repetitionMode = 1, std::uint8_t scanMode = 0) {
    Bytes frame = Hex("00 04 00 0E  04 19 00 0A");
    const BD_ADDR address = Address(n);
    frame.insert(frame.end(), address.begin(), address.end());
    frame.insert(frame.end(), {repetitionMode, scanMode, 0x00, 0x00});
    return frame;
}

// The page as the list sees it: every call as one line, in order.
class FakeView : public TDeviceListView {
public:
    void DeviceAdded(const TDeviceInfo& device) override { Log("added", device); }
    void DeviceClassChanged(const TDeviceInfo& device) override { Log("class", device); }
    void DeviceNameChanged(const TDeviceInfo& device) override {
        calls.push_back("name " + DeviceDisplayText(device));
    }
    void DeviceRemoving(const TDeviceInfo& device) override {
        // Still in the list while the page takes its node away.
        EXPECT_TRUE(list && list->Contains(&device));
        Log("removing", device);
    }
    void ServicesChanged(const TDeviceInfo& device) override { Log("services", device); }
    void NameAnswered(const BD_ADDR& address, const std::string& localName) override {
        calls.push_back("answered " + std::string(BdAddrToText(address)) + " " + localName);
    }
    void ShowStatus(const std::string& text) override { calls.push_back("status " + text); }
    bool AutoQueryServices() const override { return autoQuery; }
    void QueryServices(TDeviceInfo& device) override {
        // One query at a time, as on the page: a nested one returns at once.
        if (querying) {
            Log("query refused", device);
            return;
        }
        querying = true;
        const BD_ADDR address = device.address;
        Log("query", device);
        if (whileQuerying)
            whileQuerying(device);
        // The device may have left the list meanwhile, but it is still there to read.
        EXPECT_EQ(device.address, address);
        querying = false;
        Log("query done", device);
    }
    void NameSequenceEnded() override { calls.push_back("ended"); }

    // The lines that start with prefix, without it.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(prefix + " ", 0) == 0)
                found.push_back(call.substr(prefix.size() + 1));
        return found;
    }

    TDeviceList* list = nullptr;
    bool autoQuery = false;
    bool querying = false;
    std::function<void(TDeviceInfo&)> whileQuerying;
    std::vector<std::string> calls;

private:
    void Log(const char* what, const TDeviceInfo& device) {
        calls.push_back(std::string(what) + " " + BdAddrToText(device.address));
    }
};

class FakeMarker : public TInstalledMarker {
public:
    explicit FakeMarker(std::vector<std::string>& calls) : calls_(calls) {}
    void MarkInstalled(TDeviceInfo& device) override {
        calls_.push_back(std::string("mark ") + BdAddrToText(device.address));
        if (!device.services.empty())
            device.services.front()->installedMark = "installed";
    }

private:
    std::vector<std::string>& calls_;
};

class DeviceListTest : public ::testing::Test {
protected:
    DeviceListTest() { view.list = &list; }

    // A search that reports the devices, then completes.
    void Search(std::initializer_list<std::uint8_t> found) {
        for (std::uint8_t n : found)
            list.OnInquiryResult(Report(n));
        list.OnInquiryComplete(frames);
    }
    // The adapter's answer to a name request, as 2006 brings it.
    void Answer(std::uint8_t n, const std::string& utf8Name, std::uint8_t status = 0) {
        const BD_ADDR address = Address(n);
        list.OnRemoteName(status, &address, utf8Name);
        list.NextNameRequest(frames);
    }
    std::string NameOf(std::uint8_t n) const { return list.DeviceNameText(Address(n)); }

    RecordingSink sink;
    TFrameWriter frames{&sink};
    FakeView view;
    FakeMarker marker{view.calls};
    TDeviceList list{&view, &marker};
};

// --- Inquiry results ----------------------------------------------------------------------------

TEST_F(DeviceListTest, NewDevicesAreAppendedInOrderOfDiscovery) {
    list.OnInquiryResult(Report(2, 0x040680, 2, 1));
    list.OnInquiryResult(Report(1, 0x1234567)); // a class wider than 24 bits keeps its low 24
    ASSERT_EQ(list.DeviceCount(), 2u);
    const TDeviceInfo* first = list.DeviceAt(0);
    EXPECT_EQ(first->address, Address(2));
    EXPECT_EQ(first->classOfDevice, 0x040680u);
    EXPECT_EQ(first->pageScanRepetitionMode, 2);
    EXPECT_EQ(first->pageScanPeriodMode, 2);
    EXPECT_EQ(first->pageScanMode, 1);
    EXPECT_TRUE(first->found);
    EXPECT_EQ(first->misses, 0);
    EXPECT_EQ(first->state, 0u);
    EXPECT_TRUE(first->name.empty());
    EXPECT_EQ(list.DeviceAt(1)->classOfDevice, 0x234567u);
    EXPECT_EQ(list.DeviceAt(2), nullptr);
    EXPECT_EQ(list.FindDevice(Address(1)), list.DeviceAt(1));
    EXPECT_EQ(list.FindDevice(Address(3)), nullptr);
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"added " + Text(2), "status Ger\xC3\xA4t gefunden: " + Text(2),
                                        "added " + Text(1), "status Ger\xC3\xA4t gefunden: " + Text(1)}));
}

struct RepeatCase {
    const char* name;
    std::uint32_t laterClass;
    bool classChanges;
};

// A device already known with a name and a service is reported again, with other page scan modes.
TEST_F(DeviceListTest, RepeatedReportOfAKnownDevice) {
    const RepeatCase cases[] = {
        {"same class", 0x5A020C, false},
        {"class 00-00-00 says nothing", 0x000000, false},
        {"another class is another device", 0x200404, true},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceList devices(&view);
        devices.OnInquiryResult(Report(1, 0x5A020C, 1, 0));
        devices.SetDeviceName(Address(1), "Telefon");
        TServiceList services = OneService("Dial-up");
        devices.SetDeviceServices(Address(1), services);
        devices.FindDevice(Address(1))->misses = 2;
        view.calls.clear();

        devices.OnInquiryResult(Report(1, c.laterClass, 2, 1));

        ASSERT_EQ(devices.DeviceCount(), 1u);
        const TDeviceInfo& device = *devices.DeviceAt(0);
        EXPECT_EQ(device.misses, 0);
        EXPECT_EQ(device.pageScanRepetitionMode, 1);
        EXPECT_EQ(device.pageScanMode, 0);
        EXPECT_EQ(device.classOfDevice, c.classChanges ? c.laterClass : 0x5A020Cu);
        EXPECT_EQ(device.name, c.classChanges ? "" : "Telefon");
        EXPECT_EQ(device.services.size(), c.classChanges ? 0u : 1u);
        std::vector<std::string> expected;
        if (c.classChanges)
            expected.push_back("class " + Text(1));
        expected.push_back("status Ger\xC3\xA4t gefunden: " + Text(1));
        EXPECT_EQ(view.calls, expected);
    }
}

// --- Names --------------------------------------------------------------------------------------

struct NameCase {
    const char* name;
    std::string given;
    std::string stored;
};

TEST_F(DeviceListTest, SetDeviceNameKeepsAtMost248Bytes) {
    const std::string a248(248, 'a');
    const NameCase cases[] = {
        {"plain", "Drucker B\xC3\xBCro", "Drucker B\xC3\xBCro"},
        {"248 bytes whole", a248, a248},
        {"300 bytes cut", std::string(300, 'x'), std::string(248, 'x')},
        {"nothing after a zero", std::string("Telefon\0Rest", 12), "Telefon"},
        // A UTF-8 local set is cut between characters, never inside one.
        {"two-byte character across the end", std::string(247, 'a') + "\xC3\xA4", std::string(247, 'a')},
        {"two-byte character just fits", std::string(246, 'a') + "\xC3\xA4" + "b",
         std::string(246, 'a') + "\xC3\xA4"},
        {"four-byte character across the end", std::string(245, 'a') + "\xF0\x9F\x93\xB1",
         std::string(245, 'a')},
        {"continuation bytes without a start", std::string(247, 'a') + "\x80\x80",
         std::string(247, 'a') + "\x80"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        list.OnInquiryResult(Report(1));
        list.SetDeviceName(Address(1), c.given);
        EXPECT_EQ(NameOf(1), c.stored);
        EXPECT_EQ(view.calls.back(), "name " + DeviceDisplayText(*list.DeviceAt(0)));
    }
}

TEST_F(DeviceListTest, EmptyNamesAndUnknownAddressesChangeNothing) {
    list.OnInquiryResult(Report(1));
    list.SetDeviceName(Address(1), "Telefon");
    view.calls.clear();
    list.SetDeviceName(Address(1), "");
    list.SetDeviceName(Address(1), std::string("\0Rest", 5));
    list.SetDeviceName(Address(2), "Fremd");
    EXPECT_EQ(NameOf(1), "Telefon");
    EXPECT_EQ(NameOf(2), "");
    EXPECT_EQ(list.DeviceCount(), 1u);
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(DeviceListTest, NameInAn8BitLocalSetIsCutAtExactly248Bytes) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool latin1 = false;
    for (const char* name : {"de_DE.ISO-8859-1", "de_DE.iso88591", "de_DE@euro", "en_US.ISO-8859-1"})
        if (std::setlocale(LC_ALL, name)) {
            latin1 = true;
            break;
        }
    if (!latin1)
        GTEST_SKIP() << "no Latin-1 locale";
    list.OnInquiryResult(Report(1));
    // Bytes that would be a UTF-8 character are two characters here.
    list.SetDeviceName(Address(1), std::string(247, 'a') + "\xC3\xA4");
    const std::string stored = NameOf(1);
    // A UTF-8 answer is converted: "ä" is one byte.
    const BD_ADDR address = Address(2);
    list.OnInquiryResult(Report(2));
    list.OnRemoteName(0, &address, "B\xC3\xBCro");
    const std::string converted = NameOf(2);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(stored, std::string(247, 'a') + "\xC3");
    EXPECT_EQ(converted, "B\xFCro");
}

struct DisplayCase {
    const char* name;
    std::string stored;
    std::string shown; // before " (address)"
};

TEST_F(DeviceListTest, DisplayTextShortensNamesOver234Bytes) {
    const DisplayCase cases[] = {
        {"234 bytes whole", std::string(234, 'n'), std::string(234, 'n')},
        {"235 bytes cut", std::string(235, 'n'), std::string(230, 'n') + "..."},
        {"248 bytes cut", std::string(248, 'n'), std::string(230, 'n') + "..."},
        {"character across the cut", std::string(229, 'n') + "\xC3\xA4" + std::string(10, 'n'),
         std::string(229, 'n') + "..."},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceInfo device;
        device.address = Address(1);
        EXPECT_EQ(DeviceDisplayText(device), "00-0A-3A-00-00-01");
        device.name = c.stored;
        EXPECT_EQ(DeviceDisplayText(device), c.shown + " (00-0A-3A-00-00-01)");
    }
}

TEST_F(DeviceListTest, A300ByteNameAnswerIsStoredAs248AndShownAs230) {
    list.OnInquiryResult(Report(1));
    const BD_ADDR address = Address(1);
    list.OnRemoteName(0, &address, std::string(300, 'x'));
    EXPECT_EQ(NameOf(1), std::string(248, 'x'));
    EXPECT_EQ(DeviceDisplayText(*list.DeviceAt(0)), std::string(230, 'x') + "... (" + Text(1) + ")");
}

struct AnswerCase {
    const char* name;
    std::uint8_t status;
    std::uint8_t device; // 0: no address
    std::string utf8Name;
    std::string stored;                      // name of device 1 afterwards
    std::optional<std::string> answeredName; // what the page hears; nullopt: nothing
};

TEST_F(DeviceListTest, NameAnswers) {
    const AnswerCase cases[] = {
        {"name", 0, 1, "Drucker B\xC3\xBCro", "Drucker B\xC3\xBCro", "Drucker B\xC3\xBCro"},
        {"page time-out", 0x04, 1, "Drucker", "Alt", std::nullopt},
        {"failed without an address", 1, 0, "", "Alt", std::nullopt},
        {"empty name keeps the stored one", 0, 1, "", "Alt", ""},
        {"address not in the list", 0, 9, "Fremd", "Alt", "Fremd"},
        {"malformed UTF-8", 0, 1, "B\xFCro \xC3", "B?ro ?", "B?ro ?"},
        // The page hears what the conversion buffer held.
        {"longer than the conversion buffer", 0, 1, std::string(600, 'y'), std::string(248, 'y'),
         std::string(511, 'y')},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceList devices(&view);
        devices.OnInquiryResult(Report(1));
        devices.SetDeviceName(Address(1), "Alt");
        view.calls.clear();
        const BD_ADDR address = Address(c.device);
        devices.OnRemoteName(c.status, c.device ? &address : nullptr, c.utf8Name);
        EXPECT_EQ(devices.DeviceNameText(Address(1)), c.stored);
        EXPECT_EQ(devices.DeviceCount(), 1u);
        const auto answered = view.Only("answered");
        if (c.answeredName)
            EXPECT_EQ(answered, (std::vector<std::string>{Text(c.device) + " " + *c.answeredName}));
        else
            EXPECT_TRUE(answered.empty());
        EXPECT_TRUE(sink.frames.empty()); // the answer alone asks nothing
    }
}

TEST_F(DeviceListTest, DeviceNameTextAndClearingNames) {
    Search({1, 2});
    Answer(1, "Eins");
    Answer(2, "Zwei");
    EXPECT_EQ(NameOf(1), "Eins");
    EXPECT_EQ(NameOf(7), "");

    view.calls.clear();
    list.ClearDeviceName(*list.DeviceAt(0));
    EXPECT_EQ(NameOf(1), "");
    EXPECT_EQ(NameOf(2), "Zwei");
    list.ClearAllDeviceNames();
    EXPECT_EQ(NameOf(2), "");
    EXPECT_EQ(view.Only("name"), (std::vector<std::string>{Text(1), Text(1), Text(2)}));

    // Forgotten names are asked again after the next search.
    sink.frames.clear();
    Search({1, 2});
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(1)}));
}

// --- The name-request sequence ------------------------------------------------------------------

TEST_F(DeviceListTest, NamesAreAskedOneAtATimeForDevicesWithoutOne) {
    // The first report's page scan modes go into the request; a second report's do not.
    list.OnInquiryResult(Report(1, 0x5A020C, 2, 1));
    list.OnInquiryResult(Report(2));
    list.OnInquiryResult(Report(3, 0x040680, 0, 3));
    list.OnInquiryResult(Report(1, 0x5A020C, 1, 0));
    list.SetDeviceName(Address(2), "Hat schon einen");
    view.calls.clear();

    list.OnInquiryComplete(frames);
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(1, 2, 1)}));
    Answer(1, "Eins");
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(1, 2, 1), NameRequest(3, 0, 3)}));
    // A failed answer moves on just the same.
    Answer(3, "", 0x04);
    EXPECT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(NameOf(3), "");
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "status Frage nach Namen von " + Text(1),
                              "name Eins (" + Text(1) + ")",
                              "answered " + Text(1) + " Eins",
                              "status Frage nach Namen von " + Text(3),
                              "ended",
                          }));
}

TEST_F(DeviceListTest, SearchWithoutDevicesEndsAtOnce) {
    list.OnInquiryComplete(frames);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ended"}));
}

TEST_F(DeviceListTest, AutomaticServiceQueryForEveryVisitedDeviceWithoutServices) {
    view.autoQuery = true;
    list.OnInquiryResult(Report(1));
    list.OnInquiryResult(Report(2));
    list.OnInquiryResult(Report(3));
    list.OnInquiryResult(Report(4));
    list.SetDeviceName(Address(2), "Zwei");
    list.SetDeviceName(Address(3), "Drei");
    TServiceList services = OneService("Serial Port");
    list.SetDeviceServices(Address(3), services);
    view.whileQuerying = [this](TDeviceInfo& device) {
        if (device.address == Address(4)) {
            TServiceList found = OneService("OBEX");
            list.SetDeviceServices(device.address, found);
        }
    };
    view.calls.clear();

    list.OnInquiryComplete(frames);
    Answer(1, "Eins");
    Answer(4, "Vier");
    auto steps = view.calls;
    std::erase_if(steps, [](const std::string& call) { return call.rfind("status ", 0) == 0; });
    // Device 3 has services and is not asked; the last one is asked before the sequence ends.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "name Eins (" + Text(1) + ")", "answered " + Text(1) + " Eins", "query " + Text(1),
                         "query done " + Text(1), "query " + Text(2), "query done " + Text(2),
                         "name Vier (" + Text(4) + ")", "answered " + Text(4) + " Vier", "query " + Text(4),
                         "mark " + Text(4), "services " + Text(4), "query done " + Text(4), "ended"}));
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(1), NameRequest(4)}));
}

// --- Aging --------------------------------------------------------------------------------------

TEST_F(DeviceListTest, DeviceMissedByThreeSearchesIsRemovedAtTheEndOfTheThird) {
    Search({1, 2, 3});
    list.DeviceAt(2)->state = 0x01; // held by a connection: never aged
    for (std::uint8_t n : {1, 2, 3})
        Answer(n, "Name");
    Search({2});
    Search({});
    EXPECT_EQ(list.DeviceCount(), 3u);
    EXPECT_EQ(list.DeviceAt(0)->misses, 3);
    EXPECT_EQ(list.DeviceAt(1)->misses, 2);
    EXPECT_TRUE(view.Only("removing").empty());

    Search({});
    ASSERT_EQ(list.DeviceCount(), 2u);
    EXPECT_EQ(list.DeviceAt(0)->address, Address(2));
    EXPECT_EQ(list.DeviceAt(1)->address, Address(3));
    EXPECT_EQ(view.Only("removing"), (std::vector<std::string>{Text(1)}));

    Search({2}); // a report in time keeps it
    Search({});
    Search({});
    EXPECT_EQ(list.DeviceCount(), 2u);
    Search({});
    ASSERT_EQ(list.DeviceCount(), 1u);
    EXPECT_EQ(list.DeviceAt(0)->address, Address(3));
    EXPECT_EQ(list.DeviceAt(0)->misses, 1);
}

TEST_F(DeviceListTest, ServiceListsAreTakenOnlyForKnownDevices) {
    list.OnInquiryResult(Report(1));
    TServiceList first = OneService("Serial Port");
    list.SetDeviceServices(Address(1), first);
    EXPECT_TRUE(first.empty());
    view.calls.clear();

    TServiceList stray = OneService("Fax");
    list.SetDeviceServices(Address(2), stray);
    ASSERT_EQ(stray.size(), 1u); // the caller keeps it
    EXPECT_TRUE(view.calls.empty());

    TServiceList second = OneService("OBEX");
    second.push_back(std::make_unique<TService>());
    list.SetDeviceServices(Address(1), second);
    EXPECT_TRUE(second.empty());
    const TDeviceInfo& device = *list.DeviceAt(0);
    ASSERT_EQ(device.services.size(), 2u);
    EXPECT_EQ(device.services[0]->record->name, "OBEX");
    EXPECT_EQ(device.services[0]->installedMark, "installed");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"mark " + Text(1), "services " + Text(1)}));

    TDeviceList withoutPage; // neither page nor marker
    withoutPage.OnInquiryResult(Report(1));
    withoutPage.SetDeviceServices(Address(1), stray);
    EXPECT_TRUE(stray.empty());
    withoutPage.OnInquiryComplete(frames);
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(1)}));
}

// --- Frames that arrive while a service query waits ---------------------------------------------

// The query waits so long that three searches end meanwhile: the queried device is aged out
// under it while a device that is still reported stays.
TEST_F(DeviceListTest, DeviceAgedOutWhileItsServicesAreQueried) {
    view.autoQuery = true;
    Search({1, 2});
    view.whileQuerying = [this](TDeviceInfo& device) {
        if (device.address != Address(1))
            return;
        for (int i = 0; i < 3; ++i)
            Search({2});
    };
    sink.frames.clear();
    view.calls.clear();

    Answer(1, "Eins"); // device 1 is queried; its wait sees three searches

    EXPECT_FALSE(list.FindDevice(Address(1)));
    ASSERT_EQ(list.DeviceCount(), 1u);
    // Every completed search asked device 2 again; the step that waited asked nothing after.
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(2), NameRequest(2), NameRequest(2)}));
    EXPECT_EQ(view.Only("removing"), (std::vector<std::string>{Text(1)}));
    EXPECT_EQ(view.calls.back(), "query done " + Text(1));
    EXPECT_TRUE(view.Only("ended").empty());

    // The sequence goes on from the nested step's request.
    view.calls.clear();
    view.whileQuerying = nullptr;
    Answer(2, "Zwei");
    EXPECT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(view.Only("query"), (std::vector<std::string>{Text(2), "done " + Text(2)}));
    EXPECT_EQ(view.calls.back(), "ended");
}

// A name answer from an earlier request arrives during the wait and runs the next step: that
// step's request is the only one, the step that waited sends none.
TEST_F(DeviceListTest, NameAnswerArrivingWhileAServiceQueryWaits) {
    view.autoQuery = true;
    Search({1, 2, 3});
    view.whileQuerying = [this](TDeviceInfo& device) {
        if (device.address == Address(1))
            Answer(2, "Zwei");
    };
    sink.frames.clear();
    view.calls.clear();

    Answer(1, "Eins");

    EXPECT_EQ(NameOf(2), "Zwei");
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(3)}));
    EXPECT_EQ(view.Only("query refused"), (std::vector<std::string>{Text(1), Text(2)}));
    EXPECT_TRUE(view.Only("ended").empty());

    view.whileQuerying = nullptr;
    Answer(3, "Drei");
    EXPECT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(view.calls.back(), "ended");
}

// Aging removes the device the sequence is visiting (its request still unanswered): its late
// answer and the step after it never reach the removed device.
TEST_F(DeviceListTest, DeviceVisitedByTheSequenceIsAgedOut) {
    Search({1});
    // Its request is out; three more passes remove it, and with it the sequence's current device.
    for (int i = 0; i < 3; ++i)
        list.AgeDevices();
    EXPECT_EQ(list.DeviceCount(), 0u);
    list.OnInquiryResult(Report(2));
    view.autoQuery = true;
    sink.frames.clear();

    Answer(1, "Eins");
    EXPECT_EQ(NameOf(1), "");
    EXPECT_TRUE(view.Only("query").empty());
    // The step goes on behind the removed device: device 2 came later and is asked.
    EXPECT_EQ(sink.frames, (std::vector<Bytes>{NameRequest(2)}));
}

} // namespace
