/*
 * A pseudo-terminal stands in for the adapter. The test reads and writes the master descriptor,
 * while the program's own port calls open the slave path, so the link code meets a real terminal
 * device. THookRecorder collects what port objects report through TLinkHooks: each error box, plus
 * counts of link errors and link losses. All of these sit behind one mutex, so a test can read
 * them while the hooks are being called elsewhere. A test builds TPtyPeer, checks Ok(), opens the
 * slave with OpenRaw and calls HangUp to make the adapter vanish.
 */
#ifndef TESSARLINK_TESTS_SUPPORT_LINKTESTSUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_LINKTESTSUPPORT_H

// A pseudo-terminal whose master side plays the adapter, and small helpers for the link tests.

#include "link/LinkHooks.h"
#include "link/SerialPort.h"
#include "link/TAsyncComm.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

using testsupport::WaitFor;

// Each character becomes one byte; no terminator is added.
inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class TPtyPeer {
public:
    // Any failing step leaves slave_ empty, so Ok() reports false; a master that did open is still
    // closed by the destructor.
    TPtyPeer() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (ptsname_r(master_, name, sizeof name) == 0)
            slave_ = name;
    }
    ~TPtyPeer() { HangUp(); }
    TPtyPeer(const TPtyPeer&) = delete;
    TPtyPeer& operator=(const TPtyPeer&) = delete;

    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& SlaveName() const { return slave_; }
    int Master() const { return master_; }

    // Opens the slave side as the program does, raw at 115200 baud without flow control.
    PortHandle OpenRaw() const {
        // Each failing step closes the handle it opened and returns kInvalidPort, so a caller gets
        // either a fully set port or none.
        const PortHandle handle = PortOpen(slave_);
        if (handle == kInvalidPort)
            return handle;
        TLineSettings settings;
        if (!PortGetState(handle, settings)) {
            PortClose(handle);
            return kInvalidPort;
        }
        ApplyDirectProfile(settings, 115200, false);
        if (!PortSetState(handle, settings)) {
            PortClose(handle);
            return kInvalidPort;
        }
        return handle;
    }

    void Write(const std::vector<std::uint8_t>& bytes) const { Write(bytes.data(), bytes.size()); }
    // Loops over partial writes. An interrupted call is retried, while any other error or a
    // zero-byte write stops the loop and leaves the rest unwritten.
    void Write(const std::uint8_t* data, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(master_, data + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads up to count bytes, waiting at most deadline for each piece.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds deadline = 5s) const {
        std::vector<std::uint8_t> bytes;
        std::uint8_t buffer[4096];
        // Each poll gets the whole deadline again, so the total wait can be longer. Silence, an
        // error or end of file returns what was read so far: with count 10 and only 4 bytes
        // arriving, the result holds those 4 after one deadline.
        while (bytes.size() < count) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(deadline.count())) <= 0)
                break;
            // Reading no more than is still wanted leaves later bytes in the terminal for the next
            // Read.
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // The adapter goes away.
    void HangUp() {
        // Setting master_ to -1 makes a second call, such as the destructor's after a test has
        // hung up, do nothing.
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// Records what the link shows the user: give Hooks() to the port objects to watch.
class THookRecorder {
public:
    THookRecorder() = default;
    THookRecorder(const THookRecorder&) = delete;
    THookRecorder& operator=(const THookRecorder&) = delete;

    // Hooks that record into this object; it must outlive the port objects they are given to.
    TLinkHooks Hooks() {
        // Each hook captures this and takes the lock, since the port objects may call them on a
        // thread other than the test's.
        TLinkHooks hooks;
        hooks.showError = [this](const std::string& text, const std::string& caption) {
            std::lock_guard lock(mutex_);
            boxes_.emplace_back(text, caption);
        };
        hooks.onLinkError = [this] {
            std::lock_guard lock(mutex_);
            ++linkErrors_;
        };
        hooks.onLinkLost = [this] {
            std::lock_guard lock(mutex_);
            ++linkLosses_;
        };
        return hooks;
    }

    // Returns a copy made under the lock, so the caller's vector does not change as new boxes
    // arrive.
    std::vector<std::pair<std::string, std::string>> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    int LinkErrors() const {
        std::lock_guard lock(mutex_);
        return linkErrors_;
    }

    int LinkLosses() const {
        std::lock_guard lock(mutex_);
        return linkLosses_;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> boxes_;
    int linkErrors_ = 0;
    int linkLosses_ = 0;
};

} // namespace linktest

#endif
