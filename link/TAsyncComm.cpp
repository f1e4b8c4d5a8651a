/*
 * Wraps one port handle so that a reader thread can block in Read while other threads write, purge
 * or reconfigure. Every call that touches the handle copies it under ioMutex_ and counts itself in
 * readsInside_ or othersInside_. CloseHandle swaps in kInvalidPort, releases blocked calls through
 * the two wakers, and closes the descriptor only after both counters reach zero. Failures reach
 * the GUI only through the hooks, and onLinkLost at most once per attached handle. OpenPort and
 * the profile functions prepare line settings for the handles this class is given.
 */
#include "link/TAsyncComm.h"

#include "core/common/Trace.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace {

constexpr const char* kWriteErrorText = "Fehler beim Schreiben auf COM";
constexpr const char* kWriteErrorCaption = "FEHLER";

} // namespace

TAsyncComm::TAsyncComm(TLinkHooks hooks) : hooks_(std::move(hooks)) {}

// Attach also sets the time-outs and purges the port when the handle is valid.
TAsyncComm::TAsyncComm(PortHandle handle, TLinkHooks hooks) : hooks_(std::move(hooks)) {
    Attach(handle);
}

TAsyncComm::~TAsyncComm() {
    Trace("TAsyncComm::~TAsyncComm\n");
    CloseHandle();
}

void TAsyncComm::ShowError(const char* text, const char* caption) const {
    if (hooks_.showError)
        hooks_.showError(text, caption);
}

// Returns false and counts nothing when no port is attached. After a true result the caller must
// call LeaveIo with the same counter, or CloseHandle waits forever.
bool TAsyncComm::EnterIo(PortHandle& handle, int& counter) {
    std::lock_guard lock(ioMutex_);
    handle = handle_.load();
    if (handle == kInvalidPort)
        return false;
    ++counter;
    return true;
}

// notify_all wakes CloseHandle, which checks both counters again.
void TAsyncComm::LeaveIo(int& counter) {
    std::lock_guard lock(ioMutex_);
    --counter;
    ioLeft_.notify_all();
}

// Nothing is reported once the handle has been closed, nor twice for the same attached handle.
void TAsyncComm::MarkLinkLost() {
    // Told once: the reader and a writer may both run into the dead port.
    if (linkLost_.exchange(true) || !IsAttached())
        return;
    Trace("TAsyncComm: link lost\n");
    if (hooks_.onLinkLost)
        hooks_.onLinkLost();
}

// A handle of 0 counts as no port. Attaching the current handle again does nothing; any other
// handle first closes the old one, waiting for its calls, then resets linkLost_ so that the new
// handle can report its own loss.
void TAsyncComm::Attach(PortHandle handle) {
    if (handle == 0)
        handle = kInvalidPort;
    if (handle == Handle())
        return;
    CloseHandle();
    {
        std::lock_guard lock(ioMutex_);
        linkLost_ = false;
        handle_ = handle;
    }
    if (handle != kInvalidPort) {
        SetTimeouts();
        Purge();
    }
}

// Reads wait without limit (all zeros). Writes get 2000 ms plus 1 ms per byte, and the two values
// are also stored because WriteData computes its own deadline from them.
bool TAsyncComm::SetTimeouts() {
    PortHandle handle;
    if (!EnterIo(handle, othersInside_))
        return false;
    TPortTimeouts timeouts;
    timeouts.readInterval = 0;
    timeouts.readTotalMultiplier = 0;
    timeouts.readTotalConstant = 0;
    timeouts.writeTotalMultiplier = 1;
    timeouts.writeTotalConstant = 2000;
    const bool ok = PortSetTimeouts(handle, timeouts);
    writePerByteMs_ = timeouts.writeTotalMultiplier;
    writeConstantMs_ = timeouts.writeTotalConstant;
    LeaveIo(othersInside_);
    return ok;
}

// Changes only the values WriteData uses for its deadline; the port's own time-outs are not
// touched.
void TAsyncComm::SetWriteTimeouts(std::uint32_t perByteMs, std::uint32_t constantMs) {
    writePerByteMs_ = perByteMs;
    writeConstantMs_ = constantMs;
}

// Reads the current settings and changes what the direct profile sets; if the read fails, nothing
// is written.
bool TAsyncComm::SetLine(std::uint32_t baud, bool flowControl) {
    PortHandle handle;
    if (!EnterIo(handle, othersInside_))
        return false;
    TLineSettings settings;
    bool ok = PortGetState(handle, settings);
    if (ok) {
        ApplyDirectProfile(settings, baud, flowControl);
        ok = PortSetState(handle, settings);
    }
    LeaveIo(othersInside_);
    return ok;
}

// Both wakers move on after the purge, so a read or write blocked now returns Released, while
// calls that start later take the new generation.
void TAsyncComm::Purge() {
    PortHandle handle;
    if (!EnterIo(handle, othersInside_))
        return;
    Trace("TAsyncComm::Purge");
    PortPurge(handle);
    readWaker_.Wake();
    writeWaker_.Wake();
    LeaveIo(othersInside_);
}

// Once the exchange is done under the lock, no new call can enter, so the counters only fall; the
// purge and close run outside the lock after every caller has left.
void TAsyncComm::CloseHandle() {
    std::unique_lock lock(ioMutex_);
    const PortHandle handle = handle_.exchange(kInvalidPort);
    if (handle == kInvalidPort)
        return;
    Trace("TAsyncComm::CloseHandle");
    readWaker_.Wake();
    writeWaker_.Wake();
    // The descriptor stays open until no call uses it any more: a reader must never wait
    // on a number that the next open() hands out again.
    ioLeft_.wait(lock, [this] { return readsInside_ == 0 && othersInside_ == 0; });
    lock.unlock();
    PortPurge(handle);
    PortClose(handle);
}

bool TAsyncComm::ReadPending() const {
    std::lock_guard lock(ioMutex_);
    return readsInside_ > 0;
}

// Only one write runs at a time: a concurrent second call returns 0 at once instead of waiting.
// TClearBusy clears the flag on every return after it, including the early ones.
int TAsyncComm::WriteData(int count, const std::uint8_t* data) {
    if (!IsAttached() || writeBusy_.exchange(true)) {
        Trace("TAsyncComm::WriteData  INUSE !!\n");
        return 0;
    }
    struct TClearBusy {
        std::atomic<bool>& busy;
        ~TClearBusy() { busy = false; }
    } clearBusy{writeBusy_};
    if (count <= 0 || !data)
        return 0;

    PortHandle handle;
    std::uint64_t generation;
    {
        std::lock_guard lock(ioMutex_);
        handle = handle_.load();
        generation = writeWaker_.Generation();
        if (handle != kInvalidPort)
            ++othersInside_;
    }
    if (handle == kInvalidPort) {
        // Closed between the first look and now.
        ShowError(kWriteErrorText, kWriteErrorCaption);
        return 0;
    }
    // Example: with the default 2000 ms constant and 1 ms per byte, a 50-byte write gets 2050 ms.
    const std::uint32_t timeoutMs =
        writeConstantMs_.load() + writePerByteMs_.load() * static_cast<std::uint32_t>(count);
    const TIoResult result =
        PortWrite(handle, data, static_cast<std::size_t>(count), timeoutMs, writeWaker_, generation);
    LeaveIo(othersInside_);

    switch (result.end) {
    case TIoEnd::Done:
        return count;
    // A time-out returns the count written so far, with no error box.
    case TIoEnd::TimedOut:
        Trace("TAsyncComm::WriteData  Anzahl %d  Written %d  Written2 %d\n", count,
              static_cast<int>(result.immediate), static_cast<int>(result.count));
        return static_cast<int>(result.count);
    case TIoEnd::Released:
        Trace("TAsyncComm::WriteData GetOverlappedResult FAILED!");
        ShowError(kWriteErrorText, kWriteErrorCaption);
        return 0;
    // The error box and onLinkError come only while a port is still attached; a hang-up also
    // reports the link as lost, once.
    case TIoEnd::HungUp:
    case TIoEnd::Failed:
        if (IsAttached()) {
            Trace("AsyncComm::WriteData Write failed");
            ShowError(kWriteErrorText, kWriteErrorCaption);
            if (hooks_.onLinkError)
                hooks_.onLinkError();
        }
        if (result.end == TIoEnd::HungUp)
            MarkLinkLost();
        Trace("AsyncComm::WriteData Write failed 2");
        return 0;
    }
    return 0;
}

int TAsyncComm::ReadData(int count, std::uint8_t* buffer) {
    return Read(count, buffer, nullptr);
}

int TAsyncComm::ReadData(int count, std::uint8_t* buffer, std::uint64_t since) {
    return Read(count, buffer, &since);
}

// since lets the caller pass a generation taken earlier, so a Wake between taking it and this call
// still releases the read; without it, the current generation is used.
int TAsyncComm::Read(int count, std::uint8_t* buffer, const std::uint64_t* since) {
    if (count <= 0 || !buffer)
        return 0;
    PortHandle handle;
    std::uint64_t generation;
    {
        std::lock_guard lock(ioMutex_);
        handle = handle_.load();
        if (handle == kInvalidPort)
            return 0;
        generation = since ? *since : readWaker_.Generation();
        ++readsInside_;
    }
    const TIoResult result =
        PortRead(handle, buffer, static_cast<std::size_t>(count), readWaker_, generation);
    LeaveIo(readsInside_);

    switch (result.end) {
    case TIoEnd::Done:
        return static_cast<int>(result.count);
    case TIoEnd::Released:
        // The normal way a blocked reader is let go: purged or closed by another thread.
        Trace("TAsyncComm::ReadData: !GetOverlappedResult  err %d\n", ECANCELED);
        return 0;
    case TIoEnd::HungUp:
        // The adapter went away; the reader stops on LinkLost() without bothering the user.
        Trace("TAsyncComm::ReadData: !GetOverlappedResult  err %d\n", result.error);
        MarkLinkLost();
        return 0;
    case TIoEnd::TimedOut:
    case TIoEnd::Failed:
        if (IsAttached()) {
            Trace("AsyncComm::ReadData Read failed: GetLastError = 0x%X (buf 0x%x  len %d)\n",
                  static_cast<unsigned>(result.error),
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer)), count);
            ShowError("Error != ERROR_IO_PENDING", "Read Error");
            if (hooks_.onLinkError)
                hooks_.onLinkError();
            // Reading again would fail again at once: a reader would spin on it.
            MarkLinkLost();
        }
        return 0;
    }
    return 0;
}

// Opens the port with the plug-and-play profile (1200 baud, 7 data bits, no flow control). If
// reading or setting the state fails, the handle is closed and kInvalidPort returned; if the open
// itself fails, its cause stays in LastPortError. A null name is opened as the empty name.
PortHandle OpenPort(const char* name) {
    const PortHandle handle = PortOpen(name ? name : "");
    if (handle == kInvalidPort) {
        Trace("OpenPort: CreateFile failed with %d\n", LastPortError().errnum);
        return kInvalidPort;
    }
    PortPurge(handle);
    TLineSettings settings;
    if (!PortGetState(handle, settings)) {
        Trace("OpenPort: GetCommState failed with %d\n", errno);
        PortClose(handle);
        return kInvalidPort;
    }
    ApplyPlugAndPlayProfile(settings);
    if (!PortSetState(handle, settings)) {
        Trace("OpenPort: SetCommState failed with %d\n", errno);
        PortClose(handle);
        return kInvalidPort;
    }
    // The adapter needs the lines quiet for a moment before it is asked for its identifier.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return handle;
}

namespace {

// What the plug-and-play and the direct profile set alike: no parity, one stop bit, binary,
// no software or DSR flow control, DTR held off, no character replacement.
void ApplyPlainProfile(TLineSettings& s, std::uint32_t baud, std::uint8_t dataBits) {
    s.baud = baud;
    s.dataBits = dataBits;
    s.parity = TParity::None;
    s.stopBits = TStopBits::One;
    s.binary = true;
    s.parityCheck = true;
    s.xonXoffOut = false;
    s.xonXoffIn = false;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    s.dsrOutFlow = false;
    s.dsrSensitivity = false;
    s.dtrControl = TDtrControl::Disable;
    s.nullStripping = false;
    s.errorCharReplace = false;
    s.errorChar = 0xAA;
    s.eofChar = 0xFF;
    s.evtChar = 0xFE;
}

} // namespace

// On top of the plain profile: RTS and CTS flow control off, and errors do not abort transfers.
void ApplyPlugAndPlayProfile(TLineSettings& s) {
    ApplyPlainProfile(s, 1200, 7);
    s.ctsOutFlow = false;
    s.rtsControl = TRtsControl::Disable;
    s.abortOnError = false;
}

// Starts from kAdapterLinkMode, then forces RTS handshake and CTS output flow whatever the mode
// said, and sets the XON/XOFF limits. A malformed mode leaves s unchanged and returns false.
bool ApplyAdapterLinkProfile(TLineSettings& s) {
    if (!PortStateFromMode(kAdapterLinkMode, s))
        return false;
    s.xonLimit = 500;
    s.xoffLimit = 2000;
    s.rtsControl = TRtsControl::Handshake;
    s.ctsOutFlow = true;
    return true;
}

// flowControl chooses between CTS output flow with RTS held on, and both off; abortOnError is set
// in both cases.
void ApplyDirectProfile(TLineSettings& s, std::uint32_t baud, bool flowControl) {
    ApplyPlainProfile(s, baud, 8);
    s.ctsOutFlow = flowControl;
    s.rtsControl = flowControl ? TRtsControl::Enable : TRtsControl::Disable;
    s.abortOnError = true;
}
