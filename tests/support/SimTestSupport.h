/*
 * Simulator tests talk to TSimAdapter the way the program would. Port opens the adapter's port
 * path non-blocking in raw termios mode, writes whole byte vectors and gathers every read into
 * received_. From that buffer ReadFrame cuts frames by their header length, and Take removes bytes
 * the test has checked. SimAdapterTest starts the adapter for a scenario; OpenDirect then opens
 * its port at 115200 baud, and OpenInFrameMode also runs the handshake so that later traffic is
 * frames. Start must come first, because both open calls use adapter_.
 */
#ifndef TESSARLINK_TESTS_SUPPORT_SIMTESTSUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_SIMTESTSUPPORT_H

// What the simulator tests share: the program's side of the pty (plain termios on the slave),
// frames as the program builds them, and a fixture that starts the adapter.

#include "core/wire/TlFrames.h"
#include "sim/TSimAdapter.h"
#include "sim/TSimWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Default for a whole ReadUntil, ReadCount or ReadFrame call; the deadline is set once, not per
// poll.
constexpr std::chrono::milliseconds kReadTimeout{3000};

inline Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline std::string ToText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The payload is the opcode high byte first, then the parameter length in two bytes high byte
// first, then the parameters, all wrapped in a TL_HCI_COMMAND frame. Opcode 0x0C03 with no
// parameters gives the payload 0C 03 00 00.
inline Bytes HciCommand(std::uint16_t opcode, const Bytes& parameters = {}) {
    Bytes payload{static_cast<std::uint8_t>(opcode >> 8), static_cast<std::uint8_t>(opcode),
                  static_cast<std::uint8_t>(parameters.size() >> 8),
                  static_cast<std::uint8_t>(parameters.size())};
    payload.insert(payload.end(), parameters.begin(), parameters.end());
    return TlBuildFrame(TL_HCI_COMMAND, payload);
}

inline Bytes Frame(std::uint16_t type, const Bytes& payload = {}) {
    return TlBuildFrame(type, payload);
}

struct ReceivedFrame {
    std::uint16_t type;
    Bytes payload;
};

// The program's side of the line.
class Port {
public:
    // Non-blocking, so a read with nothing waiting fails with EAGAIN instead of hanging; waits go
    // through poll. If open fails, fd_ stays -1, no speed is set and IsOpen() is false.
    explicit Port(const std::string& path, speed_t speed) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return;
        SetSpeed(speed);
    }
    ~Port() { Close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    void SetSpeed(speed_t speed) {
        // cfmakeraw turns off echo and line editing, and cfsetspeed sets the input and output
        // speed together.
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        cfsetspeed(&settings, speed);
        tcsetattr(fd_, TCSANOW, &settings);
    }

    // A failed or empty write, as when the output buffer is full, waits up to a second for POLLOUT
    // and tries again until every byte is out.
    void Write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                WaitFor(POLLOUT, Clock::now() + std::chrono::seconds(1));
        }
    }

    // Reads until done(received) holds; false at the deadline.
    bool ReadUntil(const std::function<bool(const Bytes&)>& done,
                   std::chrono::milliseconds timeout = kReadTimeout) {
        const auto deadline = Clock::now() + timeout;
        // done also sees bytes left over from earlier calls, so a frame that is already buffered
        // returns without any read.
        while (!done(received_)) {
            if (!WaitFor(POLLIN, deadline))
                return false;
            std::uint8_t buffer[1024];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            // End of file, or any error other than EAGAIN, ends the call with false; EAGAIN after
            // a poll just loops.
            if (n > 0)
                received_.insert(received_.end(), buffer, buffer + n);
            else if (n == 0 || errno != EAGAIN)
                return false;
        }
        return true;
    }

    bool ReadCount(std::size_t count, std::chrono::milliseconds timeout = kReadTimeout) {
        return ReadUntil([count](const Bytes& bytes) { return bytes.size() >= count; }, timeout);
    }

    std::optional<ReceivedFrame> ReadFrame(std::chrono::milliseconds timeout = kReadTimeout) {
        const bool complete = ReadUntil(
            [](const Bytes& bytes) {
                // Complete once the header has arrived, followed by as many payload bytes as its
                // length field gives.
                return bytes.size() >= kFrameHeaderSize &&
                       bytes.size() >= kFrameHeaderSize + TlFrameLength(bytes.data());
            },
            timeout);
        if (!complete)
            return std::nullopt;
        // Only this frame leaves the buffer; bytes of a following frame stay for the next call.
        const std::size_t length = TlFrameLength(received_.data());
        ReceivedFrame frame{
            TlFrameType(received_.data()),
            Bytes(received_.begin() + kFrameHeaderSize,
                  received_.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderSize + length))};
        Take(kFrameHeaderSize + length);
        return frame;
    }

    const Bytes& Received() const { return received_; }
    Bytes Take(std::size_t count) {
        // Clamped to what is buffered: Take(100) with 10 bytes held returns those 10 and empties
        // the buffer.
        count = std::min(count, received_.size());
        Bytes taken(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
        return taken;
    }

    // Waits for POLLHUP or an end of file: the adapter was unplugged.
    bool WaitForHangUp(std::chrono::milliseconds timeout) {
        // Polls in 50 ms slices until the deadline. POLLHUP, POLLERR, or a read giving end of file
        // or EIO counts as the hang-up. A data byte read here is dropped, not added to received_.
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            pollfd fd{fd_, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0) {
                if (fd.revents & (POLLHUP | POLLERR))
                    return true;
                std::uint8_t byte;
                const ssize_t n = read(fd_, &byte, 1);
                if (n == 0 || (n < 0 && errno == EIO))
                    return true;
            }
        }
        return false;
    }

private:
    bool WaitFor(short events, Clock::time_point deadline) {
        // Time left until the deadline; false once it has passed. The result is true only when
        // poll reports one of the asked events, so a poll that reports only POLLHUP or POLLERR
        // gives false.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{fd_, events, 0};
        return poll(&fd, 1, static_cast<int>(left)) > 0 && (fd.revents & events);
    }

    int fd_ = -1;
    Bytes received_;
};

class SimAdapterTest : public ::testing::Test {
protected:
    // Starts the adapter; a failed start fails the test.
    void Start(TSimScenario scenario = TSimScenario::Default()) {
        adapter_ = std::make_unique<TSimAdapter>(std::move(scenario));
        std::string error;
        // The fatal assertion returns only from Start; the calling test keeps running unless it
        // checks HasFatalFailure.
        ASSERT_TRUE(adapter_->Start(&error)) << error;
    }
    // A port that skips the search: as the program opens a port named on its command line.
    std::unique_ptr<Port> OpenDirect() {
        auto port = std::make_unique<Port>(adapter_->PortName(), B115200);
        // EXPECT rather than ASSERT: the port is returned even when closed, and the test is marked
        // failed.
        EXPECT_TRUE(port->IsOpen());
        return port;
    }
    std::unique_ptr<Port> OpenInFrameMode() {
        auto port = OpenDirect();
        // Writes the request text, waits for exactly the answer's length and compares those bytes;
        // anything the adapter sends after them stays buffered.
        port->Write(ToBytes(kSimHandshakeRequest));
        EXPECT_TRUE(port->ReadCount(kSimHandshakeLength));
        EXPECT_EQ(ToText(port->Take(kSimHandshakeLength)), kSimHandshakeAnswer);
        return port;
    }

    // Empty until Start.
    std::unique_ptr<TSimAdapter> adapter_;
};

} // namespace simtest

#endif
