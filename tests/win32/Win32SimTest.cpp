// The Win32 serial backend against the simulated adapter. The simulator runs on the POSIX host
// on its pseudo-terminal, which Wine maps as the COM port named by TESSARLINK_WIN32_TEST_PORT;
// without it these tests are skipped.

#include "core/wire/TlFrames.h"
#include "link/LinkHooks.h"
#include "link/SerialPort.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"
#include "link/TSuchePlug.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

// The frames the reader hands over: type and payload length of each.
class TFrameCollector {
public:
    TReadC99::Hooks Hooks() {
        TReadC99::Hooks hooks;
        hooks.post = [this](std::unique_ptr<std::uint8_t[]> block) {
            std::lock_guard lock(mutex_);
            frames_.push_back({TlFrameType(block.get()), TlFrameLength(block.get())});
        };
        hooks.terminating = [] { return false; };
        return hooks;
    }
    bool Has(std::uint16_t type) const {
        std::lock_guard lock(mutex_);
        for (const auto& frame : frames_)
            if (frame.first == type)
                return true;
        return false;
    }
    std::uint16_t LengthOf(std::uint16_t type) const {
        std::lock_guard lock(mutex_);
        for (const auto& frame : frames_)
            if (frame.first == type)
                return frame.second;
        return 0;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> frames_;
};

class Win32Sim : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("TESSARLINK_WIN32_TEST_PORT");
        if (!port || !*port)
            GTEST_SKIP() << "TESSARLINK_WIN32_TEST_PORT names no simulated adapter";
        port_ = port;
    }
    void TearDown() override { comm_.CloseHandle(); }

    // The port's error boxes, recorded.
    TLinkHooks RecordBoxes() {
        TLinkHooks hooks;
        hooks.showError = [this](const std::string& text, const std::string&) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(text);
        };
        return hooks;
    }

    // A pseudo-terminal keeps 8 data bits whatever it is asked, and Linux refuses a line
    // change of which it can honour nothing. Wine sets the speed and the character format in
    // two steps, so the plug-and-play profile's 7 data bits alone would be refused once the line
    // runs at 1200 baud already: each search starts from a line with other stop bits.
    void PrepareLine() {
        const PortHandle handle = PortOpen(port_);
        ASSERT_NE(handle, kInvalidPort) << PortErrorText(LastPortError());
        TLineSettings settings;
        if (PortGetState(handle, settings)) {
            settings.baud = 9600;
            settings.dataBits = 8;
            settings.stopBits = TStopBits::Two;
            PortSetState(handle, settings);
        }
        PortClose(handle);
    }

    // Finds the adapter: plug-and-play at 1200 baud, then the handshake at 115200 baud.
    PortHandle Search() {
        PrepareLine();
        TSuchePlug plug(comm_);
        const PortHandle handle = plug.Suche(port_);
        EXPECT_TRUE(plug.GotClosingParen());
        EXPECT_TRUE(TSuchePlug::IsKnownIdentifier(plug.PnpAnswer()));
        EXPECT_STREQ(plug.SetupAnswer(), "VEXO PLUG READY");
        return handle;
    }

    std::vector<std::string> Boxes() {
        std::lock_guard lock(mutex_);
        return boxes_;
    }

    std::string port_;
    std::mutex mutex_;
    std::vector<std::string> boxes_;
    TAsyncComm comm_{RecordBoxes()};
};

TEST_F(Win32Sim, FindsTheAdapterAndExchangesFrames) {
    const PortHandle handle = Search();
    ASSERT_NE(handle, kInvalidPort);
    EXPECT_EQ(comm_.Handle(), handle);

    // The adapter-link profile as the driver holds it.
    TLineSettings line;
    ASSERT_TRUE(PortGetState(handle, line));
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_EQ(line.parity, TParity::None);
    EXPECT_TRUE(line.ctsOutFlow);

    TFrameCollector collector;
    TReadC99 reader(comm_, collector.Hooks());
    reader.Start();
    // The opening sequence's last command: the adapter answers it and then says who it is.
    TFrameWriter frames(&comm_);
    EXPECT_GT(frames.HciVendorVersion(), 0);
    EXPECT_TRUE(WaitFor([&] { return collector.Has(TL_EV_HCI_EVENT) && collector.Has(TL_EV_IDENTITY); }));
    EXPECT_GT(collector.LengthOf(TL_EV_IDENTITY), 0);
    EXPECT_GT(frames.HciReadBdAddr(), 0);
    EXPECT_TRUE(WaitFor([&] { return collector.Has(TL_EV_LOCAL_BD_ADDR); }));
    EXPECT_EQ(collector.LengthOf(TL_EV_LOCAL_BD_ADDR), 6);

    reader.Stop();
    comm_.Purge();
    reader.Join();
    EXPECT_TRUE(Boxes().empty());
}

// A reader waiting on an idle line is let go by a purge and by closing the port, at once and
// without an error box.
TEST_F(Win32Sim, PurgeAndCloseReleaseABlockedReader) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "purge");
        ASSERT_NE(Search(), kInvalidPort);
        std::uint8_t buffer[64];
        auto read = std::async(std::launch::async, [&] { return comm_.ReadData(sizeof buffer, buffer); });
        ASSERT_TRUE(WaitFor([&] { return comm_.ReadPending(); }));
        // Still waiting a moment later: nothing comes on an idle line.
        EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
        if (close)
            comm_.CloseHandle();
        else
            comm_.Purge();
        ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(read.get(), 0);
        EXPECT_FALSE(comm_.LinkLost());
        comm_.CloseHandle();
    }
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
