#ifndef TESSARLINK_LINK_TASYNCCOMM_H
#define TESSARLINK_LINK_TASYNCCOMM_H

#include "core/wire/FrameSink.h"
#include "link/LinkHooks.h"
#include "link/SerialPort.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The one object through which the program reads and writes the adapter's port.
//
// Thread safety: exactly one thread reads (ReadData) at a time; one thread writes
// (WriteData), attaches, purges and closes: the GUI thread, or the search's thread while a
// search has the port. A ReadData blocked in another thread returns 0 at once when Purge() or
// CloseHandle() is called; a Purge() that came before the read began does not end it.
// WriteData refuses to run while another WriteData is in progress (the write-busy flag)
// and returns 0.
//
// CloseHandle() may be called from any thread except from inside ReadData/WriteData: it
// marks the port closed, releases a pending read or write, waits until that call has left
// the port, and only then closes the descriptor, so a reader never waits on a descriptor
// that has been closed or reused. Destroy the object only after the reader has ended.
//
// Reads wait without time-out until all requested bytes have arrived. Writes give up
// after 2000 ms plus 1 ms per byte and return the count written so far.
//
// When the other side goes away (hang-up), ReadData returns 0 without a message and
// LinkLost() becomes true. Other read and write errors are shown through the hooks given
// at construction; a failed read also counts as a lost link, since such a port delivers
// nothing more. The first loss of an attached port calls the onLinkLost hook.
class TAsyncComm : public TFrameSink {
public:
    explicit TAsyncComm(TLinkHooks hooks = {});
    explicit TAsyncComm(PortHandle handle, TLinkHooks hooks = {});
    ~TAsyncComm() override;
    TAsyncComm(const TAsyncComm&) = delete;
    TAsyncComm& operator=(const TAsyncComm&) = delete;

    // The same handle again changes nothing; another one closes the current port first.
    // 0 counts as no port.
    void Attach(PortHandle handle);
    PortHandle Handle() const { return handle_.load(); }
    bool IsAttached() const { return Handle() != kInvalidPort; }

    bool SetTimeouts();
    // Tests shorten the write time-out; SetTimeouts() restores 1 ms a byte plus 2000 ms.
    void SetWriteTimeouts(std::uint32_t perByteMs, std::uint32_t constantMs);
    bool SetLine(std::uint32_t baud, bool flowControl);
    void Purge();
    void CloseHandle();

    int WriteData(int count, const std::uint8_t* data) override;
    int ReadData(int count, std::uint8_t* buffer);
    // The same, but also released at once by a Purge() or CloseHandle() that came after
    // ReadGeneration() returned `since`. A reader takes the generation, looks at its stop
    // flag, then reads: a stop followed by a purge can then never slip in between.
    int ReadData(int count, std::uint8_t* buffer, std::uint64_t since);
    std::uint64_t ReadGeneration() const { return readWaker_.Generation(); }

    // True once the other side has gone away (hang-up, end of file, I/O error on a dead
    // line). A reader that sees ReadData return 0 uses it to stop instead of retrying.
    bool LinkLost() const { return linkLost_.load(); }

    // Counts the link as lost, as a hang-up does (the onLinkLost hook once per port
    // attached). The reader calls it for a stream it cannot follow any more. Any thread.
    void MarkLinkLost();

    // True while a ReadData is waiting on the port (the reader can now be released).
    bool ReadPending() const;

    // True while a WriteData is in progress.
    bool WriteBusy() const { return writeBusy_.load(); }

private:
    // Registers a call that uses the descriptor; false when no port is attached.
    bool EnterIo(PortHandle& handle, int& counter);
    void LeaveIo(int& counter);
    int Read(int count, std::uint8_t* buffer, const std::uint64_t* since);
    void ShowError(const char* text, const char* caption) const;

    const TLinkHooks hooks_;
    // Keeps a second writer out; nobody waits on it.
    std::atomic<bool> writeBusy_{false};
    std::atomic<PortHandle> handle_{kInvalidPort};
    std::atomic<bool> linkLost_{false};
    std::atomic<std::uint32_t> writePerByteMs_{1};
    std::atomic<std::uint32_t> writeConstantMs_{2000};
    // Separate wake-ups for the reading and the writing side, so that one cannot swallow
    // the other's.
    TPortWaker readWaker_;
    TPortWaker writeWaker_;
    mutable std::mutex ioMutex_;
    std::condition_variable ioLeft_;
    int readsInside_ = 0;
    int othersInside_ = 0;
};

// Opens a port by name in the plug-and-play profile (1200 baud, 7N1) and lets it settle
// 300 ms. Returns the handle or kInvalidPort; the cause of a failure is kept for
// LastPortError().
PortHandle OpenPort(const char* name);

// The line profiles. Each starts from the settings read from the port and changes only
// the fields it names.
constexpr const char* kAdapterLinkMode = "baud=115200 parity=N data=8 stop=1";
constexpr std::size_t kAdapterInQueue = 16384;
constexpr std::size_t kAdapterOutQueue = 2048;
// 1200 baud, 7N1, no flow control, DTR and RTS low: the plug-and-play identification.
void ApplyPlugAndPlayProfile(TLineSettings& settings);
// The mode string, then RTS/CTS handshake and the XON/XOFF limits; false when the mode
// string is refused.
bool ApplyAdapterLinkProfile(TLineSettings& settings);
// 8N1 at the given baud rate; with flow control RTS is held on and CTS is obeyed.
void ApplyDirectProfile(TLineSettings& settings, std::uint32_t baud, bool flowControl);

#endif
