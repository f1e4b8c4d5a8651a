#ifndef TESSARLINK_LINK_SERIALPORT_H
#define TESSARLINK_LINK_SERIALPORT_H

// The platform seam of the serial port: the few port operations the link uses. The POSIX
// backend lives in link/posix/; another platform supplies its own backend behind this header.
// Mode strings (PortMode.cpp) and the error texts (PortErrors.cpp) are shared by all backends.
//
// All functions may be called from any thread unless said otherwise; a handle is used by
// the link's own rules (TAsyncComm.h), the seam adds no locking of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A port as the operating system knows it: a file descriptor on POSIX.
using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;

enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : std::uint8_t { One, OneAndHalf, Two };
enum class TDtrControl : std::uint8_t { Disable, Enable, Handshake };
enum class TRtsControl : std::uint8_t { Disable, Enable, Handshake };

// The line settings of a port, field by field as the profiles set them. Fields that the
// platform cannot express are kept here all the same, so that the profiles stay the same
// on every platform; the backend says which ones it ignores.
struct TLineSettings {
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8;
    TParity parity = TParity::None;
    TStopBits stopBits = TStopBits::One;
    bool binary = true;
    bool parityCheck = false;
    bool ctsOutFlow = false;
    bool dsrOutFlow = false;
    TDtrControl dtrControl = TDtrControl::Enable;
    bool dsrSensitivity = false;
    TRtsControl rtsControl = TRtsControl::Enable;
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    std::uint16_t xonLimit = 2048;
    std::uint16_t xoffLimit = 512;
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
    bool abortOnError = false;
    bool nullStripping = false;
    bool errorCharReplace = false;
    std::uint8_t errorChar = 0;
    std::uint8_t eofChar = 0;
    std::uint8_t evtChar = 0;

    bool operator==(const TLineSettings&) const = default;
};

// Time-outs in milliseconds; all read values 0 mean "wait until every requested byte is there".
struct TPortTimeouts {
    std::uint32_t readInterval = 0;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

enum class TModemLine : std::uint8_t { Dtr, Rts };

// Why the last open failed, for a message that helps the user.
struct TPortError {
    enum class Kind : std::uint8_t { None, NotFound, Permission, Busy, Other };
    Kind kind = Kind::None;
    int errnum = 0;
    std::string device; // the path that was opened
    // For Permission: the device's file mode, its group and the group's name (its number
    // when it has none), as far as the system could tell; accessKnown is false otherwise.
    bool accessKnown = false;
    std::uint32_t mode = 0;
    std::uint32_t gid = 0;
    std::string group;
};

// Releases a blocked read or write from another thread. Every Wake() starts a new
// generation: an operation that began in an older generation is released, a later one is
// not, so a wake-up that nobody waited for cannot end the next read.
class TPortWaker {
public:
    TPortWaker();
    ~TPortWaker();
    TPortWaker(const TPortWaker&) = delete;
    TPortWaker& operator=(const TPortWaker&) = delete;

    void Wake();
    std::uint64_t Generation() const { return generation_.load(); }

    // Backend use: the object a wait includes, and its reset.
    std::intptr_t Native() const { return native_; }
    void Drain();

private:
    std::atomic<std::uint64_t> generation_{0};
    std::intptr_t native_;
};

// How a blocking read or write ended.
enum class TIoEnd : std::uint8_t {
    Done,     // every byte transferred
    Released, // the waker was signalled
    HungUp,   // the other side went away
    TimedOut, // writes only
    Failed,   // any other error; see error
};

struct TIoResult {
    TIoEnd end = TIoEnd::Failed;
    std::size_t count = 0;     // bytes transferred before the end
    std::size_t immediate = 0; // writes: what the first attempt took
    int error = 0;             // the system error for Failed and HungUp
};

// The device path for a port name: "COMn" and "\\.\COMn" are the n-th serial port, a name
// that begins with "/dev/" is taken as it stands.
std::string PortDevicePath(const std::string& name);
// Tests map port names to their own devices; the mapper's empty answer falls back to the
// usual mapping. An empty function removes the override.
void SetPortPathMapper(std::function<std::string(const std::string&)> mapper);

// The serial adapters and virtual ports that exist (USB, ACM, Bluetooth, on-board UART),
// in natural order. directory is for tests.
std::vector<std::string> ListSerialPorts(const std::string& directory = "/dev");
// True when the machine really has the port: its device exists and, for an on-board UART,
// hardware answers behind it. ttyClassDirectory is for tests.
bool SerialPortPresent(const std::string& name, const std::string& ttyClassDirectory = "/sys/class/tty");
// Natural order: runs of digits compare by value ("ttyUSB2" before "ttyUSB10").
bool PortNameLess(const std::string& a, const std::string& b);

// Opens a port for reading and writing, exclusively; kInvalidPort on failure, with the
// cause kept for LastPortError() (per thread).
PortHandle PortOpen(const std::string& name);
const TPortError& LastPortError();
void ClearLastPortError();
// The cause of a failed open in words for the user, naming the device; empty for none.
std::string PortErrorText(const TPortError& error);
// The second sentence of a refused open: which group to join, or that only the owner may
// open the device. A group is named only when its members may read and write the device,
// and root's group never.
std::string PermissionHint(std::uint32_t mode, std::uint32_t gid, const std::string& group);
// The same cause in English for the command-line companion, without the device (its message
// names the port): "no such device", "permission denied. Members of the group ...", ...; empty
// for none. Not-found is a reason here, since the companion names the port it was asked to open.
std::string PortErrorReason(const TPortError& error);
std::string PermissionHintEnglish(std::uint32_t mode, std::uint32_t gid, const std::string& group);
// The system's own words for an error number of the backend.
std::string PortSystemErrorText(int errnum);

void PortClose(PortHandle handle);
bool PortGetState(PortHandle handle, TLineSettings& settings);
bool PortSetState(PortHandle handle, const TLineSettings& settings);
// Applies a mode string ("baud=115200 parity=N data=8 stop=1") to the settings; keys
// that it does not name keep their value, except that XON/XOFF and hardware output flow
// control are switched off unless the string switches them on. False for a malformed string.
bool PortStateFromMode(const char* mode, TLineSettings& settings);
bool PortSetQueues(PortHandle handle, std::size_t inBytes, std::size_t outBytes);
bool PortSetTimeouts(PortHandle handle, const TPortTimeouts& timeouts);
// Drops what is queued in both directions.
bool PortPurge(PortHandle handle);
bool PortSetModemLine(PortHandle handle, TModemLine line, bool on);

// Reads until count bytes have arrived, the waker moves past startGeneration, or the line
// fails. Waits without time-out and without using the processor.
TIoResult PortRead(PortHandle handle, std::uint8_t* buffer, std::size_t count, TPortWaker& waker,
                   std::uint64_t startGeneration);
// Writes count bytes within timeoutMs (partial writes go on), or until released or failed.
TIoResult PortWrite(PortHandle handle, const std::uint8_t* data, std::size_t count, std::uint32_t timeoutMs,
                    TPortWaker& waker, std::uint64_t startGeneration);

#endif
