// The port object against a pseudo-terminal whose master side the test drives.

#include "tests/support/LinkTestSupport.h"

#include "core/wire/TlFrames.h"

#include <future>
#include <numeric>

using namespace linktest;

namespace {

// Each test gets a fresh pseudo-terminal. SetUp opens its slave side raw and attaches it to comm,
// and the test writes, reads or hangs up on the master side through peer. hooks records the
// message boxes, link errors and link losses that comm reports, so a test can check that a quiet
// case stayed quiet.
class AsyncCommPty : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs, so no test starts without a pty or
    // with an unattached port.
    void SetUp() override {
        ASSERT_TRUE(peer.Ok());
        handle = peer.OpenRaw();
        ASSERT_NE(handle, kInvalidPort) << PortErrorText(LastPortError());
        comm.Attach(handle);
        ASSERT_TRUE(comm.IsAttached());
    }

    // Starts a ReadData of count bytes on another thread and waits until it is waiting.
    std::future<std::pair<int, std::vector<std::uint8_t>>> StartRead(int count) {
        auto result = std::async(std::launch::async, [this, count] {
            // The buffer is prefilled with 0xAB, so bytes the read never wrote stay visible in the
            // result.
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), 0xAB);
            const int n = comm.ReadData(count, buffer.data());
            return std::make_pair(n, buffer);
        });
        // StartRead returns only once the read is blocked, so the caller's next step (a write, a
        // purge, a hang-up) lands while ReadData waits, not before it starts. It uses EXPECT
        // rather than ASSERT because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(WaitFor([this] { return comm.ReadPending(); }));
        return result;
    }

    THookRecorder hooks;
    TPtyPeer peer;
    PortHandle handle = kInvalidPort;
    // comm is declared after hooks, so hooks already exists when comm takes its hooks. Members are
    // destroyed in reverse order, so comm goes before peer and hooks.
    TAsyncComm comm{hooks.Hooks()};
};

// Asks the kernel how many bytes wait unread on the handle. The ioctl's result is not checked, and
// pending starts at 0.
int PendingInput(PortHandle handle) {
    int pending = 0;
    ioctl(handle, FIONREAD, &pending);
    return pending;
}

} // namespace

TEST(AsyncComm, NoPortMeansNothingHappens) {
    THookRecorder hooks;
    // Handle 0 counts as no port, just like kInvalidPort. Every call must return at once with 0 or
    // false, leave the 0xAB buffer as it was and report nothing through the hooks.
    for (const PortHandle handle : {kInvalidPort, PortHandle{0}}) {
        TAsyncComm comm(handle, hooks.Hooks());
        EXPECT_FALSE(comm.IsAttached());
        std::uint8_t buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), 0xAB);
        EXPECT_EQ(comm.ReadData(8, buffer), 0);
        EXPECT_TRUE(
            std::all_of(std::begin(buffer), std::end(buffer), [](std::uint8_t b) { return b == 0xAB; }));
        EXPECT_EQ(comm.WriteData(8, buffer), 0);
        EXPECT_FALSE(comm.SetLine(115200, true));
        EXPECT_FALSE(comm.SetTimeouts());
        comm.Purge();
        comm.CloseHandle();
    }
    EXPECT_TRUE(hooks.Boxes().empty());
    EXPECT_EQ(hooks.LinkErrors(), 0);
}

TEST_F(AsyncCommPty, AttachingTheSameHandleKeepsQueuedInput) {
    peer.Write(Bytes("abc"));
    // Waiting until all three bytes are queued makes the check meaningful: an Attach made before
    // the input arrived would pass even if it purged.
    ASSERT_TRUE(WaitFor([&] { return PendingInput(handle) == 3; }));

    comm.Attach(handle); // a purge here would drop "abc"
    std::uint8_t buffer[3] = {};
    ASSERT_EQ(comm.ReadData(3, buffer), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");

    // Another handle closes the first one.
    TPtyPeer other;
    const PortHandle second = other.OpenRaw();
    ASSERT_NE(second, kInvalidPort);
    comm.Attach(second);
    EXPECT_EQ(comm.Handle(), second);
    // F_GETFD fails with -1 on a closed descriptor, which shows that Attach closed the first
    // handle.
    EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST_F(AsyncCommPty, ReadWaitsUntilEveryByteHasArrived) {
    auto read = StartRead(6);
    peer.Write(Bytes("ab"));
    // After two of six bytes, the read must still be waiting 50 ms later.
    EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
    peer.Write(Bytes("cdef"));
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    const auto [count, bytes] = read.get();
    EXPECT_EQ(count, 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
}

TEST_F(AsyncCommPty, PurgeAndCloseReleaseABlockedRead) {
    // Each release runs on its own pty, because CloseHandle detaches the fixture's port.
    const std::pair<const char*, void (TAsyncComm::*)()> releases[] = {
        {"Purge", &TAsyncComm::Purge},
        {"CloseHandle", &TAsyncComm::CloseHandle},
    };
    for (const auto& [name, release] : releases) {
        SCOPED_TRACE(name);
        TPtyPeer fresh;
        comm.Attach(fresh.OpenRaw());
        ASSERT_TRUE(comm.IsAttached());
        auto read = StartRead(4);
        (comm.*release)();
        ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(read.get().first, 0);
        EXPECT_FALSE(comm.LinkLost());
        // Both calls release the read with 0 and without a link loss, but only Purge leaves the
        // port attached.
        EXPECT_EQ(comm.IsAttached(), release == &TAsyncComm::Purge);
    }
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(AsyncCommPty, APurgeBeforeTheReadDoesNotEndIt) {
    // A purge with no read waiting must leave nothing behind that stops the next read.
    comm.Purge();
    auto read = StartRead(2);
    peer.Write(Bytes("xy"));
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get().first, 2);
}

TEST_F(AsyncCommPty, AReadFromAnEarlierGenerationEndsAtOnce) {
    // The reader's order: take the generation, look at the stop flag, read. A purge in
    // between must not leave it waiting.
    const std::uint64_t generation = comm.ReadGeneration();
    // The purge moves the generation on, so a ReadData carrying the older one returns 0 at once,
    // even though no byte has arrived and it would otherwise wait.
    comm.Purge();
    std::uint8_t byte = 0;
    EXPECT_EQ(comm.ReadData(1, &byte, generation), 0);

    peer.Write(Bytes("z"));
    EXPECT_EQ(comm.ReadData(1, &byte, comm.ReadGeneration()), 1);
    EXPECT_EQ(byte, 'z');
}

TEST_F(AsyncCommPty, HangUpEndsTheReadQuietly) {
    auto read = StartRead(4);
    // A hang-up counts as a lost link, not an error. The read ends with 0, LinkLost turns true and
    // the loss hook fires once, with no box and no link error.
    peer.HangUp();
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get().first, 0);
    EXPECT_TRUE(comm.LinkLost());
    EXPECT_TRUE(hooks.Boxes().empty());
    EXPECT_EQ(hooks.LinkErrors(), 0);

    EXPECT_EQ(hooks.LinkLosses(), 1);

    // Attaching another port starts afresh: its loss is told again.
    TPtyPeer other;
    // Attach clears LinkLost, so a hang-up on the new port is counted as a second loss.
    comm.Attach(other.OpenRaw());
    EXPECT_FALSE(comm.LinkLost());
    auto second = StartRead(1);
    other.HangUp();
    ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(hooks.LinkLosses(), 2);
}

TEST_F(AsyncCommPty, WriteReachesThePeer) {
    const auto frame = Bytes("\x01\x02hello");
    // The control bytes at the front must arrive as written, and WriteData must return the full
    // count.
    EXPECT_EQ(comm.WriteData(static_cast<int>(frame.size()), frame.data()), static_cast<int>(frame.size()));
    EXPECT_EQ(peer.Read(frame.size()), frame);
    EXPECT_FALSE(comm.WriteBusy());
}

TEST_F(AsyncCommPty, ASecondWriterIsRefusedWhileAWriteIsInProgress) {
    // More than the pty holds, so the first write waits for the peer to read.
    std::vector<std::uint8_t> big(1 << 20);
    // The values run from 0 to 255 and wrap, so a byte inserted or dropped anywhere shows up in
    // the comparison below.
    std::iota(big.begin(), big.end(), std::uint8_t{0});
    auto first = std::async(std::launch::async,
                            [&] { return comm.WriteData(static_cast<int>(big.size()), big.data()); });
    // The second write must come only once the first one holds the busy flag.
    ASSERT_TRUE(WaitFor([this] { return comm.WriteBusy(); }));

    // The flag is the port object's: another one writes to its own port meanwhile.
    TPtyPeer otherPeer;
    TAsyncComm other(otherPeer.OpenRaw());
    const std::uint8_t x = 'x';
    // The second write is refused at once with 0 rather than waiting for the first write to
    // finish.
    EXPECT_EQ(comm.WriteData(1, &x), 0);
    EXPECT_EQ(other.WriteData(1, &x), 1);
    EXPECT_EQ(otherPeer.Read(1), std::vector<std::uint8_t>{'x'});

    // Reading the peer drains the pty, which lets the blocked first write finish.
    const auto received = peer.Read(big.size());
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get(), static_cast<int>(big.size()));
    EXPECT_EQ(received, big); // nothing of the refused writes in between
    // No stray byte follows, so the refused 'x' never reached the line.
    EXPECT_TRUE(peer.Read(1, 50ms).empty());
    EXPECT_FALSE(comm.WriteBusy());
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST_F(AsyncCommPty, AWriteThatTimesOutReturnsWhatWasWritten) {
    // With these timeouts and nobody reading the peer, the 1 MiB write ends early. It returns a
    // partial count above 0 and below the size, shows no box and clears the busy flag.
    comm.SetWriteTimeouts(0, 100);
    std::vector<std::uint8_t> big(1 << 20, 0x55);
    const int written = comm.WriteData(static_cast<int>(big.size()), big.data());
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
    EXPECT_TRUE(hooks.Boxes().empty());
    EXPECT_FALSE(comm.WriteBusy());
}

TEST_F(AsyncCommPty, AWriteToAVanishedPeerIsReported) {
    // Writing after the master side hung up fails. WriteData returns 0, one box with the shown
    // text and caption appears, and one link error and one link loss are counted.
    peer.HangUp();
    const std::uint8_t frame[4] = {0, 21, 0, 0};
    EXPECT_EQ(comm.WriteData(4, frame), 0);
    const auto boxes = hooks.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Fehler beim Schreiben auf COM");
    EXPECT_EQ(boxes[0].second, "FEHLER");
    EXPECT_EQ(hooks.LinkErrors(), 1);
    EXPECT_EQ(hooks.LinkLosses(), 1);
    EXPECT_TRUE(comm.IsAttached()); // the caller does not retry, the port stays
    EXPECT_FALSE(comm.WriteBusy());
}

TEST_F(AsyncCommPty, ThePortObjectIsAFrameSink) {
    // TFrameWriter takes comm as its sink. A four-byte frame written through it must return 4 and
    // reach the peer unchanged.
    TFrameWriter frames(&comm);
    const std::uint8_t frame[4] = {0x00, 0x15, 0x00, 0x00};
    EXPECT_EQ(frames.Write(4, frame), 4);
    EXPECT_EQ(peer.Read(4), std::vector<std::uint8_t>(frame, frame + 4));
}
