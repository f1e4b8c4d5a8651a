// The adapter search and the direct open against the simulated adapter.

#include "tests/support/LinkTestSupport.h"

#include "core/common/Trace.h"

#include "core/wire/TlFrames.h"
#include "link/TReadC99.h"
#include "link/TSearchJob.h"
#include "link/TSuchePlug.h"
#include "sim/TSimAdapter.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <termios.h>

using namespace linktest;

namespace {

class SearchSim : public ::testing::Test {
protected:
    // Starts the adapter and lets "COM1" name its port.
    void StartAdapter(TSimFault fault = TSimFault::None) {
        TSimScenario scenario = TSimScenario::Default();
        scenario.fault = fault;
        sim = std::make_unique<TSimAdapter>(scenario);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        const std::string port = sim->PortName();
        SetPortPathMapper([port](const std::string& name) { return name == "COM1" ? port : std::string(); });
    }
    void TearDown() override { SetPortPathMapper(nullptr); }

    // The line as the adapter's side sees it.
    termios Line() const {
        termios tio{};
        EXPECT_EQ(tcgetattr(comm.Handle(), &tio), 0);
        return tio;
    }

    std::vector<std::vector<std::uint8_t>> RawToAdapter() const {
        std::vector<std::vector<std::uint8_t>> raw;
        for (const TSimLogEntry& entry : sim->Log()) {
            if (entry.direction == TSimLogEntry::Direction::ToAdapter &&
                entry.kind == TSimLogEntry::Kind::Raw)
                raw.push_back(entry.payload);
        }
        return raw;
    }

    THookRecorder hooks;
    std::unique_ptr<TSimAdapter> sim;
    TAsyncComm comm{hooks.Hooks()};
    // The session's frames, sent through the program's port object.
    TFrameWriter frames{&comm};
};

} // namespace

TEST_F(SearchSim, FindsTheAdapterAndOpensTheConfigurationSession) {
    for (const TSimFault fault : {TSimFault::None, TSimFault::NoiseBeforeV}) {
        SCOPED_TRACE(static_cast<int>(fault));
        StartAdapter(fault);
        TSuchePlug plug(comm);
        const PortHandle handle = plug.Suche("COM1");
        ASSERT_NE(handle, kInvalidPort);
        EXPECT_EQ(comm.Handle(), handle);
        EXPECT_TRUE(plug.GotClosingParen());
        EXPECT_STREQ(plug.SetupAnswer(), "VEXO PLUG READY");
        ASSERT_TRUE(WaitFor([&] { return sim->InFrameMode(); }));

        // The adapter-link profile: 115200 baud with hardware flow control.
        const termios tio = Line();
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
        EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
        const auto raw = RawToAdapter();
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(std::string(raw.back().begin(), raw.back().end()), "HRRB IOPD NVSHG");

        // Frames flow both ways.
        const std::uint8_t frame[4] = {0x00, 0x15, 0x00, 0x00};
        EXPECT_EQ(frames.Write(4, frame), 4);
        EXPECT_TRUE(sim->WaitForFrame(TL_STARTUP_21, 5s));
        comm.CloseHandle();
    }
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(SearchSim, AWrongAnswerFailsTheSearchAndClosesThePort) {
    const std::pair<TSimFault, const char*> faults[] = {
        {TSimFault::WrongIdentifier, "unknown identifier"},
        {TSimFault::OverlongPnp, "more than 512 bytes without )"},
        {TSimFault::WrongHandshake, "wrong handshake byte"},
    };
    for (const auto& [fault, name] : faults) {
        SCOPED_TRACE(name);
        StartAdapter(fault);
        TSuchePlug plug(comm);
        EXPECT_EQ(plug.Suche("COM1"), kInvalidPort);
        EXPECT_FALSE(comm.IsAttached());
        EXPECT_FALSE(sim->InFrameMode());
        if (fault == TSimFault::OverlongPnp) {
            EXPECT_FALSE(plug.GotClosingParen());
            EXPECT_EQ(plug.PnpLength(), TSuchePlug::kPnpBufferSize);
        }
        if (fault == TSimFault::WrongIdentifier) {
            EXPECT_TRUE(plug.GotClosingParen());
        }

        // The port is free again for the next try.
        const PortHandle again = PortOpen("COM1");
        EXPECT_NE(again, kInvalidPort) << PortErrorText(LastPortError());
        PortClose(again);
    }
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(SearchSim, APortThatCannotBeOpenedFailsAtOnce) {
    TSuchePlug plug(comm);
    EXPECT_EQ(plug.Suche("/dev/tessarlink-no-such-port"), kInvalidPort);
    EXPECT_FALSE(comm.IsAttached());
    EXPECT_FALSE(plug.GotChar());
}

TEST_F(SearchSim, OpenCOMDirectSkipsIdentificationAndHandshake) {
    StartAdapter();
    const PortHandle handle = OpenCOMDirect("COM1", comm);
    ASSERT_NE(handle, kInvalidPort);
    EXPECT_EQ(comm.Handle(), handle);
    const termios tio = Line();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);

    // Straight into frames, with the reader on the other side.
    std::mutex mutex;
    std::vector<std::uint16_t> types;
    TReadC99::Hooks readerHooks;
    readerHooks.post = [&](std::unique_ptr<std::uint8_t[]> block) {
        std::lock_guard lock(mutex);
        types.push_back(static_cast<std::uint16_t>(block[0] << 8 | block[1]));
    };
    TReadC99 reader(comm, readerHooks);
    reader.Start();
    const std::uint8_t frame[4] = {0x00, 0x15, 0x00, 0x00};
    EXPECT_EQ(frames.Write(4, frame), 4);
    EXPECT_TRUE(sim->WaitForFrame(TL_STARTUP_21, 5s));
    sim->SendFrame(TL_EV_SEARCH_MODE, {1});
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return !types.empty();
    }));
    EXPECT_EQ(types.front(), TL_EV_SEARCH_MODE);
    EXPECT_TRUE(RawToAdapter().empty());

    // Unplugged: the reader ends by itself, without a message.
    sim->HangUp();
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }, 2s));
    EXPECT_TRUE(comm.LinkLost());
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(SearchSim, OpenCOMDirectReportsAFailedOpen) {
    // The report goes to the trace, not to standard error (the companion's user reads that).
    const std::string trace = testing::TempDir() + "tessarlink-search-trace-" + std::to_string(getpid());
    std::remove(trace.c_str());
    setenv("TESSARLINK_TRACE", trace.c_str(), 1);
    TraceReopen();
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCOMDirect("/dev/tessarlink-no-such-port", comm), kInvalidPort);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("TESSARLINK_TRACE");
    TraceReopen();
    std::ifstream in(trace);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(trace.c_str());
    EXPECT_NE(text.find("Open COM FAILED !\n"), std::string::npos) << text;
    EXPECT_FALSE(comm.IsAttached());
}

// The search and the direct open as the program runs them: on a thread of their own, which
// hands over the handle and the cause of a failed open (kept per thread) and then says so.
TEST_F(SearchSim, ASearchJobRunsOnItsOwnThreadAndHandsOverItsResult) {
    StartAdapter();
    TSearchJob job;
    std::atomic<int> calls{0};
    std::atomic<bool> otherThread{false};
    const std::thread::id self = std::this_thread::get_id();
    const auto finished = [&] {
        otherThread = std::this_thread::get_id() != self;
        ++calls;
    };
    ASSERT_TRUE(job.Start(TSearchJob::TKind::Search, "COM1", comm, finished));
    EXPECT_TRUE(job.Running());
    // One at a time: the port is the running search's.
    EXPECT_FALSE(job.Start(TSearchJob::TKind::Direct, "COM1", comm));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }, 20s));
    const TSearchResult found = job.Collect();
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(otherThread);
    ASSERT_TRUE(found.Found());
    EXPECT_EQ(comm.Handle(), found.handle);
    EXPECT_EQ(found.error.kind, TPortError::Kind::None);
    ASSERT_TRUE(WaitFor([&] { return sim->InFrameMode(); }));
    comm.CloseHandle();

    // A device that is no terminal: the cause reaches the caller's thread with the result.
    ClearLastPortError();
    ASSERT_TRUE(job.Start(TSearchJob::TKind::Direct, "/dev/null", comm));
    const TSearchResult refused = job.Collect();
    EXPECT_FALSE(refused.Found());
    EXPECT_NE(refused.error.kind, TPortError::Kind::None);
    EXPECT_FALSE(PortErrorText(refused.error).empty());
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::None);
    EXPECT_FALSE(comm.IsAttached());
    EXPECT_TRUE(hooks.Boxes().empty());
}

// A program that ends during a search does not wait for the adapter's answer: the search gives
// up before its next step, never shakes hands and leaves the port closed.
TEST_F(SearchSim, ACancelledSearchFailsWithoutTheHandshake) {
    StartAdapter();
    TSearchJob job;
    ASSERT_TRUE(job.Start(TSearchJob::TKind::Search, "COM1", comm));
    job.Cancel();
    const TSearchResult result = job.Collect();
    EXPECT_FALSE(result.Found());
    EXPECT_FALSE(comm.IsAttached());
    EXPECT_FALSE(sim->InFrameMode());
    for (const auto& raw : RawToAdapter())
        EXPECT_NE(std::string(raw.begin(), raw.end()), "HRRB IOPD NVSHG");

    // The job is free for the next search, which runs to its end.
    StartAdapter();
    ASSERT_TRUE(job.Start(TSearchJob::TKind::Search, "COM1", comm));
    EXPECT_TRUE(job.Collect().Found());
    comm.CloseHandle();
}
