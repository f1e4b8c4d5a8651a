// The frame reader against a raw pseudo-terminal peer.

#include "tests/support/LinkTestSupport.h"

#include "core/wire/TlFrames.h"
#include "link/TReadC99.h"

#include <condition_variable>
#include <random>

using namespace linktest;

namespace {

// A built frame has the type in bytes 0 and 1, the payload length big-endian in bytes 2 and 3, and
// then the payload.
std::vector<std::uint8_t> Frame(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    return TlBuildFrame(type, payload);
}

// Collects what the reader hands over, as the GUI's queue would.
class TFrameCollector {
public:
    // The reader passes ownership of each block. The header's length tells how many bytes to copy,
    // so a stored frame compares equal to what Frame built. The mutex is needed because post runs
    // on the reader's thread while the test reads.
    TReadC99::Hooks Hooks() {
        TReadC99::Hooks hooks;
        hooks.post = [this](std::unique_ptr<std::uint8_t[]> block) {
            const std::size_t length = (static_cast<std::size_t>(block[2]) << 8) | block[3];
            std::lock_guard lock(mutex_);
            frames_.emplace_back(block.get(), block.get() + 4 + length);
        };
        // The reader polls this, and while it is true no frame is handed over.
        hooks.terminating = [this] { return terminating_.load(); };
        return hooks;
    }
    std::vector<std::vector<std::uint8_t>> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::atomic<bool> terminating_{false};

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> frames_;
};

// hooks must be declared before comm, since members are built in declaration order and comm is
// built from hooks.Hooks().
class ReadC99Pty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        comm.Attach(peer.OpenRaw());
        ASSERT_TRUE(comm.IsAttached());
    }

    THookRecorder hooks;
    TPtyPeer peer;
    TAsyncComm comm{hooks.Hooks()};
    TFrameCollector collector;
};

} // namespace

// A length at the limit leaves the stream where no frame can be found again: the link ends as
// a lost port does, the program does not.
TEST_F(ReadC99Pty, PayloadLengthsUpToTheLimitAreHandedOverAndTheLimitEndsTheLink) {
    // A varying byte pattern makes a misplaced byte show in the comparison.
    std::vector<std::uint8_t> longest(MAX_LEN_READ_DATA - 1);
    for (std::size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<std::uint8_t>(i * 7);
    const auto empty = Frame(21, {});
    const auto full = Frame(1500, longest);

    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    peer.Write(empty);
    peer.Write(full);
    // A length of exactly MAX_LEN_READ_DATA ends the link, so the frame after it is never
    // delivered.
    peer.Write(Frame(1501, std::vector<std::uint8_t>(MAX_LEN_READ_DATA, 0)));
    peer.Write(Frame(1501, {1, 2, 3}));

    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }));
    EXPECT_TRUE(comm.LinkLost());
    EXPECT_EQ(hooks.LinkLosses(), 1);
    const auto frames = collector.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], empty);
    EXPECT_EQ(frames[1], full);
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(ReadC99Pty, ManyFramesArriveInOrderExactlyOnce) {
    std::mt19937 random(12345);
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 2000; ++i) {
        // The payload is 0 to 299 bytes. Its first two bytes carry the index, so a lost, doubled
        // or swapped frame changes the comparison.
        std::vector<std::uint8_t> payload(random() % 300);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        if (payload.size() >= 2) {
            payload[0] = static_cast<std::uint8_t>(i >> 8);
            payload[1] = static_cast<std::uint8_t>(i);
        }
        sent.push_back(Frame(static_cast<std::uint16_t>(1000 + i % 100), payload));
        stream.insert(stream.end(), sent.back().begin(), sent.back().end());
    }

    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    // Pieces of every size, so that frames and headers straddle the writes.
    std::thread writer([&] {
        std::mt19937 pieces(99);
        std::size_t offset = 0;
        while (offset < stream.size()) {
            // Pieces of 1 to 700 bytes, from a fixed seed, give the same split on every run.
            const std::size_t n = std::min<std::size_t>(1 + pieces() % 700, stream.size() - offset);
            peer.Write(stream.data() + offset, n);
            offset += n;
        }
    });
    writer.join();
    ASSERT_TRUE(WaitFor([&] { return collector.Count() >= sent.size(); }, 20s));
    // Purge releases the pending read so the stopped reader can return. Join comes last, before
    // comm may go.
    reader.Stop();
    comm.Purge();
    reader.Join();
    EXPECT_EQ(collector.Frames(), sent);
}

TEST_F(ReadC99Pty, ShutdownReleasesAReaderWaitingForAHeader) {
    // The main window's order: stop, purge, join, then the port object may go.
    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    ASSERT_TRUE(WaitFor([&] { return comm.ReadPending(); }));
    reader.Stop();
    comm.Purge();
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }));
    reader.Join();
    // Shutting the reader down leaves the port attached.
    EXPECT_TRUE(comm.IsAttached());
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(ReadC99Pty, ClosingThePortEndsTheReaderQuietly) {
    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    // In the middle of a frame: the header is there, the payload is not.
    peer.Write(Frame(2002, {1, 2, 3, 4}).data(), 6);
    ASSERT_TRUE(WaitFor([&] { return comm.ReadPending(); }));
    comm.CloseHandle();
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }));
    // A close by the program counts as a stop request, not as a lost link.
    EXPECT_TRUE(reader.StopRequested());
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_TRUE(hooks.Boxes().empty());
    EXPECT_EQ(hooks.LinkLosses(), 0); // closed by the program, not lost
}

TEST_F(ReadC99Pty, AHangUpEndsTheReaderPromptly) {
    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    peer.Write(Frame(21, {9}));
    ASSERT_TRUE(WaitFor([&] { return collector.Count() == 1 && comm.ReadPending(); }));

    peer.HangUp();
    // A deadline for the condition, not a measure of speed: the reader must not retry.
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }, 2s));
    EXPECT_TRUE(comm.LinkLost());
    EXPECT_TRUE(hooks.Boxes().empty());
    // The GUI hears of it once, and a write into the dead port does not tell it again.
    EXPECT_EQ(hooks.LinkLosses(), 1);
    const std::uint8_t frame[4] = {0, 21, 0, 0};
    // A write into the hung-up port sends nothing and returns 0.
    EXPECT_EQ(comm.WriteData(4, frame), 0);
    EXPECT_EQ(hooks.LinkLosses(), 1);
}

TEST_F(ReadC99Pty, AHangUpInTheMiddleOfAFrameHandsOverNothingOfIt) {
    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    // Only 100 of the 204 bytes arrive, so the partial frame is dropped.
    peer.Write(Frame(1500, std::vector<std::uint8_t>(200, 7)).data(), 100);
    ASSERT_TRUE(WaitFor([&] { return comm.ReadPending(); }));
    peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }, 2s));
    EXPECT_EQ(collector.Count(), 0u);
    EXPECT_EQ(hooks.LinkLosses(), 1);
}

TEST_F(ReadC99Pty, NothingIsHandedOverWhileTheProgramTerminates) {
    // The flag is set before Start, so the reader stops without handing over the frame.
    collector.terminating_ = true;
    TReadC99 reader(comm, collector.Hooks());
    reader.Start();
    peer.Write(Frame(21, {1}));
    ASSERT_TRUE(WaitFor([&] { return !reader.Running(); }));
    EXPECT_EQ(collector.Count(), 0u);
}

TEST_F(ReadC99Pty, DestroyingTheReaderClosesThePort) {
    {
        TReadC99 reader(comm, collector.Hooks());
        reader.Start();
        ASSERT_TRUE(WaitFor([&] { return comm.ReadPending(); }));
    }
    // The reader's destructor closes the port and leaves no read pending.
    EXPECT_FALSE(comm.IsAttached());
    EXPECT_FALSE(comm.ReadPending());
}

TEST(ReadC99, ASuspendedReaderReadsNothing) {
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    TAsyncComm comm(peer.OpenRaw());
    TFrameCollector collector;
    {
        TReadC99 reader(comm, collector.Hooks());
        peer.Write(Frame(21, {}));
        // Without Start the reader never runs, so the written frame is never collected.
        EXPECT_FALSE(reader.Running());
    }
    EXPECT_EQ(collector.Count(), 0u);
}
