// The name requests after a search and the service queries between them, as the page drives
// them: each query ends only when the test says so, as a discovery dialog would report it.
#include "core/devices/QuerySequence.h"

#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Devices 00-0A-3A-00-00-0n, held least significant byte first.
BD_ADDR Address(std::uint8_t n) {
    return {n, 0x00, 0x00, 0x3A, 0x0A, 0x00};
}

std::string Text(std::uint8_t n) {
    return BdAddrToText(Address(n));
}

TInquiryResult Report(std::uint8_t n) {
    TInquiryResult report;
    report.address = Address(n);
    report.pageScanRepetitionMode = 1;
    report.classOfDevice = 0x5A020C;
    return report;
}

// The frames sent, each named by what it is: "name <address>" or "done".
class RecordingSink : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        const std::uint16_t type = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
        if (type == TL_SERVICE_QUERY_DONE)
            frames.push_back("done");
        else if (count >= 14 && data[4] == 0x04 && data[5] == 0x19)
            frames.push_back("name " + std::string(BdAddrToText(BdAddrFromBytes(data + 8))));
        else
            frames.push_back(HexText(data, static_cast<std::size_t>(count)));
        return count;
    }
    std::vector<std::string> frames;
};

// The page: one query at a time, running until the test ends it; removals reach the sequence
// as the page's view passes them on.
class FakePage : public TQuerySequenceHost, public TDeviceListView {
public:
    bool AutoQueryServices() const override { return autoQuery; }
    bool StartQuery(TDeviceInfo& device, bool interactive) override {
        if (running) {
            calls.push_back("refused " + std::string(BdAddrToText(device.address)));
            return false;
        }
        calls.push_back(std::string(interactive ? "user query " : "query ") + BdAddrToText(device.address));
        running = !endsAtOnce;
        return running;
    }
    void ShowStatus(const std::string&) override {}
    void NameSequenceEnded() override { calls.push_back("ended"); }
    bool Ending() const override { return ending; }

    void DeviceAdded(const TDeviceInfo&) override {}
    void DeviceClassChanged(const TDeviceInfo&) override {}
    void DeviceNameChanged(const TDeviceInfo&) override {}
    void DeviceRemoving(const TDeviceInfo& device) override {
        if (sequence)
            sequence->DeviceRemoving(device);
    }
    void ServicesChanged(const TDeviceInfo&) override {}
    void NameAnswered(const BD_ADDR&, const std::string&) override {}
    void QueryServices(TDeviceInfo&) override { ADD_FAILURE() << "the list's own sequence ran"; }

    TQuerySequence* sequence = nullptr;
    bool autoQuery = true;
    bool endsAtOnce = false;
    bool ending = false;
    bool running = false;
    std::vector<std::string> calls;
};

class QuerySequenceTest : public ::testing::Test {
protected:
    QuerySequenceTest() { page.sequence = &sequence; }

    // A search that reports the devices, then completes (the list ages first, as on the page).
    void Search(std::initializer_list<std::uint8_t> found) {
        for (std::uint8_t n : found)
            list.OnInquiryResult(Report(n));
        list.AgeDevices();
        sequence.SearchCompleted();
    }
    void Answer(std::uint8_t n, const std::string& name) {
        list.SetDeviceName(Address(n), name);
        sequence.NextNameRequest();
    }
    void EndQuery() {
        page.running = false;
        sequence.QueryEnded();
    }
    // Frames and page calls since the last look, in one list.
    std::vector<std::string> Taken() {
        std::vector<std::string> taken = page.calls;
        taken.insert(taken.end(), sink.frames.begin(), sink.frames.end());
        page.calls.clear();
        sink.frames.clear();
        return taken;
    }

    RecordingSink sink;
    TFrameWriter frames{&sink};
    FakePage page;
    TDeviceList list{&page};
    TQuerySequence sequence{list, page, frames};
};

using Steps = std::vector<std::string>;

TEST_F(QuerySequenceTest, EachDeviceIsNamedThenQueriedAndTheNextWaitsForTheQuerysEnd) {
    list.OnInquiryResult(Report(1));
    list.OnInquiryResult(Report(2));
    list.OnInquiryResult(Report(3));
    list.OnInquiryResult(Report(4));
    list.SetDeviceName(Address(2), "Zwei");
    list.SetDeviceName(Address(3), "Drei");
    TServiceList services;
    services.push_back(std::make_unique<TService>());
    list.SetDeviceServices(Address(3), services);

    Search({});
    EXPECT_EQ(Taken(), Steps{"name " + Text(1)});
    Answer(1, "Eins");
    EXPECT_EQ(Taken(), Steps{"query " + Text(1)});
    EXPECT_EQ(sequence.Waiter(), TQuerySequence::TWaiter::NameSequence);
    // Device 2 has its name: queried at once, without a request. Device 3 has services.
    EndQuery();
    EXPECT_EQ(Taken(), Steps{"query " + Text(2)});
    EndQuery();
    EXPECT_EQ(Taken(), Steps{"name " + Text(4)});
    Answer(4, "Vier");
    EndQuery();
    EXPECT_EQ(Taken(), (Steps{"query " + Text(4), "ended"}));
    EXPECT_EQ(sequence.Waiter(), TQuerySequence::TWaiter::None);
    // A query's end that nobody waits for continues nothing.
    EndQuery();
    EXPECT_TRUE(Taken().empty());
}

TEST_F(QuerySequenceTest, WithoutAutomaticQueriesOrWhenQueriesEndAtOnceTheNamesFollowEachOther) {
    for (const bool autoQuery : {false, true}) {
        SCOPED_TRACE(autoQuery);
        page.autoQuery = autoQuery;
        page.endsAtOnce = true;
        Search({1, 2});
        Answer(1, "Eins");
        Answer(2, "Zwei");
        const Steps expected = autoQuery ? Steps{"query " + Text(1), "query " + Text(2), "ended",
                                                 "name " + Text(1), "name " + Text(2)}
                                         : Steps{"ended", "name " + Text(1), "name " + Text(2)};
        EXPECT_EQ(Taken(), expected);
        list.ClearAllDeviceNames();
        for (std::size_t i = 0; i < list.DeviceCount(); ++i)
            list.DeviceAt(i)->services.clear();
    }
}

// A name answer while a query runs takes the sequence over: its step finds every query refused
// and moves on; the end of the query then sends nothing more.
TEST_F(QuerySequenceTest, NameAnswerWhileAQueryRunsTakesTheSequenceOver) {
    Search({1, 2, 3});
    Answer(1, "Eins");
    EXPECT_EQ(Taken(), (Steps{"query " + Text(1), "name " + Text(1)}));
    Answer(2, "Zwei");
    EXPECT_EQ(Taken(), (Steps{"refused " + Text(1), "refused " + Text(2), "name " + Text(3)}));
    EndQuery();
    EXPECT_TRUE(Taken().empty());
    Answer(3, "Drei");
    EndQuery();
    EXPECT_EQ(Taken(), (Steps{"query " + Text(3), "ended"}));
}

// The queried device is aged out before its query ends: the sequence goes on with the device
// behind it, which has moved up into its place.
TEST_F(QuerySequenceTest, DeviceLeavingTheListWhileQueriedIsSkippedWithoutLosingTheNext) {
    Search({1, 2});
    Answer(1, "Eins");
    Taken();
    for (int i = 0; i < TDeviceList::kRemoveAfterMisses + 1; ++i) {
        list.OnInquiryResult(Report(2));
        list.AgeDevices();
    }
    ASSERT_FALSE(list.FindDevice(Address(1)));
    EndQuery();
    EXPECT_EQ(Taken(), Steps{"name " + Text(2)});
}

TEST_F(QuerySequenceTest, UserQueryTellsTheAdapterItIsDoneAfterItsEndOrAtOnce) {
    Search({1, 2});
    Taken();
    TDeviceInfo* first = list.DeviceAt(0);
    sequence.QueryServicesOf(first);
    EXPECT_EQ(Taken(), Steps{"user query " + Text(1)});
    EXPECT_EQ(sequence.Waiter(), TQuerySequence::TWaiter::User);
    // A second one while it runs, and one without a device, are done at once.
    sequence.QueryServicesOf(list.DeviceAt(1));
    sequence.QueryServicesOf(nullptr);
    EXPECT_EQ(Taken(), (Steps{"refused " + Text(2), "done", "done"}));
    EndQuery();
    EXPECT_EQ(Taken(), Steps{"done"});

    // A device that has left the list is not queried.
    TDeviceInfo gone;
    sequence.QueryServicesOf(&gone);
    EXPECT_EQ(Taken(), Steps{"done"});
}

TEST_F(QuerySequenceTest, PageGoingAwayOrProgramEndingAsksNothingNew) {
    // The page goes while the user's query runs: the adapter still hears that it is done.
    Search({1});
    Taken();
    sequence.QueryServicesOf(list.DeviceAt(0));
    sequence.Abandon();
    EXPECT_EQ(Taken(), (Steps{"user query " + Text(1), "done"}));
    page.running = false;
    sequence.QueryEnded();
    EXPECT_TRUE(Taken().empty());

    // The program ends while the sequence waits for a query: its end asks no further name.
    list.ClearAllDeviceNames();
    Search({1, 2});
    Answer(1, "Eins");
    Taken();
    page.ending = true;
    EndQuery();
    sequence.NextNameRequest();
    sequence.QueryServicesOf(list.DeviceAt(1));
    EXPECT_EQ(Taken(), Steps{"done"});
}

} // namespace
