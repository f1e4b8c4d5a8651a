// Unplugging the simulated adapter and plugging it in again under the same port name.
#include "tests/support/SimTestSupport.h"

#include <sys/stat.h>

namespace simtest {
namespace {

using namespace std::chrono_literals;

std::string LinkTarget(const std::string& link) {
    char target[256] = {};
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

class SimUnplugTest : public SimAdapterTest {
protected:
    void SetUp() override {
        link_ = ::testing::TempDir() + "tessarlink-sim-port-" + std::to_string(getpid());
        unlink(link_.c_str());
    }
    void TearDown() override {
        adapter_.reset();
        EXPECT_FALSE(Exists(link_)); // a stopped adapter leaves no link behind
    }
    std::unique_ptr<Port> OpenLinkInFrameMode() {
        auto port = std::make_unique<Port>(link_, B115200);
        EXPECT_TRUE(port->IsOpen());
        port->Write(ToBytes(kSimHandshakeRequest));
        EXPECT_TRUE(port->ReadCount(kSimHandshakeLength));
        EXPECT_EQ(ToText(port->Take(kSimHandshakeLength)), kSimHandshakeAnswer);
        return port;
    }

    std::string link_;
};

TEST_F(SimUnplugTest, ReturnsUnderTheSameLinkWithWhatItStores) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = 1;
    scenario.portLink = link_;
    Start(scenario);
    EXPECT_EQ(LinkTarget(link_), adapter_->PortName());
    EXPECT_TRUE(adapter_->Plugged());

    auto port = OpenLinkInFrameMode();
    Bytes block(291);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 3 + 5);
    port->Write(Frame(TL_WRITE_CONFIG, block));
    ASSERT_TRUE(adapter_->WaitForFrame(TL_WRITE_CONFIG, 3s));

    adapter_->Unplug();
    EXPECT_FALSE(adapter_->Plugged());
    EXPECT_TRUE(port->WaitForHangUp(3000ms));
    EXPECT_FALSE(Exists(link_));
    EXPECT_FALSE(adapter_->InFrameMode());
    const std::size_t logged = adapter_->Log().size();
    adapter_->SendFrame(TL_EV_LOCAL_BD_ADDR, Bytes(6, 1)); // no line: taken by nobody
    EXPECT_EQ(adapter_->Log().size(), logged);

    std::string error;
    ASSERT_TRUE(adapter_->Replug(&error)) << error;
    EXPECT_FALSE(adapter_->Replug(&error)); // once is enough
    EXPECT_EQ(LinkTarget(link_), adapter_->PortName());
    EXPECT_FALSE(adapter_->InFrameMode()); // as after power-on: the handshake comes first
    auto again = OpenLinkInFrameMode();
    EXPECT_EQ(adapter_->ConfigBlock(), block);
    // The opening sequence's end, then the block as stored before the unplug.
    again->Write(Frame(TL_HCI_COMMAND, {static_cast<std::uint8_t>(HCI_VENDOR_VERSION >> 8),
                                        static_cast<std::uint8_t>(HCI_VENDOR_VERSION), 0, 0}));
    again->Write(Frame(TL_READ_CONFIG));
    std::optional<ReceivedFrame> answer;
    for (int i = 0; i < 3 && !(answer && answer->type == TL_EV_CONFIG_BLOCK); ++i)
        answer = again->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, TL_EV_CONFIG_BLOCK);
    EXPECT_EQ(answer->payload, block);

    // A second round works the same.
    adapter_->Unplug();
    EXPECT_TRUE(again->WaitForHangUp(3000ms));
    ASSERT_TRUE(adapter_->Replug(&error)) << error;
    OpenLinkInFrameMode();
}

// A program that opened the port by its path finds the adapter there again once it has let go
// of the old line: the return takes the pty name it had when that is free.
TEST_F(SimUnplugTest, WithoutALinkTheAdapterReturnsUnderItsOldName) {
    // A lower pty number that comes free meanwhile: the next pty would take it.
    const int lower = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(lower, 0);
    Start();
    close(lower);
    const std::string name = adapter_->PortName();
    auto port = OpenInFrameMode();
    adapter_->Unplug();
    EXPECT_TRUE(port->WaitForHangUp(3000ms));
    EXPECT_FALSE(Exists(name));
    port.reset();
    ASSERT_TRUE(adapter_->Replug());
    // Tests running beside this one open terminals too: the old name comes back unless one of
    // them has taken it in the meantime.
    if (adapter_->PortName() != name) {
        EXPECT_TRUE(Exists(name)) << name << " was free, yet the adapter came back on " << adapter_->PortName();
    }
    OpenInFrameMode();
}

// While the old line is still held open the name cannot come back: the adapter returns on another.
TEST_F(SimUnplugTest, ReturnsUnderAnotherNameWhileTheOldOneIsHeld) {
    Start();
    const std::string name = adapter_->PortName();
    auto port = OpenInFrameMode();
    adapter_->Unplug();
    EXPECT_TRUE(port->WaitForHangUp(3000ms));
    ASSERT_TRUE(adapter_->Replug());
    EXPECT_NE(adapter_->PortName(), name);
    OpenInFrameMode();
}

} // namespace
} // namespace simtest
