// Random byte streams from the adapter's side: the reader and the search's workers must
// neither crash nor step outside their buffers, and must do exactly what a simple model of
// their rules predicts. Fixed seeds keep every run the same.

#include "tests/support/LinkTestSupport.h"

#include "core/wire/TlFrames.h"
#include "link/TReadC99.h"
#include "link/TSuchePlug.h"

#include <cstring>
#include <random>

using namespace linktest;

namespace {

constexpr int kStreams = 300;

// One pty and a port object on its slave side, fresh for every stream.
struct TLink {
    explicit TLink(TLinkHooks hooks = {}) : comm(peer.OpenRaw(), std::move(hooks)) {}
    TPtyPeer peer;
    TAsyncComm comm;
};

std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t count,
                                      const std::string& favourites = {}) {
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) {
        // Half of the bytes from the characters the reader looks for, to reach its branches.
        if (!favourites.empty() && random() % 2 == 0)
            b = static_cast<std::uint8_t>(favourites[random() % favourites.size()]);
        else
            b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

} // namespace

TEST(BadInput, FrameReaderFollowsTheLengthFieldsWhateverTheBytes) {
    THookRecorder hooks;
    std::mt19937 random(20240601);
    for (int stream = 0; stream < kStreams; ++stream) {
        SCOPED_TRACE(stream);
        // Well-formed frames with odd lengths mixed with garbage. Enough 0xFF bytes at the end
        // to finish any frame begun and still give a header with the largest length, so
        // that the reader stops.
        std::vector<std::uint8_t> bytes;
        const int pieces = static_cast<int>(random() % 12);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 3 == 0) {
                const auto garbage = RandomBytes(random, 1 + random() % 16);
                bytes.insert(bytes.end(), garbage.begin(), garbage.end());
                continue;
            }
            const std::size_t length =
                random() % 4 == 0 ? MAX_LEN_READ_DATA - 1 - random() % 3 : random() % 64;
            const std::uint8_t header[4] = {
                static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
            bytes.insert(bytes.end(), header, header + 4);
            const auto payload = RandomBytes(random, length);
            bytes.insert(bytes.end(), payload.begin(), payload.end());
        }
        bytes.insert(bytes.end(), 2 * (MAX_LEN_READ_DATA + 4), 0xFF);

        // The model: frames up to the first length of MAX_LEN_READ_DATA or more.
        std::vector<std::vector<std::uint8_t>> expected;
        std::size_t at = 0;
        while (at + 4 <= bytes.size()) {
            const std::size_t length = (static_cast<std::size_t>(bytes[at + 2]) << 8) | bytes[at + 3];
            if (length >= MAX_LEN_READ_DATA)
                break;
            expected.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            at += 4 + length;
        }

        TLink link(hooks.Hooks());
        ASSERT_TRUE(link.comm.IsAttached());
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> frames;
        const int lossesBefore = hooks.LinkLosses();
        TReadC99::Hooks readerHooks;
        readerHooks.post = [&](std::unique_ptr<std::uint8_t[]> block) {
            const std::size_t length = (static_cast<std::size_t>(block[2]) << 8) | block[3];
            std::lock_guard lock(mutex);
            frames.emplace_back(block.get(), block.get() + 4 + length);
        };
        TReadC99 reader(link.comm, readerHooks);
        reader.Start();
        std::atomic<bool> written{false};
        std::thread writer([&] {
            link.peer.Write(bytes);
            written = true;
        });
        const bool ended = WaitFor([&] { return !reader.Running(); });
        // What the reader left unread must not hold up the writer.
        while (!written) {
            PortPurge(link.comm.Handle());
            std::this_thread::sleep_for(1ms);
        }
        writer.join();
        ASSERT_TRUE(ended);
        std::lock_guard lock(mutex);
        EXPECT_EQ(frames, expected);
        // The stream cannot be followed past the bad length: the link ends, the program does not.
        EXPECT_TRUE(link.comm.LinkLost());
        EXPECT_EQ(hooks.LinkLosses(), lossesBefore + 1);
    }
    EXPECT_TRUE(hooks.Boxes().empty());
}

TEST(BadInput, PlugAndPlayReadStaysInItsBuffer) {
    std::mt19937 random(7);
    for (int stream = 0; stream < kStreams; ++stream) {
        SCOPED_TRACE(stream);
        // Up to twice the buffer; ")" at the end makes sure the worker ends.
        auto bytes = RandomBytes(random, random() % (2 * TSuchePlug::kPnpBufferSize), stream % 2 ? ")(" : "");
        bytes.push_back(')');

        // The model: bytes up to and including the first ")", at most the buffer's size;
        // the flag only when ")" arrived before the buffer was full.
        const std::size_t paren =
            static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), ')') - bytes.begin());
        const std::size_t stored = std::min(paren + 1, TSuchePlug::kPnpBufferSize);
        const bool flag = paren + 1 < TSuchePlug::kPnpBufferSize;

        TLink link;
        ASSERT_TRUE(link.comm.IsAttached());
        link.peer.Write(bytes);
        TSuchePlug plug(link.comm);
        plug.ResetPnp();
        plug.LesePnP().Execute();

        EXPECT_TRUE(plug.GotChar());
        EXPECT_EQ(plug.GotClosingParen(), flag);
        ASSERT_EQ(plug.PnpLength(), stored);
        EXPECT_EQ(std::memcmp(plug.PnpAnswer(), bytes.data(), stored), 0);
        if (flag) {
            EXPECT_EQ(plug.PnpAnswer()[stored], 0);
        }
    }
}

TEST(BadInput, HandshakeReadStaysInItsBuffer) {
    const std::string answer = "VEXO PLUG READY";
    std::mt19937 random(11);
    for (int stream = 0; stream < kStreams; ++stream) {
        SCOPED_TRACE(stream);
        auto bytes = RandomBytes(random, random() % 64, answer);
        // Often a true answer right behind the noise; always one at the end so the worker ends.
        if (random() % 2 == 0)
            bytes.insert(bytes.end(), answer.begin(), answer.end());
        bytes.insert(bytes.end(), answer.begin(), answer.end());

        // The model: fifteen bytes from the first "V".
        const auto v = std::find(bytes.begin(), bytes.end(), 'V');
        const std::string seen(v, v + 15);

        TLink link;
        ASSERT_TRUE(link.comm.IsAttached());
        link.peer.Write(bytes);
        TSuchePlug plug(link.comm);
        plug.LeseSetupRes().Execute();

        EXPECT_EQ(plug.SetupReady(), seen == answer);
        EXPECT_EQ(std::string(plug.SetupAnswer(), 15), seen);
        EXPECT_EQ(plug.SetupAnswer()[15], '\0');
    }
}

TEST(BadInput, WorkersEndWhenThePortCloses) {
    // No ")" and no "V": the workers wait until the port is closed under them.
    TLink link;
    ASSERT_TRUE(link.comm.IsAttached());
    TSuchePlug plug(link.comm);
    plug.ResetPnp();
    plug.LesePnP().Start();
    link.peer.Write(Bytes("(garbage"));
    ASSERT_TRUE(WaitFor([&] { return plug.PnpLength() == 8 && link.comm.ReadPending(); }));
    link.comm.CloseHandle();
    ASSERT_TRUE(WaitFor([&] { return !plug.LesePnP().Running(); }));
    EXPECT_FALSE(plug.GotClosingParen());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plug.PnpAnswer())), "(garbage");

    TLink second;
    ASSERT_TRUE(second.comm.IsAttached());
    TSuchePlug secondPlug(second.comm);
    secondPlug.LeseSetupRes().Start();
    second.peer.Write(Bytes("xyz"));
    second.peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !secondPlug.LeseSetupRes().Running(); }));
    EXPECT_FALSE(secondPlug.SetupReady());
}
