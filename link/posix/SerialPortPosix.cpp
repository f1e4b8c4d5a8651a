// The serial port on POSIX: termios for the line, poll() for waits that another thread
// can end through an eventfd.

#include "link/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local TPortError lastError;

struct TBaud {
    std::uint32_t rate;
    speed_t speed;
};

constexpr TBaud kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(std::uint32_t rate, speed_t& speed) {
    for (const TBaud& b : kBauds) {
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

std::uint32_t RateOf(speed_t speed) {
    for (const TBaud& b : kBauds) {
        if (b.speed == speed)
            return b.rate;
    }
    return 0;
}

// Who may open the device, for the hint of a refused open.
void NoteAccess(TPortError& error) {
    struct stat st {};
    if (stat(error.device.c_str(), &st) != 0)
        return;
    error.accessKnown = true;
    error.mode = st.st_mode & 07777;
    error.gid = st.st_gid;
    group entry{};
    group* found = nullptr;
    std::vector<char> text(4096);
    if (getgrgid_r(st.st_gid, &entry, text.data(), text.size(), &found) != 0 || !found)
        error.group = std::to_string(st.st_gid);
    else
        error.group = found->gr_name;
}

PortHandle FailOpen(int errnum) {
    lastError.errnum = errnum;
    switch (errnum) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EIO: // a device node without hardware behind it, as /dev/ttyS* often are
        lastError.kind = TPortError::Kind::NotFound;
        break;
    case EACCES:
    case EPERM:
        lastError.kind = TPortError::Kind::Permission;
        NoteAccess(lastError);
        break;
    case EBUSY:
    case EWOULDBLOCK:
        lastError.kind = TPortError::Kind::Busy;
        break;
    default:
        lastError.kind = TPortError::Kind::Other;
        break;
    }
    errno = errnum;
    return kInvalidPort;
}

using Clock = std::chrono::steady_clock;

// How one wait for the port ended.
enum class TWait : std::uint8_t {
    Again,     // try the transfer again: the port may be ready, or the waker, a signal or the time-out came
    HungUp,    // the other side went away
    LineError, // the driver flags an error; the next transfer says which
    Failed,    // poll() failed or the handle is not open; see error
};

// Waits until the port is ready for events, the waker is signalled or timeoutMs has passed
// (-1: no limit).
TWait WaitForPort(PortHandle handle, short events, TPortWaker& waker, int timeoutMs, int& error) {
    pollfd fds[2] = {{handle, events, 0}, {static_cast<int>(waker.Native()), POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0) {
        if (errno == EINTR)
            return TWait::Again;
        error = errno;
        return TWait::Failed;
    }
    // Drain before the caller reads the generation again, so no later wake-up is lost.
    if (fds[1].revents & POLLIN)
        waker.Drain();
    if (fds[0].revents & POLLNVAL) {
        error = EBADF;
        return TWait::Failed;
    }
    if (fds[0].revents & POLLHUP)
        return TWait::HungUp;
    if (fds[0].revents & POLLERR)
        return TWait::LineError;
    return TWait::Again;
}

} // namespace

// ---- waker ------------------------------------------------------------------------------

TPortWaker::TPortWaker() : native_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TPortWaker::~TPortWaker() {
    if (native_ >= 0)
        ::close(static_cast<int>(native_));
}

void TPortWaker::Wake() {
    generation_.fetch_add(1);
    if (native_ >= 0) {
        const std::uint64_t one = 1;
        // A full counter still wakes every waiter, so a failed write changes nothing.
        [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(native_), &one, sizeof one);
    }
}

void TPortWaker::Drain() {
    if (native_ >= 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(static_cast<int>(native_), &value, sizeof value);
    }
}

// ---- open and close ---------------------------------------------------------------------

PortHandle PortOpen(const std::string& name) {
    lastError = TPortError{};
    lastError.device = PortDevicePath(name);

    int fd = ::open(lastError.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FailOpen(errno);
    // Handle 0 means "no port" to the port object, so keep clear of the standard descriptors.
    if (fd < 3) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int err = errno;
        ::close(fd);
        if (moved < 0)
            return FailOpen(err);
        fd = moved;
    }
    if (!isatty(fd)) {
        ::close(fd);
        return FailOpen(ENOTTY);
    }
    // TIOCEXCL does not keep out root, the lock does; take the lock first so that a refused
    // open leaves the holder's line as it was.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return FailOpen(err == EWOULDBLOCK ? EBUSY : err);
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        ::close(fd);
        return FailOpen(err);
    }
    return fd;
}

const TPortError& LastPortError() {
    return lastError;
}

void ClearLastPortError() {
    lastError = TPortError{};
}

std::string PortSystemErrorText(int errnum) {
    return std::strerror(errnum);
}

void PortClose(PortHandle handle) {
    if (handle < 0)
        return;
    // The exclusive-use flag belongs to the line, not to our descriptor: a line that someone
    // else keeps open (a pty's other users, a getty) would otherwise stay locked for everyone.
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
}

// ---- line settings ----------------------------------------------------------------------

bool PortGetState(PortHandle handle, TLineSettings& settings) {
    termios tio{};
    if (tcgetattr(handle, &tio) != 0)
        return false;

    // Fields that termios does not keep read back as their defaults.
    TLineSettings s;
    s.baud = RateOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB))
        s.parity = TParity::None;
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? TParity::Mark : TParity::Space;
    else
        s.parity = (tio.c_cflag & PARODD) ? TParity::Odd : TParity::Even;
    s.stopBits = (tio.c_cflag & CSTOPB) ? TStopBits::Two : TStopBits::One;
    s.parityCheck = (tio.c_iflag & INPCK) != 0;
    s.ctsOutFlow = (tio.c_cflag & CRTSCTS) != 0;
    s.xonXoffOut = (tio.c_iflag & IXON) != 0;
    s.xonXoffIn = (tio.c_iflag & IXOFF) != 0;
    s.xonChar = tio.c_cc[VSTART];
    s.xoffChar = tio.c_cc[VSTOP];

    int lines = 0;
    if (ioctl(handle, TIOCMGET, &lines) == 0) {
        s.dtrControl = (lines & TIOCM_DTR) ? TDtrControl::Enable : TDtrControl::Disable;
        s.rtsControl = (lines & TIOCM_RTS) ? TRtsControl::Enable : TRtsControl::Disable;
    }
    if (s.ctsOutFlow)
        s.rtsControl = TRtsControl::Handshake;
    settings = s;
    return true;
}

bool PortSetState(PortHandle handle, const TLineSettings& s) {
    termios tio{};
    if (tcgetattr(handle, &tio) != 0)
        return false;
    speed_t speed = 0;
    if (!SpeedOf(s.baud, speed) || s.dataBits < 5 || s.dataBits > 8) {
        errno = EINVAL;
        return false;
    }

    // Always raw: the line carries binary frames.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY | INPCK | IGNPAR);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;

    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[s.dataBits - 5];
    switch (s.parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case TParity::Even:
        tio.c_cflag |= PARENB;
        break;
    case TParity::Mark:
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // 1.5 stop bits exist only with 5 data bits, where CSTOPB gives exactly that.
    if (s.stopBits != TStopBits::One)
        tio.c_cflag |= CSTOPB;
    if (s.parityCheck && s.parity != TParity::None)
        tio.c_iflag |= INPCK;
    // The kernel has one switch for both directions of hardware flow control.
    if (s.ctsOutFlow || s.rtsControl == TRtsControl::Handshake)
        tio.c_cflag |= CRTSCTS;
    if (s.xonXoffOut)
        tio.c_iflag |= IXON;
    if (s.xonXoffIn)
        tio.c_iflag |= IXOFF;
    tio.c_cc[VSTART] = s.xonChar;
    tio.c_cc[VSTOP] = s.xoffChar;
    // Reads use poll(), so a read returns whatever has arrived.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // No termios counterpart, hence not applied: binary (always raw here), DSR output flow
    // and DSR sensitivity, XON/XOFF limits (the driver decides), abort on error, null
    // stripping, error-character replacement, and the error, end-of-file and event characters.

    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(handle, TCSANOW, &tio) != 0)
        return false;

    // Line levels; a pseudo-terminal has none, so the results do not count.
    if (s.dtrControl != TDtrControl::Handshake) // DTR handshake has no counterpart either
        PortSetModemLine(handle, TModemLine::Dtr, s.dtrControl == TDtrControl::Enable);
    if (s.rtsControl != TRtsControl::Handshake)
        PortSetModemLine(handle, TModemLine::Rts, s.rtsControl == TRtsControl::Enable);
    return true;
}

bool PortSetQueues(PortHandle handle, std::size_t, std::size_t) {
    // The kernel sizes its tty buffers itself; only check that the port is open.
    return fcntl(handle, F_GETFL) != -1;
}

bool PortSetTimeouts(PortHandle handle, const TPortTimeouts&) {
    // Nothing to tell the driver: PortRead and PortWrite apply the time-outs with poll().
    return fcntl(handle, F_GETFL) != -1;
}

bool PortPurge(PortHandle handle) {
    return tcflush(handle, TCIOFLUSH) == 0;
}

bool PortSetModemLine(PortHandle handle, TModemLine line, bool on) {
    int bits = line == TModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    return ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

// ---- blocking transfer ------------------------------------------------------------------

TIoResult PortRead(PortHandle handle, std::uint8_t* buffer, std::size_t count, TPortWaker& waker,
                   std::uint64_t startGeneration) {
    TIoResult result;
    bool hangUpSeen = false;
    while (result.count < count) {
        if (waker.Generation() != startGeneration) {
            result.end = TIoEnd::Released;
            return result;
        }
        const ssize_t n = ::read(handle, buffer + result.count, count - result.count);
        if (n > 0) {
            result.count += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            result.end = TIoEnd::HungUp;
            return result;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EIO) {
            result.end = TIoEnd::HungUp;
            result.error = err;
            return result;
        }
        if (err != EAGAIN) {
            result.end = TIoEnd::Failed;
            result.error = err;
            return result;
        }
        if (hangUpSeen) {
            // poll() said hang-up but nothing can be read: the line is gone.
            result.end = TIoEnd::HungUp;
            return result;
        }

        switch (WaitForPort(handle, POLLIN, waker, -1, result.error)) {
        case TWait::Again:
            break;
        case TWait::HungUp:
        case TWait::LineError:
            // Bytes sent before the hang-up can still be read; the next read tells.
            hangUpSeen = true;
            break;
        case TWait::Failed:
            result.end = TIoEnd::Failed;
            return result;
        }
    }
    result.end = TIoEnd::Done;
    return result;
}

TIoResult PortWrite(PortHandle handle, const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs,
                    TPortWaker& waker, std::uint64_t startGeneration) {
    TIoResult result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool first = true;
    while (result.count < count) {
        if (waker.Generation() != startGeneration) {
            result.end = TIoEnd::Released;
            return result;
        }
        const ssize_t n = ::write(handle, data + result.count, count - result.count);
        if (n >= 0) {
            result.count += static_cast<std::size_t>(n);
            if (first)
                result.immediate = result.count;
            first = false;
            if (n > 0)
                continue;
        } else {
            const int err = errno;
            if (err == EINTR)
                continue;
            first = false;
            if (err == EIO) {
                result.end = TIoEnd::HungUp;
                result.error = err;
                return result;
            }
            if (err != EAGAIN) {
                result.end = TIoEnd::Failed;
                result.error = err;
                return result;
            }
        }

        int waitMs = -1;
        if (timeoutMs != 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.end = TIoEnd::TimedOut;
                return result;
            }
            waitMs = static_cast<int>(left);
        }
        switch (WaitForPort(handle, POLLOUT, waker, waitMs, result.error)) {
        case TWait::Again:
        case TWait::LineError: // the next write reports it
            break;
        case TWait::HungUp:
            result.end = TIoEnd::HungUp;
            result.error = EIO;
            return result;
        case TWait::Failed:
            result.end = TIoEnd::Failed;
            return result;
        }
    }
    result.end = TIoEnd::Done;
    return result;
}
