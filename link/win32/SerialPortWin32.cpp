// The serial port on Windows: a comm device opened for overlapped I/O, its line in a DCB, and
// waits on the transfer's event together with the waker's, so that another thread can end them.

#include "link/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

thread_local TPortError lastError;

// The seam speaks of small integer handles, as file descriptors are; the comm handles stay in
// this table. 0 means "no port" to the port object, so numbers start above it.
constexpr PortHandle kFirstHandle = 3;
std::mutex tableMutex;
std::vector<HANDLE> table;

PortHandle AddHandle(HANDLE file) {
    std::lock_guard lock(tableMutex);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == INVALID_HANDLE_VALUE) {
            table[i] = file;
            return kFirstHandle + static_cast<PortHandle>(i);
        }
    }
    table.push_back(file);
    return kFirstHandle + static_cast<PortHandle>(table.size() - 1);
}

HANDLE FileOf(PortHandle handle) {
    std::lock_guard lock(tableMutex);
    if (handle < kFirstHandle || static_cast<std::size_t>(handle - kFirstHandle) >= table.size())
        return INVALID_HANDLE_VALUE;
    return table[static_cast<std::size_t>(handle - kFirstHandle)];
}

HANDLE RemoveHandle(PortHandle handle) {
    std::lock_guard lock(tableMutex);
    if (handle < kFirstHandle || static_cast<std::size_t>(handle - kFirstHandle) >= table.size())
        return INVALID_HANDLE_VALUE;
    HANDLE& slot = table[static_cast<std::size_t>(handle - kFirstHandle)];
    return std::exchange(slot, INVALID_HANDLE_VALUE);
}

std::wstring Widen(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

PortHandle FailOpen(DWORD code) {
    lastError.errnum = static_cast<int>(code);
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
        lastError.kind = TPortError::Kind::NotFound;
        break;
    // A comm device is opened exclusively: access is refused while another program holds it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        lastError.kind = TPortError::Kind::Busy;
        break;
    default:
        lastError.kind = TPortError::Kind::Other;
        break;
    }
    SetLastError(code);
    return kInvalidPort;
}

// The errors of a line that has gone away (a USB adapter pulled out, a driver that quit).
bool LineGone(DWORD code) {
    switch (code) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_BROKEN_PIPE:
    case ERROR_HANDLE_EOF:
        return true;
    default:
        return false;
    }
}

// An aborted transfer that nobody here cancelled comes from a purge (the waker follows it at
// once) or from a line error with abort-on-error set, which holds every transfer until the
// error is cleared. Either way the transfer is tried again; this many in a row without a byte
// moving means the driver keeps refusing.
constexpr int kAbortRetries = 64;

class TOverlapped {
public:
    TOverlapped() { io_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~TOverlapped() {
        if (io_.hEvent)
            ::CloseHandle(io_.hEvent);
    }
    TOverlapped(const TOverlapped&) = delete;
    TOverlapped& operator=(const TOverlapped&) = delete;
    bool Valid() const { return io_.hEvent != nullptr; }
    OVERLAPPED* Get() {
        ResetEvent(io_.hEvent);
        const HANDLE event = io_.hEvent;
        io_ = OVERLAPPED{};
        io_.hEvent = event;
        return &io_;
    }
    HANDLE Event() const { return io_.hEvent; }

private:
    OVERLAPPED io_{};
};

enum class TTransfer : std::uint8_t { Done, Released, TimedOut, Failed };

// Starts a read or write and waits for it, for the waker, or for timeoutMs (INFINITE: no
// limit). A transfer that is cut short is cancelled and waited for, so the buffer is free again
// on return; moved says what it took until then, atOnce whether the system finished it without
// a wait.
TTransfer Transfer(HANDLE file, bool write, void* buffer, DWORD count, TOverlapped& overlapped,
                   TPortWaker& waker, DWORD timeoutMs, DWORD& moved, DWORD& error, bool& atOnce) {
    moved = 0;
    OVERLAPPED* io = overlapped.Get();
    const BOOL started =
        write ? WriteFile(file, buffer, count, nullptr, io) : ReadFile(file, buffer, count, nullptr, io);
    atOnce = started != FALSE;
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        error = GetLastError();
        return TTransfer::Failed;
    }
    const HANDLE events[2] = {overlapped.Event(), reinterpret_cast<HANDLE>(waker.Native())};
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, timeoutMs);
    TTransfer end = TTransfer::Done;
    if (waited == WAIT_OBJECT_0 + 1)
        end = TTransfer::Released;
    else if (waited == WAIT_TIMEOUT)
        end = TTransfer::TimedOut;
    else if (waited != WAIT_OBJECT_0) {
        error = GetLastError();
        end = TTransfer::Failed;
    }
    if (end != TTransfer::Done)
        CancelIoEx(file, io);
    // Waits for the cancelled transfer too: the driver owns the buffer until it is done.
    if (!GetOverlappedResult(file, io, &moved, TRUE)) {
        const DWORD code = GetLastError();
        if (end == TTransfer::Done || code != ERROR_OPERATION_ABORTED) {
            error = code;
            return TTransfer::Failed;
        }
    }
    return end;
}

TIoEnd FailedEnd(DWORD code, TIoResult& result) {
    result.error = static_cast<int>(code);
    return LineGone(code) ? TIoEnd::HungUp : TIoEnd::Failed;
}

} // namespace

// ---- waker ------------------------------------------------------------------------------

// A manual-reset event: set by Wake(), reset by the waiter before it looks at the generation.
TPortWaker::TPortWaker()
    : native_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

TPortWaker::~TPortWaker() {
    if (native_)
        ::CloseHandle(reinterpret_cast<HANDLE>(native_));
}

void TPortWaker::Wake() {
    generation_.fetch_add(1);
    if (native_)
        SetEvent(reinterpret_cast<HANDLE>(native_));
}

void TPortWaker::Drain() {
    if (native_)
        ResetEvent(reinterpret_cast<HANDLE>(native_));
}

// ---- open and close ---------------------------------------------------------------------

PortHandle PortOpen(const std::string& name) {
    lastError = TPortError{};
    lastError.device = PortDevicePath(name);
    // No sharing: a comm device belongs to one program at a time.
    const HANDLE file = CreateFileW(Widen(lastError.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FailOpen(GetLastError());
    // Something that opens but is no comm device (a file, a printer) has no comm state.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(file, &dcb)) {
        const DWORD code = GetLastError();
        ::CloseHandle(file);
        return FailOpen(code);
    }
    return AddHandle(file);
}

const TPortError& LastPortError() {
    return lastError;
}

void ClearLastPortError() {
    lastError = TPortError{};
}

std::string PortSystemErrorText(int errnum) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(errnum), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (n > 0 && text) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), size, nullptr, nullptr);
    }
    if (text)
        LocalFree(text);
    // The system's texts end in a line break, and some in a full stop the caller adds itself.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    if (result.empty())
        result = "Fehler " + std::to_string(static_cast<unsigned long>(errnum));
    return result;
}

void PortClose(PortHandle handle) {
    const HANDLE file = RemoveHandle(handle);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
}

// ---- line settings ----------------------------------------------------------------------

bool PortGetState(PortHandle handle, TLineSettings& settings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(FileOf(handle), &dcb))
        return false;
    TLineSettings s;
    s.baud = dcb.BaudRate;
    s.dataBits = dcb.ByteSize;
    switch (dcb.Parity) {
    case ODDPARITY:
        s.parity = TParity::Odd;
        break;
    case EVENPARITY:
        s.parity = TParity::Even;
        break;
    case MARKPARITY:
        s.parity = TParity::Mark;
        break;
    case SPACEPARITY:
        s.parity = TParity::Space;
        break;
    default:
        s.parity = TParity::None;
        break;
    }
    s.stopBits = dcb.StopBits == TWOSTOPBITS    ? TStopBits::Two
                 : dcb.StopBits == ONE5STOPBITS ? TStopBits::OneAndHalf
                                                : TStopBits::One;
    s.binary = dcb.fBinary != 0;
    s.parityCheck = dcb.fParity != 0;
    s.ctsOutFlow = dcb.fOutxCtsFlow != 0;
    s.dsrOutFlow = dcb.fOutxDsrFlow != 0;
    s.dtrControl = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ? TDtrControl::Handshake
                   : dcb.fDtrControl == DTR_CONTROL_ENABLE  ? TDtrControl::Enable
                                                            : TDtrControl::Disable;
    s.dsrSensitivity = dcb.fDsrSensitivity != 0;
    s.rtsControl = dcb.fRtsControl == RTS_CONTROL_HANDSHAKE ? TRtsControl::Handshake
                   : dcb.fRtsControl == RTS_CONTROL_ENABLE  ? TRtsControl::Enable
                                                            : TRtsControl::Disable;
    s.xonXoffOut = dcb.fOutX != 0;
    s.xonXoffIn = dcb.fInX != 0;
    s.xonLimit = dcb.XonLim;
    s.xoffLimit = dcb.XoffLim;
    s.xonChar = static_cast<std::uint8_t>(dcb.XonChar);
    s.xoffChar = static_cast<std::uint8_t>(dcb.XoffChar);
    s.abortOnError = dcb.fAbortOnError != 0;
    s.nullStripping = dcb.fNull != 0;
    s.errorCharReplace = dcb.fErrorChar != 0;
    s.errorChar = static_cast<std::uint8_t>(dcb.ErrorChar);
    s.eofChar = static_cast<std::uint8_t>(dcb.EofChar);
    s.evtChar = static_cast<std::uint8_t>(dcb.EvtChar);
    settings = s;
    return true;
}

bool PortSetState(PortHandle handle, const TLineSettings& s) {
    const HANDLE file = FileOf(handle);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Fields the settings do not name (continue after XOFF, the reserved bits) keep the driver's values.
    if (!GetCommState(file, &dcb))
        return false;
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.dataBits;
    static constexpr BYTE parities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    dcb.Parity = parities[static_cast<std::size_t>(s.parity)];
    static constexpr BYTE stops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    dcb.StopBits = stops[static_cast<std::size_t>(s.stopBits)];
    dcb.fBinary = s.binary;
    dcb.fParity = s.parityCheck;
    dcb.fOutxCtsFlow = s.ctsOutFlow;
    dcb.fOutxDsrFlow = s.dsrOutFlow;
    static constexpr DWORD dtr[] = {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE};
    dcb.fDtrControl = dtr[static_cast<std::size_t>(s.dtrControl)];
    dcb.fDsrSensitivity = s.dsrSensitivity;
    static constexpr DWORD rts[] = {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE};
    dcb.fRtsControl = rts[static_cast<std::size_t>(s.rtsControl)];
    dcb.fOutX = s.xonXoffOut;
    dcb.fInX = s.xonXoffIn;
    dcb.XonLim = s.xonLimit;
    dcb.XoffLim = s.xoffLimit;
    dcb.XonChar = static_cast<char>(s.xonChar);
    dcb.XoffChar = static_cast<char>(s.xoffChar);
    dcb.fAbortOnError = s.abortOnError;
    dcb.fNull = s.nullStripping;
    dcb.fErrorChar = s.errorCharReplace;
    dcb.ErrorChar = static_cast<char>(s.errorChar);
    dcb.EofChar = static_cast<char>(s.eofChar);
    dcb.EvtChar = static_cast<char>(s.evtChar);
    return SetCommState(file, &dcb) != 0;
}

bool PortSetQueues(PortHandle handle, std::size_t inBytes, std::size_t outBytes) {
    return SetupComm(FileOf(handle), static_cast<DWORD>(inBytes), static_cast<DWORD>(outBytes)) != 0;
}

bool PortSetTimeouts(PortHandle handle, const TPortTimeouts& timeouts) {
    COMMTIMEOUTS driver{};
    driver.ReadIntervalTimeout = timeouts.readInterval;
    driver.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    driver.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    // PortWrite bounds its wait itself, with the time-out the port object hands it on each
    // call; a second limit in the driver could only end a write earlier than asked.
    driver.WriteTotalTimeoutMultiplier = 0;
    driver.WriteTotalTimeoutConstant = 0;
    return SetCommTimeouts(FileOf(handle), &driver) != 0;
}

bool PortPurge(PortHandle handle) {
    // The aborts also end transfers in progress; the port object's waker then releases their
    // callers instead of letting them start again.
    return PurgeComm(FileOf(handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != 0;
}

bool PortSetModemLine(PortHandle handle, TModemLine line, bool on) {
    const DWORD function = line == TModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    return EscapeCommFunction(FileOf(handle), function) != 0;
}

// ---- blocking transfer ------------------------------------------------------------------

TIoResult PortRead(PortHandle handle, std::uint8_t* buffer, std::size_t count, TPortWaker& waker,
                   std::uint64_t startGeneration) {
    TIoResult result;
    const HANDLE file = FileOf(handle);
    TOverlapped overlapped;
    if (file == INVALID_HANDLE_VALUE || !overlapped.Valid()) {
        result.end = TIoEnd::Failed;
        result.error = static_cast<int>(file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError());
        return result;
    }
    int aborts = 0;
    while (result.count < count) {
        // Reset before looking at the generation, so that a wake-up after the look still ends the wait.
        waker.Drain();
        if (waker.Generation() != startGeneration) {
            result.end = TIoEnd::Released;
            return result;
        }
        DWORD moved = 0;
        DWORD error = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - result.count, MAXDWORD));
        bool atOnce = false;
        const TTransfer end = Transfer(file, false, buffer + result.count, ask, overlapped, waker, INFINITE,
                                       moved, error, atOnce);
        result.count += moved;
        if (moved > 0)
            aborts = 0;
        else if (end == TTransfer::Done) {
            // Without read time-outs a read ends with bytes or not at all: nothing means the
            // line has reached its end.
            result.end = TIoEnd::HungUp;
            return result;
        }
        switch (end) {
        case TTransfer::Done:
        case TTransfer::Released: // the loop's look at the generation decides
        case TTransfer::TimedOut: // reads have no limit
            continue;
        case TTransfer::Failed:
            if (error == ERROR_OPERATION_ABORTED && ++aborts < kAbortRetries) {
                DWORD errors = 0;
                ClearCommError(file, &errors, nullptr);
                continue;
            }
            result.end = FailedEnd(error, result);
            return result;
        }
    }
    result.end = TIoEnd::Done;
    return result;
}

TIoResult PortWrite(PortHandle handle, const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs,
                    TPortWaker& waker, std::uint64_t startGeneration) {
    using Clock = std::chrono::steady_clock;
    TIoResult result;
    const HANDLE file = FileOf(handle);
    TOverlapped overlapped;
    if (file == INVALID_HANDLE_VALUE || !overlapped.Valid()) {
        result.end = TIoEnd::Failed;
        result.error = static_cast<int>(file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError());
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool first = true;
    int aborts = 0;
    while (result.count < count) {
        waker.Drain();
        if (waker.Generation() != startGeneration) {
            result.end = TIoEnd::Released;
            return result;
        }
        DWORD waitMs = INFINITE;
        if (timeoutMs != 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.end = TIoEnd::TimedOut;
                return result;
            }
            waitMs = static_cast<DWORD>(left);
        }
        DWORD moved = 0;
        DWORD error = 0;
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - result.count, MAXDWORD));
        // The driver only reads from the buffer.
        auto* from = const_cast<std::uint8_t*>(data + result.count);
        bool atOnce = false;
        const TTransfer end =
            Transfer(file, true, from, ask, overlapped, waker, waitMs, moved, error, atOnce);
        result.count += moved;
        if (first && atOnce)
            result.immediate = moved;
        first = false;
        if (moved > 0)
            aborts = 0;
        switch (end) {
        case TTransfer::Done:
        case TTransfer::Released:
            continue;
        case TTransfer::TimedOut:
            result.end = TIoEnd::TimedOut;
            return result;
        case TTransfer::Failed:
            if (error == ERROR_OPERATION_ABORTED && ++aborts < kAbortRetries) {
                DWORD errors = 0;
                ClearCommError(file, &errors, nullptr);
                continue;
            }
            result.end = FailedEnd(error, result);
            return result;
        }
    }
    result.end = TIoEnd::Done;
    return result;
}
