#include "sim/TSimLine.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = TSimLine::Clock;

// Plug-and-play: the program opens at 1200 baud, settles 300 ms, purges, then drives the
// modem lines for a second. Answering 600 ms after the switch lands in the middle of that.
constexpr auto kPnpDelay = 600ms;
// Speed changes leave no trace on a pty but the termios; watch them this often until frames flow.
constexpr auto kSpeedWatchInterval = 10ms;
// 115200 baud, 10 bits a byte: 86.8 us. Paced output goes out in small chunks.
constexpr std::size_t kPaceChunk = 8;
constexpr auto kPaceChunkTime = std::chrono::nanoseconds(8 * 86'806);
// Frames longer than the reader accepts mean the stream is out of step: drop what is buffered.
constexpr std::size_t kMaxPayloadToAdapter = MAX_LEN_READ_DATA - 1;
// Keeps a program that never reads from growing the queue without bound.
constexpr std::size_t kMaxOutQueue = 1 << 20;
// How many ptys a return may open on its way to the number it had.
constexpr int kMaxPtyAttempts = 256;

// The number of a pty's slave path (/dev/pts/N), or -1.
long PtyNumber(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string digits = name.substr(slash == std::string::npos ? 0 : slash + 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stol(digits);
}

// A pty master, if it can be had under the slave name `wanted`: a program waits for its adapter
// to come back on the port it knew. The kernel hands out the lowest free number, so holding the
// lower ones that come first leads to it; when it is taken, the next one will do.
int OpenPtyMaster(const std::string& wanted, std::string& name) {
    const long target = PtyNumber(wanted);
    std::vector<int> held;
    int master = -1;
    for (int attempt = 0; attempt < kMaxPtyAttempts; ++attempt) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            break;
        char path[128];
        if (ptsname_r(master, path, sizeof path) != 0) {
            const int code = errno;
            close(master);
            master = -1;
            errno = code;
            break;
        }
        name = path;
        const long number = PtyNumber(name);
        if (target < 0 || number < 0 || number >= target || attempt + 1 == kMaxPtyAttempts)
            break;
        held.push_back(master);
        master = -1;
    }
    const int code = errno;
    for (int fd : held)
        close(fd);
    errno = code;
    return master;
}

} // namespace

TSimLine::TSimLine(const TSimScenario& scenario, TSimLineClient& client)
    : scenario_(scenario), client_(client) {}

TSimLine::~TSimLine() {
    Stop();
    std::lock_guard lock(mutex_);
    if (logFile_)
        std::fclose(logFile_);
    logFile_ = nullptr;
}

bool TSimLine::Start(std::string* error) {
    if (started_) {
        if (error)
            *error = "already started";
        return false;
    }
    started_ = true;
    origin_ = Clock::now();
    if (!Open(error) || !PublishLink(error))
        return false;
    {
        std::lock_guard lock(mutex_);
        lineUp_ = true;
    }
    if (!scenario_.logFile.empty())
        SetLogFile(scenario_.logFile);
    plugged_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TSimLine::StopThread() {
    stopRequested_ = true;
    {
        std::lock_guard lock(mutex_);
        WakeLocked();
    }
    if (thread_.joinable())
        thread_.join();
    CloseAll();
    frameMode_ = false;
    plugged_ = false;
}

void TSimLine::Stop() {
    StopThread();
    RemoveLink();
}

void TSimLine::Unplug() {
    // Closing the master is what the program sees of a pulled plug: a hang-up on its port.
    Stop();
}

bool TSimLine::Replug(std::string* error) {
    if (!started_ || plugged_) {
        if (error)
            *error = started_ ? "plugged in already" : "not started";
        return false;
    }
    // Power-on: nothing of the last session survives but what the firmware stores.
    stopRequested_ = false;
    hangUpRequested_ = false;
    timers_.clear();
    rx_.clear();
    nextWrite_ = {};
    client_.SessionEnded();
    {
        std::lock_guard lock(mutex_);
        outQueue_.clear();
    }
    if (!Open(error) || !PublishLink(error))
        return false;
    {
        std::lock_guard lock(mutex_);
        lineUp_ = true;
    }
    plugged_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool TSimLine::Plugged() const {
    return plugged_;
}

bool TSimLine::PublishLink(std::string* error) {
    if (scenario_.portLink.empty())
        return true;
    // Made beside the link and renamed over it, so that the link never points nowhere.
    const std::string fresh = scenario_.portLink + ".new";
    unlink(fresh.c_str());
    if (symlink(portName_.c_str(), fresh.c_str()) < 0 ||
        rename(fresh.c_str(), scenario_.portLink.c_str()) < 0) {
        if (error)
            *error = "port link " + scenario_.portLink + ": " + std::strerror(errno);
        unlink(fresh.c_str());
        CloseAll();
        return false;
    }
    return true;
}

void TSimLine::RemoveLink() {
    if (!scenario_.portLink.empty())
        unlink(scenario_.portLink.c_str());
}

const std::string& TSimLine::PortName() const {
    return portName_;
}

void TSimLine::HangUp() {
    if (!thread_.joinable()) {
        DoHangUp();
        return;
    }
    hangUpRequested_ = true;
    std::unique_lock lock(mutex_);
    WakeLocked();
    // The adapter thread never blocks, so this is quick; the limit only guards against a thread
    // that has ended on a poll failure.
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !lineUp_; });
}

bool TSimLine::InFrameMode() const {
    return frameMode_;
}

bool TSimLine::Open(std::string* error) {
    auto fail = [&](const char* what) {
        const int code = errno;
        if (error)
            *error = std::string(what) + ": " + std::strerror(code);
        CloseAll();
        return false;
    };
    std::string name;
    master_ = OpenPtyMaster(portName_, name);
    if (master_ < 0)
        return fail("posix_openpt");
    if (fcntl(master_, F_SETFD, FD_CLOEXEC) < 0 || fcntl(master_, F_SETFL, O_NONBLOCK) < 0)
        return fail("fcntl");
    if (grantpt(master_) < 0 || unlockpt(master_) < 0)
        return fail("grantpt/unlockpt");
    portName_ = name;
    heldSlave_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (heldSlave_ < 0)
        return fail("open slave");
    // Raw from the start: a pty echoes by default, and an echo would answer the program's bytes.
    termios settings{};
    if (tcgetattr(master_, &settings) < 0)
        return fail("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(master_, TCSANOW, &settings) < 0)
        return fail("tcsetattr");
    speed_ = cfgetospeed(&settings);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        return fail("eventfd");
    // Opens and closes by the program: without them a retry on a line already at 1200 baud
    // would go unnoticed. Not fatal when missing.
    notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify_ >= 0 &&
        inotify_add_watch(notify_, name.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(notify_);
        notify_ = -1;
    }
    if (notify_ < 0)
        Trace("TSimAdapter: no inotify on %s, reopening at 1200 baud is not seen\n", name.c_str());
    return true;
}

void TSimLine::CloseAll() {
    std::lock_guard lock(mutex_); // other threads wake through `wake_`
    lineUp_ = false;
    for (int* fd : {&master_, &heldSlave_, &wake_, &notify_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void TSimLine::WakeLocked() {
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    }
}

// --- Log and output ---------------------------------------------------------------------------

void TSimLine::SendFrame(std::uint16_t type, std::vector<std::uint8_t> payload) {
    const auto frame = TlBuildFrame(type, payload);
    if (!frame.empty())
        Enqueue(frame, TSimLogEntry::Kind::Frame, type, std::move(payload));
}

void TSimLine::SendRaw(const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        Enqueue(bytes, TSimLogEntry::Kind::Raw, 0, bytes);
}

std::vector<TSimLogEntry> TSimLine::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

bool TSimLine::WaitFor(const std::function<bool(const std::vector<TSimLogEntry>&)>& condition,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(log_); });
}

bool TSimLine::WaitForBytesToAdapter(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return bytesIn_ >= count; });
}

void TSimLine::SetLogFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (logFile_)
        std::fclose(logFile_);
    logFile_ = nullptr;
    if (path.empty())
        return;
    logFile_ = std::fopen(path.c_str(), "w");
    if (!logFile_) {
        Trace("TSimAdapter: cannot write the log %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    for (const TSimLogEntry& entry : log_)
        WriteLogLineLocked(entry);
}

void TSimLine::LogFrameToAdapter(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Frame, type, payload);
}

void TSimLine::AddLog(TSimLogEntry::Direction direction, TSimLogEntry::Kind kind, std::uint16_t type,
                      std::vector<std::uint8_t> payload) {
    TSimLogEntry entry{direction, kind, type, std::move(payload), Clock::now()};
    {
        std::lock_guard lock(mutex_);
        WriteLogLineLocked(entry);
        log_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

void TSimLine::WriteLogLineLocked(const TSimLogEntry& entry) {
    if (!logFile_)
        return;
    const std::string line = SimLogLine(entry, origin_);
    std::fputs(line.c_str(), logFile_);
    std::fflush(logFile_);
}

void TSimLine::Enqueue(const std::vector<std::uint8_t>& bytes, TSimLogEntry::Kind kind, std::uint16_t type,
                       std::vector<std::uint8_t> payload) {
    TSimLogEntry entry{TSimLogEntry::Direction::FromAdapter, kind, type, std::move(payload), Clock::now()};
    {
        std::lock_guard lock(mutex_);
        if (!lineUp_)
            return;
        if (outQueue_.size() + bytes.size() > kMaxOutQueue) {
            Trace("TSimAdapter: output queue full, %zu bytes dropped\n", bytes.size());
            return;
        }
        // Queue and log in one step, so the log keeps the order of the wire.
        outQueue_.insert(outQueue_.end(), bytes.begin(), bytes.end());
        WriteLogLineLocked(entry);
        log_.push_back(std::move(entry));
        WakeLocked();
    }
    changed_.notify_all();
}

// --- Timers -------------------------------------------------------------------------------------

void TSimLine::Schedule(Clock::duration delay, TSimTimerTag tag, std::function<void()> action) {
    timers_.push_back({Clock::now() + delay, tag, std::move(action)});
}

void TSimLine::Cancel(TSimTimerTag tag) {
    std::erase_if(timers_, [tag](const Timer& timer) { return timer.tag == tag; });
}

bool TSimLine::Pending(TSimTimerTag tag) const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [tag](const Timer& timer) { return timer.tag == tag; });
}

void TSimLine::RunDueTimers() {
    for (;;) {
        const auto now = Clock::now();
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->when <= now && (due == timers_.end() || it->when < due->when))
                due = it;
        }
        if (due == timers_.end())
            return;
        auto action = std::move(due->action);
        timers_.erase(due);
        action();
    }
}

// --- The adapter's thread -------------------------------------------------------------------------

void TSimLine::WriteSome() {
    if (master_ < 0)
        return;
    const bool paced = scenario_.paceOutput;
    for (;;) {
        if (paced && Clock::now() < nextWrite_)
            return;
        std::uint8_t chunk[4096];
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            count = std::min(outQueue_.size(), paced ? kPaceChunk : sizeof chunk);
            std::copy_n(outQueue_.begin(), count, chunk);
        }
        if (count == 0)
            return;
        const ssize_t written = write(master_, chunk, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                Trace("TSimAdapter: write failed: %s\n", std::strerror(errno));
            return; // the next POLLOUT brings us back
        }
        {
            std::lock_guard lock(mutex_);
            outQueue_.erase(outQueue_.begin(), outQueue_.begin() + written);
        }
        if (paced)
            nextWrite_ = Clock::now() + kPaceChunkTime * written / static_cast<long>(kPaceChunk);
    }
}

void TSimLine::DoHangUp() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
    if (notify_ >= 0) {
        close(notify_);
        notify_ = -1;
    }
    timers_.clear();
    rx_.clear();
    frameMode_ = false;
    {
        std::lock_guard lock(mutex_);
        outQueue_.clear();
        lineUp_ = false;
    }
    changed_.notify_all();
}

void TSimLine::EndSession() {
    frameMode_ = false;
    client_.SessionEnded();
}

void TSimLine::SchedulePnpAnswer() {
    Schedule(kPnpDelay, TSimTimerTag::Pnp, [this] { SendRaw(SimPnpAnswer(scenario_)); });
}

void TSimLine::WatchSpeed() {
    termios settings{};
    if (master_ < 0 || tcgetattr(master_, &settings) < 0)
        return;
    const speed_t now = cfgetospeed(&settings);
    if (now == speed_)
        return;
    const speed_t before = speed_;
    speed_ = now;
    if (now == B1200) {
        // A new search: whatever session ran is over.
        EndSession();
        rx_.clear();
        Cancel(TSimTimerTag::Pnp);
        SchedulePnpAnswer();
    } else if (before == B1200) {
        Cancel(TSimTimerTag::Pnp);
        rx_.clear();
    }
}

void TSimLine::ReadNotify() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(notify_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                PortOpened();
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                PortClosed();
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void TSimLine::PortOpened() {
    // Opened again on a line still at 1200 baud: a new identification without a speed change.
    if (speed_ == B1200 && !Pending(TSimTimerTag::Pnp))
        SchedulePnpAnswer();
}

void TSimLine::PortClosed() {
    // A closed port receives nothing: unread and queued bytes are gone, as on a real line.
    // Our own slave descriptor keeps the tty alive, so the program's exclusive-use flag would
    // outlive its close and refuse its next open; clear it.
    ioctl(heldSlave_, TIOCNXCL);
    tcflush(heldSlave_, TCIFLUSH);
    Cancel(TSimTimerTag::Pnp);
    EndSession();
    rx_.clear();
    std::lock_guard lock(mutex_);
    outQueue_.clear();
}

void TSimLine::ReadMaster() {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // The slave side is gone for good (cannot happen while heldSlave_ is open).
            Trace("TSimAdapter: read failed: %s\n", n < 0 ? std::strerror(errno) : "end of file");
            DoHangUp();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            bytesIn_ += static_cast<std::size_t>(n);
        }
        changed_.notify_all();
        if (speed_ == B1200) {
            // Nothing is expected during identification; keep it for the record.
            AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0,
                   std::vector<std::uint8_t>(buffer, buffer + n));
            continue;
        }
        rx_.insert(rx_.end(), buffer, buffer + n);
        ProcessBytes();
    }
}

// The handshake request at the front of rx_: true when it was taken (and answered). Leaves rx_
// alone when it holds only the request's beginning, so the caller waits for more bytes.
bool TSimLine::TakeHandshake() {
    if (rx_.size() < kSimHandshakeLength)
        return false;
    // The state first, as for frames.
    const bool good = scenario_.fault != TSimFault::WrongHandshake && scenario_.fault != TSimFault::Silence;
    frameMode_ = good;
    if (good)
        client_.SessionStarted();
    AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0,
           std::vector<std::uint8_t>(rx_.begin(), rx_.begin() + kSimHandshakeLength));
    rx_.erase(rx_.begin(), rx_.begin() + kSimHandshakeLength);
    SendRaw(SimHandshakeAnswer(scenario_));
    return true;
}

void TSimLine::ProcessBytes() {
    while (!rx_.empty()) {
        const std::size_t n = std::min(rx_.size(), kSimHandshakeLength);
        const bool requestPrefix = std::equal(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n),
                                              reinterpret_cast<const std::uint8_t*>(kSimHandshakeRequest));
        // No frame type starts with "H" (0x48..), so in frame mode too it can only be the request.
        if (requestPrefix && (!frameMode_ || rx_[0] == 'H')) {
            if (!TakeHandshake())
                return;
            continue;
        }
        if (!frameMode_) {
            // Not the handshake: a program that opened the port directly sends frames at once.
            frameMode_ = true;
            continue;
        }
        if (rx_.size() < kFrameHeaderSize)
            return;
        const std::uint16_t type = TlFrameType(rx_.data());
        const std::size_t length = TlFrameLength(rx_.data());
        if (length > kMaxPayloadToAdapter) {
            Trace("TSimAdapter: frame type %u with length %zu, %zu bytes dropped\n", type, length,
                  rx_.size());
            AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0, std::move(rx_));
            rx_.clear();
            return;
        }
        if (rx_.size() < kFrameHeaderSize + length)
            return;
        std::vector<std::uint8_t> payload(rx_.begin() + kFrameHeaderSize,
                                          rx_.begin() +
                                              static_cast<std::ptrdiff_t>(kFrameHeaderSize + length));
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderSize + length));
        client_.FrameReceived(type, payload);
    }
}

void TSimLine::Run() {
    while (!stopRequested_) {
        if (hangUpRequested_ && master_ >= 0)
            DoHangUp();

        bool outPending;
        {
            std::lock_guard lock(mutex_);
            outPending = !outQueue_.empty();
        }
        const auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        auto earlier = [&](Clock::time_point t) {
            if (!deadline || t < *deadline)
                deadline = t;
        };
        if (master_ >= 0 && !frameMode_)
            earlier(now + kSpeedWatchInterval);
        for (const Timer& timer : timers_)
            earlier(timer.when);
        const bool waitForPace = outPending && scenario_.paceOutput && nextWrite_ > now;
        if (waitForPace)
            earlier(nextWrite_);

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wake_, POLLIN, 0};
        const int masterIndex = master_ >= 0 ? static_cast<int>(count) : -1;
        if (master_ >= 0)
            fds[count++] = {master_, static_cast<short>(POLLIN | (outPending && !waitForPace ? POLLOUT : 0)),
                            0};
        const int notifyIndex = notify_ >= 0 ? static_cast<int>(count) : -1;
        if (notify_ >= 0)
            fds[count++] = {notify_, POLLIN, 0};

        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        if (deadline) {
            const auto wait = std::max<Clock::duration>(*deadline - now, Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPointer = &timeout;
        }
        const int ready = ppoll(fds, count, timeoutPointer, nullptr);
        if (ready < 0 && errno != EINTR) {
            Trace("TSimAdapter: poll failed: %s\n", std::strerror(errno));
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value;
            [[maybe_unused]] const ssize_t n = read(wake_, &value, sizeof value);
        }
        if (stopRequested_)
            break;
        if (hangUpRequested_) {
            if (master_ >= 0)
                DoHangUp();
            continue;
        }
        // The speed first: bytes that follow a switch belong to the new state.
        WatchSpeed();
        if (notifyIndex >= 0 && (fds[notifyIndex].revents & POLLIN))
            ReadNotify();
        if (masterIndex >= 0 && master_ >= 0 && (fds[masterIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadMaster();
        RunDueTimers();
        WriteSome();
    }
}
