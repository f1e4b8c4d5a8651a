#include "sim/TSimAdapter.h"

#include "common/Trace.h"
#include "protocol/TlFrames.h"
#include "sim/TSimParameters.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Plug-and-play: the program opens at 1200 baud, settles 300 ms, purges, then drives the
// modem lines for a second. Answering 600 ms after the switch lands in the middle of that.
constexpr auto kPnpDelay = 600ms;
// Speed changes leave no trace on a pty but the termios; watch them this often until frames flow.
constexpr auto kSpeedWatchInterval = 10ms;
// Inquiry: results come quickly so tests stay fast, whatever inquiry length was asked for.
constexpr auto kInquiryFirstResult = 100ms;
constexpr auto kInquirySpacing = 50ms;
// 115200 baud, 10 bits a byte: 86.8 us. Paced output goes out in small chunks.
constexpr std::size_t kPaceChunk = 8;
constexpr auto kPaceChunkTime = std::chrono::nanoseconds(8 * 86'806);
// Frames longer than the reader accepts mean the stream is out of step: drop what is buffered.
constexpr std::size_t kMaxPayloadToAdapter = MAX_LEN_READ_DATA - 1;
// Keeps a program that never reads from growing the queue without bound.
constexpr std::size_t kMaxOutQueue = 1 << 20;

enum class TimerTag { Pnp, Inquiry, Parameter };

// What becomes of a parameter request.
enum class ParameterOutcome {
    Ignored,  // a type 1 adapter, or no id
    Silent,   // the scenario keeps it unanswered
    Refused,  // status false
    Accepted, // status true; a set is stored
};

bool Contains(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::uint16_t BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

struct TSimAdapter::Impl {
    struct Timer {
        Clock::time_point when;
        TimerTag tag;
        std::function<void()> action;
    };

    explicit Impl(TSimScenario s) : scenario(std::move(s)) {}

    TSimScenario scenario;
    std::string portName;
    int master = -1;
    int heldSlave = -1; // never read: keeps the line alive while the program closes and reopens
    int wake = -1;      // eventfd: Stop, HangUp and queued output
    int notify = -1;    // inotify on the slave path: the program opens and closes the port
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> hangUpRequested{false};
    std::atomic<bool> frameMode{false};
    Clock::time_point origin = Clock::now();

    // Shared with other threads, under mutex.
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // new log entry, or the hang-up done
    std::vector<TSimLogEntry> log;
    std::deque<std::uint8_t> outQueue;
    std::FILE* logFile = nullptr;
    std::vector<std::uint8_t> configBlock;
    std::vector<std::uint8_t> configBlockExt;
    std::string localName;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<TSimParameterRequest> parameterRequests;
    bool sessionClosed = false;
    bool lineUp = false; // from Start until the hang-up or Stop: output is taken
    std::size_t bytesIn = 0;
    bool started = false;

    // Adapter thread only.
    speed_t speed = B0;
    std::vector<std::uint8_t> rx; // handshake or frame bytes not used yet
    bool identitySent = false;
    bool configBlockDeferred = false;
    std::vector<Timer> timers;
    Clock::time_point nextWrite{};

    bool Open(std::string* error);
    void CloseAll();
    void Run();

    // Logging and output, from any thread.
    void AddLog(TSimLogEntry::Direction direction, TSimLogEntry::Kind kind, std::uint16_t type,
                std::vector<std::uint8_t> payload);
    void WriteLogLineLocked(const TSimLogEntry& entry);
    void Enqueue(const std::vector<std::uint8_t>& bytes, TSimLogEntry::Kind kind, std::uint16_t type,
                 std::vector<std::uint8_t> payload);
    void WakeLocked();

    // Adapter thread.
    void Answer(std::uint16_t type, std::vector<std::uint8_t> payload);
    void AnswerRaw(const std::vector<std::uint8_t>& bytes);
    void Schedule(Clock::duration delay, TimerTag tag, std::function<void()> action);
    void Cancel(TimerTag tag);
    bool Pending(TimerTag tag) const;
    void RunDueTimers();
    void WriteSome();
    void DoHangUp();
    void WatchSpeed();
    void ReadNotify();
    void PortOpened();
    void PortClosed();
    void ResetSession();
    void ReadMaster();
    void ProcessBytes();
    bool TakeHandshake();
    void HandleFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    ParameterOutcome JudgeParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload,
                                    std::vector<std::uint8_t>& element) const;
    void HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void HandleHci(const std::vector<std::uint8_t>& payload);
    void StartInquiry();
    void AnswerRemoteName(const std::vector<std::uint8_t>& parameters);
    void AnswerReadConfig();
    void SendIdentityOnce();
    void SendConfigBlock();
};

bool TSimAdapter::Impl::Open(std::string* error) {
    auto fail = [&](const char* what) {
        const int code = errno;
        if (error)
            *error = std::string(what) + ": " + std::strerror(code);
        CloseAll();
        return false;
    };
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return fail("posix_openpt");
    if (fcntl(master, F_SETFD, FD_CLOEXEC) < 0 || fcntl(master, F_SETFL, O_NONBLOCK) < 0)
        return fail("fcntl");
    if (grantpt(master) < 0 || unlockpt(master) < 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        return fail("ptsname");
    portName = name;
    heldSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (heldSlave < 0)
        return fail("open slave");
    // Raw from the start: a pty echoes by default, and an echo would answer the program's bytes.
    termios settings{};
    if (tcgetattr(master, &settings) < 0)
        return fail("tcgetattr");
    cfmakeraw(&settings);
    if (tcsetattr(master, TCSANOW, &settings) < 0)
        return fail("tcsetattr");
    speed = cfgetospeed(&settings);
    wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return fail("eventfd");
    // Opens and closes by the program: without them a retry on a line already at 1200 baud
    // would go unnoticed. Not fatal when missing.
    notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify >= 0 && inotify_add_watch(notify, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(notify);
        notify = -1;
    }
    if (notify < 0)
        Trace("TSimAdapter: no inotify on %s, reopening at 1200 baud is not seen\n", name);
    origin = Clock::now();
    return true;
}

void TSimAdapter::Impl::CloseAll() {
    std::lock_guard lock(mutex); // other threads wake through `wake`
    lineUp = false;
    for (int* fd : {&master, &heldSlave, &wake, &notify}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void TSimAdapter::Impl::WakeLocked() {
    if (wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    }
}

void TSimAdapter::Impl::AddLog(TSimLogEntry::Direction direction, TSimLogEntry::Kind kind, std::uint16_t type,
                               std::vector<std::uint8_t> payload) {
    TSimLogEntry entry{direction, kind, type, std::move(payload), Clock::now()};
    {
        std::lock_guard lock(mutex);
        WriteLogLineLocked(entry);
        log.push_back(std::move(entry));
    }
    changed.notify_all();
}

void TSimAdapter::Impl::WriteLogLineLocked(const TSimLogEntry& entry) {
    if (!logFile)
        return;
    const std::string line = SimLogLine(entry, origin);
    std::fputs(line.c_str(), logFile);
    std::fflush(logFile);
}

void TSimAdapter::Impl::Enqueue(const std::vector<std::uint8_t>& bytes, TSimLogEntry::Kind kind,
                                std::uint16_t type, std::vector<std::uint8_t> payload) {
    TSimLogEntry entry{TSimLogEntry::Direction::FromAdapter, kind, type, std::move(payload), Clock::now()};
    {
        std::lock_guard lock(mutex);
        if (!lineUp)
            return;
        if (outQueue.size() + bytes.size() > kMaxOutQueue) {
            Trace("TSimAdapter: output queue full, %zu bytes dropped\n", bytes.size());
            return;
        }
        // Queue and log in one step, so the log keeps the order of the wire.
        outQueue.insert(outQueue.end(), bytes.begin(), bytes.end());
        WriteLogLineLocked(entry);
        log.push_back(std::move(entry));
        WakeLocked();
    }
    changed.notify_all();
}

void TSimAdapter::Impl::Answer(std::uint16_t type, std::vector<std::uint8_t> payload) {
    if (scenario.fault == TSimFault::Silence)
        return;
    const auto frame = TlBuildFrame(type, payload);
    if (!frame.empty())
        Enqueue(frame, TSimLogEntry::Kind::Frame, type, std::move(payload));
}

void TSimAdapter::Impl::AnswerRaw(const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        Enqueue(bytes, TSimLogEntry::Kind::Raw, 0, bytes);
}

void TSimAdapter::Impl::Schedule(Clock::duration delay, TimerTag tag, std::function<void()> action) {
    timers.push_back({Clock::now() + delay, tag, std::move(action)});
}

void TSimAdapter::Impl::Cancel(TimerTag tag) {
    std::erase_if(timers, [tag](const Timer& timer) { return timer.tag == tag; });
}

bool TSimAdapter::Impl::Pending(TimerTag tag) const {
    return std::any_of(timers.begin(), timers.end(), [tag](const Timer& timer) { return timer.tag == tag; });
}

void TSimAdapter::Impl::RunDueTimers() {
    for (;;) {
        const auto now = Clock::now();
        auto due = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->when <= now && (due == timers.end() || it->when < due->when))
                due = it;
        }
        if (due == timers.end())
            return;
        auto action = std::move(due->action);
        timers.erase(due);
        action();
    }
}

void TSimAdapter::Impl::WriteSome() {
    if (master < 0)
        return;
    const bool paced = scenario.paceOutput;
    for (;;) {
        if (paced && Clock::now() < nextWrite)
            return;
        std::uint8_t chunk[4096];
        std::size_t count;
        {
            std::lock_guard lock(mutex);
            count = std::min(outQueue.size(), paced ? kPaceChunk : sizeof chunk);
            std::copy_n(outQueue.begin(), count, chunk);
        }
        if (count == 0)
            return;
        const ssize_t written = write(master, chunk, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                Trace("TSimAdapter: write failed: %s\n", std::strerror(errno));
            return; // the next POLLOUT brings us back
        }
        {
            std::lock_guard lock(mutex);
            outQueue.erase(outQueue.begin(), outQueue.begin() + written);
        }
        if (paced)
            nextWrite = Clock::now() + kPaceChunkTime * written / static_cast<long>(kPaceChunk);
    }
}

void TSimAdapter::Impl::DoHangUp() {
    if (master >= 0) {
        close(master);
        master = -1;
    }
    if (notify >= 0) {
        close(notify);
        notify = -1;
    }
    timers.clear();
    rx.clear();
    frameMode = false;
    {
        std::lock_guard lock(mutex);
        outQueue.clear();
        lineUp = false;
    }
    changed.notify_all();
}

void TSimAdapter::Impl::ResetSession() {
    frameMode = false;
    identitySent = false;
    configBlockDeferred = false;
    Cancel(TimerTag::Inquiry);
    Cancel(TimerTag::Parameter);
}

void TSimAdapter::Impl::WatchSpeed() {
    termios settings{};
    if (master < 0 || tcgetattr(master, &settings) < 0)
        return;
    const speed_t now = cfgetospeed(&settings);
    if (now == speed)
        return;
    const speed_t before = speed;
    speed = now;
    if (now == B1200) {
        // A new search: whatever session ran is over.
        ResetSession();
        rx.clear();
        Cancel(TimerTag::Pnp);
        Schedule(kPnpDelay, TimerTag::Pnp, [this] { AnswerRaw(SimPnpAnswer(scenario)); });
    } else if (before == B1200) {
        Cancel(TimerTag::Pnp);
        rx.clear();
    }
}

void TSimAdapter::Impl::ReadNotify() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(notify, buffer, sizeof buffer);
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

void TSimAdapter::Impl::PortOpened() {
    // Opened again on a line still at 1200 baud: a new identification without a speed change.
    if (speed == B1200 && !Pending(TimerTag::Pnp))
        Schedule(kPnpDelay, TimerTag::Pnp, [this] { AnswerRaw(SimPnpAnswer(scenario)); });
}

void TSimAdapter::Impl::PortClosed() {
    // A closed port receives nothing: unread and queued bytes are gone, as on a real line.
    // Our own slave descriptor keeps the tty alive, so the program's exclusive-use flag would
    // outlive its close and refuse its next open; clear it.
    ioctl(heldSlave, TIOCNXCL);
    tcflush(heldSlave, TCIFLUSH);
    Cancel(TimerTag::Pnp);
    ResetSession();
    rx.clear();
    std::lock_guard lock(mutex);
    outQueue.clear();
}

void TSimAdapter::Impl::ReadMaster() {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            // The slave side is gone for good (cannot happen while heldSlave is open).
            Trace("TSimAdapter: read failed: %s\n", n < 0 ? std::strerror(errno) : "end of file");
            DoHangUp();
            return;
        }
        {
            std::lock_guard lock(mutex);
            bytesIn += static_cast<std::size_t>(n);
        }
        changed.notify_all();
        if (speed == B1200) {
            // Nothing is expected during identification; keep it for the record.
            AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0,
                   std::vector<std::uint8_t>(buffer, buffer + n));
            continue;
        }
        rx.insert(rx.end(), buffer, buffer + n);
        ProcessBytes();
    }
}

// The handshake request at the front of rx: true when it was taken (and answered). Leaves rx
// alone when it holds only the request's beginning, so the caller waits for more bytes.
bool TSimAdapter::Impl::TakeHandshake() {
    if (rx.size() < kSimHandshakeLength)
        return false;
    // The state first, as for frames.
    const bool good = scenario.fault != TSimFault::WrongHandshake && scenario.fault != TSimFault::Silence;
    frameMode = good;
    if (good) {
        identitySent = false; // a new configuration session
        configBlockDeferred = false;
    }
    AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0,
           std::vector<std::uint8_t>(rx.begin(), rx.begin() + kSimHandshakeLength));
    rx.erase(rx.begin(), rx.begin() + kSimHandshakeLength);
    AnswerRaw(SimHandshakeAnswer(scenario));
    return true;
}

void TSimAdapter::Impl::ProcessBytes() {
    while (!rx.empty()) {
        const std::size_t n = std::min(rx.size(), kSimHandshakeLength);
        const bool requestPrefix = std::equal(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(n),
                                              reinterpret_cast<const std::uint8_t*>(kSimHandshakeRequest));
        // No frame type starts with "H" (0x48..), so in frame mode too it can only be the request.
        if (requestPrefix && (!frameMode || rx[0] == 'H')) {
            if (!TakeHandshake())
                return;
            continue;
        }
        if (!frameMode) {
            // Not the handshake: a program that opened the port directly sends frames at once.
            frameMode = true;
            continue;
        }
        if (rx.size() < kFrameHeaderSize)
            return;
        const std::uint16_t type = TlFrameType(rx.data());
        const std::size_t length = TlFrameLength(rx.data());
        if (length > kMaxPayloadToAdapter) {
            Trace("TSimAdapter: frame type %u with length %zu, %zu bytes dropped\n", type, length, rx.size());
            AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Raw, 0, std::move(rx));
            rx.clear();
            return;
        }
        if (rx.size() < kFrameHeaderSize + length)
            return;
        std::vector<std::uint8_t> payload(rx.begin() + kFrameHeaderSize,
                                          rx.begin() +
                                              static_cast<std::ptrdiff_t>(kFrameHeaderSize + length));
        rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderSize + length));
        HandleFrame(type, payload);
    }
}

void TSimAdapter::Impl::HandleFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    if (type == TL_PARAMETER_SET || type == TL_PARAMETER_GET) {
        HandleParameter(type, payload);
        return;
    }
    // What the frame changes comes first: whoever waits for the frame in the log sees its effect.
    Apply(type, payload);
    AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Frame, type, payload);
    Respond(type, payload);
}

void TSimAdapter::Impl::Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        if (payload.size() >= 4 && BigEndian16(payload, 0) == HCI_CHANGE_LOCAL_NAME) {
            const std::size_t length = std::min<std::size_t>(BigEndian16(payload, 2), payload.size() - 4);
            const auto first = payload.begin() + 4;
            const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(length), 0);
            std::lock_guard lock(mutex);
            localName.assign(first, end);
            if (configBlock.size() >= 291) {
                std::fill(configBlock.begin() + 35, configBlock.begin() + 291, 0);
                std::copy_n(localName.begin(), std::min<std::size_t>(localName.size(), 255),
                            configBlock.begin() + 35);
            }
        }
        break;
    case TL_WRITE_CONFIG: {
        std::lock_guard lock(mutex);
        configBlock = payload;
        break;
    }
    case TL_WRITE_CONFIG_EXT: {
        std::lock_guard lock(mutex);
        configBlockExt = payload;
        break;
    }
    case TL_CLOSE_CONFIG_SESSION: {
        {
            std::lock_guard lock(mutex);
            sessionClosed = true;
        }
        // Back to the state before the handshake; frames that still follow switch back at once.
        ResetSession();
        break;
    }
    default:
        break;
    }
}

// For a get, element becomes the value held; for a set, the element received.
ParameterOutcome TSimAdapter::Impl::JudgeParameter(std::uint16_t type,
                                                   const std::vector<std::uint8_t>& payload,
                                                   std::vector<std::uint8_t>& element) const {
    if (scenario.adapterType != 2 || payload.size() < 2)
        return ParameterOutcome::Ignored;
    const std::uint16_t id = BigEndian16(payload, 0);
    if (scenario.allParametersSilent || Contains(scenario.silentParameters, id))
        return ParameterOutcome::Silent;
    if (Contains(scenario.refusedParameters, id))
        return ParameterOutcome::Refused;
    std::lock_guard lock(mutex);
    const auto held = parameters.find(id);
    if (held == parameters.end())
        return ParameterOutcome::Refused;
    if (type == TL_PARAMETER_GET) {
        element = held->second;
        return ParameterOutcome::Accepted;
    }
    // The element right behind the id; bytes after it are no part of the value.
    const std::size_t size = SimElementSize(payload.data() + 2, payload.size() - 2);
    if (size == 0)
        return ParameterOutcome::Refused;
    element.assign(payload.begin() + 2, payload.begin() + 2 + static_cast<std::ptrdiff_t>(size));
    return SimAcceptsValue(id, element, held->second) ? ParameterOutcome::Accepted
                                                      : ParameterOutcome::Refused;
}

void TSimAdapter::Impl::HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const bool set = type == TL_PARAMETER_SET;
    std::vector<std::uint8_t> element;
    const ParameterOutcome outcome = JudgeParameter(type, payload, element);
    // Stored first, as for every frame: whoever waits for the request sees its effect.
    if (payload.size() >= 2) {
        const std::uint16_t id = BigEndian16(payload, 0);
        std::lock_guard lock(mutex);
        parameterRequests.push_back({set, id});
        if (set && outcome == ParameterOutcome::Accepted)
            parameters[id] = element;
    }
    AddLog(TSimLogEntry::Direction::ToAdapter, TSimLogEntry::Kind::Frame, type, payload);
    if (outcome == ParameterOutcome::Ignored || outcome == ParameterOutcome::Silent) {
        if (payload.size() < 2)
            Trace("TSimAdapter: parameter request of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = BigEndian16(payload, 0);
    const bool ok = outcome == ParameterOutcome::Accepted;
    const std::uint16_t answerType = set ? TL_EV_PARAMETER_SET_CONFIRM : TL_EV_PARAMETER_ANSWER;
    std::vector<std::uint8_t> answer =
        set ? SimParameterConfirm(id, ok) : SimParameterAnswer(id, ok, element);
    if (scenario.parameterDelay > std::chrono::milliseconds::zero())
        Schedule(scenario.parameterDelay, TimerTag::Parameter,
                 [this, answerType, answer] { Answer(answerType, answer); });
    else
        Answer(answerType, std::move(answer));
}

void TSimAdapter::Impl::Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        HandleHci(payload);
        break;
    case TL_READ_CONFIG:
        AnswerReadConfig();
        break;
    case TL_READ_CONFIG_EXT:
        if (scenario.adapterType == 1) {
            std::vector<std::uint8_t> block;
            {
                std::lock_guard lock(mutex);
                block = configBlockExt;
            }
            Answer(TL_EV_CONFIG_BLOCK_EXT, std::move(block));
        }
        break;
    case TL_STARTUP_21:
    case TL_STARTUP_503:
    case TL_WRITE_CONFIG:
    case TL_WRITE_CONFIG_EXT:
    case TL_CLOSE_CONFIG_SESSION:
    case TL_PIN_REPLY:
    case TL_SERVICE_QUERY_DONE:
        break; // nothing the program waits for
    default:
        Trace("TSimAdapter: frame type %u not served\n", type);
        break;
    }
}

void TSimAdapter::Impl::HandleHci(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 4) {
        Trace("TSimAdapter: HCI command of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t opcode = BigEndian16(payload, 0);
    const std::size_t length = std::min<std::size_t>(BigEndian16(payload, 2), payload.size() - 4);
    const std::vector<std::uint8_t> parameters(payload.begin() + 4,
                                               payload.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    const BD_ADDR& address = scenario.localAddress;
    switch (opcode) {
    case HCI_READ_BD_ADDR:
        if (scenario.localAddressViaHci)
            Answer(TL_EV_HCI_EVENT,
                   SimCommandComplete(opcode, 0, std::vector<std::uint8_t>(address.begin(), address.end())));
        else
            Answer(TL_EV_LOCAL_BD_ADDR, std::vector<std::uint8_t>(address.begin(), address.end()));
        break;
    case HCI_VENDOR_VERSION: {
        std::vector<std::uint8_t> text(scenario.moduleVersion.begin(), scenario.moduleVersion.end());
        text.push_back(0);
        Answer(TL_EV_HCI_EVENT, SimCommandComplete(opcode, 0, text));
        SendIdentityOnce();
        break;
    }
    case HCI_INQUIRY:
        StartInquiry();
        break;
    case HCI_REMOTE_NAME_REQUEST:
        AnswerRemoteName(parameters);
        break;
    case HCI_CHANGE_LOCAL_NAME:
        break; // stored by Apply; the program waits for no answer
    default:
        Trace("TSimAdapter: HCI command 0x%04X not served\n", opcode);
        break;
    }
}

void TSimAdapter::Impl::StartInquiry() {
    // A new inquiry replaces one still running.
    Cancel(TimerTag::Inquiry);
    auto at = kInquiryFirstResult;
    for (const TSimDevice& device : scenario.devices) {
        const auto entry = SimInquiryEntry(device);
        if (scenario.inquiryViaHci) {
            std::vector<std::uint8_t> event{0x02, static_cast<std::uint8_t>(1 + entry.size()), 0x01};
            event.insert(event.end(), entry.begin(), entry.end());
            Schedule(at, TimerTag::Inquiry, [this, event] { Answer(TL_EV_HCI_EVENT, event); });
        } else {
            Schedule(at, TimerTag::Inquiry, [this, entry] { Answer(TL_EV_INQUIRY_RESULT, entry); });
        }
        at += kInquirySpacing;
    }
    if (scenario.inquiryViaHci)
        Schedule(at, TimerTag::Inquiry, [this] { Answer(TL_EV_HCI_EVENT, {0x01, 0x01, 0x00}); });
    else
        Schedule(at, TimerTag::Inquiry, [this] { Answer(TL_EV_INQUIRY_COMPLETE, {0x00}); });
}

void TSimAdapter::Impl::AnswerRemoteName(const std::vector<std::uint8_t>& parameters) {
    if (parameters.size() < 6) {
        Answer(TL_EV_REMOTE_NAME, SimRemoteNameAnswer(0x12, BD_ADDR{}, "")); // invalid parameters
        return;
    }
    BD_ADDR address;
    std::copy_n(parameters.begin(), 6, address.begin());
    const auto device = std::find_if(scenario.devices.begin(), scenario.devices.end(),
                                     [&](const TSimDevice& d) { return d.address == address; });
    if (device == scenario.devices.end())
        Answer(TL_EV_REMOTE_NAME, SimRemoteNameAnswer(0x04, address, "")); // page timeout
    else
        Answer(TL_EV_REMOTE_NAME, SimRemoteNameAnswer(0x00, address, device->name));
}

// The adapter tells who it is once per session, after the program's opening sequence (its
// last frame is the vendor version command), and ahead of the first configuration block, so
// that the program knows type and version when the block arrives.
void TSimAdapter::Impl::SendIdentityOnce() {
    if (identitySent)
        return;
    identitySent = true;
    const std::string text = scenario.IdentityText();
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    Answer(TL_EV_IDENTITY, std::move(payload));
    if (scenario.searchModeFlag == 0 || scenario.searchModeFlag == 1)
        Answer(TL_EV_SEARCH_MODE, {static_cast<std::uint8_t>(scenario.searchModeFlag)});
    if (configBlockDeferred) {
        configBlockDeferred = false;
        SendConfigBlock();
    }
}

void TSimAdapter::Impl::SendConfigBlock() {
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(mutex);
        block = configBlock;
    }
    Answer(TL_EV_CONFIG_BLOCK, std::move(block));
}

void TSimAdapter::Impl::AnswerReadConfig() {
    if (scenario.adapterType != 1)
        return;
    if (identitySent)
        SendConfigBlock();
    else
        configBlockDeferred = true; // goes out right behind the identity
}

void TSimAdapter::Impl::Run() {
    while (!stopRequested) {
        if (hangUpRequested && master >= 0)
            DoHangUp();

        bool outPending;
        {
            std::lock_guard lock(mutex);
            outPending = !outQueue.empty();
        }
        const auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        auto earlier = [&](Clock::time_point t) {
            if (!deadline || t < *deadline)
                deadline = t;
        };
        if (master >= 0 && !frameMode)
            earlier(now + kSpeedWatchInterval);
        for (const Timer& timer : timers)
            earlier(timer.when);
        const bool waitForPace = outPending && scenario.paceOutput && nextWrite > now;
        if (waitForPace)
            earlier(nextWrite);

        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {wake, POLLIN, 0};
        const int masterIndex = master >= 0 ? static_cast<int>(count) : -1;
        if (master >= 0)
            fds[count++] = {master, static_cast<short>(POLLIN | (outPending && !waitForPace ? POLLOUT : 0)),
                            0};
        const int notifyIndex = notify >= 0 ? static_cast<int>(count) : -1;
        if (notify >= 0)
            fds[count++] = {notify, POLLIN, 0};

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
            [[maybe_unused]] const ssize_t n = read(wake, &value, sizeof value);
        }
        if (stopRequested)
            break;
        if (hangUpRequested) {
            if (master >= 0)
                DoHangUp();
            continue;
        }
        // The speed first: bytes that follow a switch belong to the new state.
        WatchSpeed();
        if (notifyIndex >= 0 && (fds[notifyIndex].revents & POLLIN))
            ReadNotify();
        if (masterIndex >= 0 && master >= 0 && (fds[masterIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadMaster();
        RunDueTimers();
        WriteSome();
    }
}

TSimAdapter::TSimAdapter(TSimScenario scenario) : impl_(std::make_unique<Impl>(std::move(scenario))) {
    const TSimScenario& s = impl_->scenario;
    impl_->configBlock = s.configBlock.empty() ? SimDefaultConfigBlock(s) : s.configBlock;
    impl_->configBlockExt = s.configBlockExt.empty() ? SimDefaultConfigBlockExt(s) : s.configBlockExt;
    impl_->localName = s.localName;
    impl_->parameters = SimDefaultParameters(s);
}

TSimAdapter::~TSimAdapter() {
    Stop();
    std::lock_guard lock(impl_->mutex);
    if (impl_->logFile)
        std::fclose(impl_->logFile);
    impl_->logFile = nullptr;
}

bool TSimAdapter::Start(std::string* error) {
    if (impl_->started) {
        if (error)
            *error = "already started";
        return false;
    }
    impl_->started = true;
    if (!impl_->Open(error))
        return false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->lineUp = true;
    }
    if (!impl_->scenario.logFile.empty())
        SetLogFile(impl_->scenario.logFile);
    impl_->thread = std::thread([this] { impl_->Run(); });
    return true;
}

void TSimAdapter::Stop() {
    impl_->stopRequested = true;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->WakeLocked();
    }
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->CloseAll();
    impl_->frameMode = false;
}

const std::string& TSimAdapter::PortName() const {
    return impl_->portName;
}

void TSimAdapter::HangUp() {
    if (!impl_->thread.joinable()) {
        impl_->DoHangUp();
        return;
    }
    impl_->hangUpRequested = true;
    std::unique_lock lock(impl_->mutex);
    impl_->WakeLocked();
    // The adapter thread never blocks, so this is quick; the limit only guards against a thread
    // that has ended on a poll failure.
    impl_->changed.wait_for(lock, std::chrono::seconds(5), [this] { return !impl_->lineUp; });
}

void TSimAdapter::SendFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const auto frame = TlBuildFrame(type, payload);
    if (!frame.empty())
        impl_->Enqueue(frame, TSimLogEntry::Kind::Frame, type, payload);
}

void TSimAdapter::SendRaw(const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty())
        impl_->Enqueue(bytes, TSimLogEntry::Kind::Raw, 0, bytes);
}

std::vector<TSimLogEntry> TSimAdapter::Log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

namespace {

std::vector<TSimLogEntry> Frames(const std::vector<TSimLogEntry>& log, TSimLogEntry::Direction direction) {
    std::vector<TSimLogEntry> frames;
    for (const TSimLogEntry& entry : log) {
        if (entry.kind == TSimLogEntry::Kind::Frame && entry.direction == direction)
            frames.push_back(entry);
    }
    return frames;
}

} // namespace

std::vector<TSimLogEntry> TSimAdapter::FramesToAdapter() const {
    return Frames(Log(), TSimLogEntry::Direction::ToAdapter);
}

std::vector<TSimLogEntry> TSimAdapter::FramesFromAdapter() const {
    return Frames(Log(), TSimLogEntry::Direction::FromAdapter);
}

bool TSimAdapter::WaitForFrame(std::uint16_t type, std::chrono::milliseconds timeout,
                               std::size_t count) const {
    return WaitFor(
        [type, count](const std::vector<TSimLogEntry>& log) {
            const auto seen = std::count_if(log.begin(), log.end(), [type](const TSimLogEntry& entry) {
                return entry.kind == TSimLogEntry::Kind::Frame &&
                       entry.direction == TSimLogEntry::Direction::ToAdapter && entry.type == type;
            });
            return static_cast<std::size_t>(seen) >= count;
        },
        timeout);
}

bool TSimAdapter::WaitForBytesToAdapter(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->bytesIn >= count; });
}

bool TSimAdapter::WaitFor(const std::function<bool(const std::vector<TSimLogEntry>&)>& condition,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->log); });
}

void TSimAdapter::SetLogFile(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->logFile)
        std::fclose(impl_->logFile);
    impl_->logFile = nullptr;
    if (path.empty())
        return;
    impl_->logFile = std::fopen(path.c_str(), "w");
    if (!impl_->logFile) {
        Trace("TSimAdapter: cannot write the log %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    for (const TSimLogEntry& entry : impl_->log)
        impl_->WriteLogLineLocked(entry);
}

bool TSimAdapter::InFrameMode() const {
    return impl_->frameMode;
}

std::vector<std::uint8_t> TSimAdapter::ConfigBlock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->configBlock;
}

std::vector<std::uint8_t> TSimAdapter::ConfigBlockExt() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->configBlockExt;
}

std::string TSimAdapter::LocalName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->localName;
}

bool TSimAdapter::SessionClosed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessionClosed;
}

std::optional<std::vector<std::uint8_t>> TSimAdapter::ParameterValue(std::uint16_t id) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->parameters.find(id);
    if (it == impl_->parameters.end())
        return std::nullopt;
    return it->second;
}

std::map<std::uint16_t, std::vector<std::uint8_t>> TSimAdapter::Parameters() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->parameters;
}

std::vector<TSimParameterRequest> TSimAdapter::ParameterRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->parameterRequests;
}
