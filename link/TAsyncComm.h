#ifndef TESSARLINK_LINK_TASYNCCOMM_H
#define TESSARLINK_LINK_TASYNCCOMM_H

#include "link/SerialPort.h"
#include "protocol/FrameSink.h"

#include <atomic>
#include <cstdint>

// The one object through which the program reads and writes the adapter's port.
//
// Thread safety: exactly one thread reads (ReadData) at a time; the GUI thread writes
// (WriteData), attaches, purges and closes. A ReadData blocked in another thread returns
// 0 at once when Purge() or CloseHandle() is called. WriteData refuses to run while
// another WriteData is in progress (the process-wide write-busy flag) and returns 0.
//
// Reads wait without time-out until all requested bytes have arrived. Writes give up
// after 2000 ms plus 1 ms per byte and return the count written so far.
class TAsyncComm : public TFrameSink {
public:
    explicit TAsyncComm(PortHandle handle = kInvalidPort);
    ~TAsyncComm() override;
    TAsyncComm(const TAsyncComm&) = delete;
    TAsyncComm& operator=(const TAsyncComm&) = delete;

    void Attach(PortHandle handle);
    PortHandle Handle() const { return handle_.load(); }
    bool IsAttached() const { return Handle() != kInvalidPort; }

    bool SetTimeouts();
    bool SetLine(std::uint32_t baud, bool flowControl);
    void Purge();
    void CloseHandle();

    int WriteData(int count, const std::uint8_t* data) override;
    int ReadData(int count, std::uint8_t* buffer);

    // True once the other side has gone away (hang-up, end of file, I/O error on a dead
    // line). A reader that sees ReadData return 0 uses it to stop instead of retrying.
    bool LinkLost() const { return linkLost_.load(); }

    // The process-wide write-busy flag (shared by all instances).
    static bool WriteBusy();

private:
    std::atomic<PortHandle> handle_{kInvalidPort};
    std::atomic<bool> linkLost_{false};
    TPortWaker waker_;
};

// Opens a port by name in the plug-and-play profile (1200 baud, 7N1) and lets it settle
// 300 ms. Returns the handle or kInvalidPort; the cause of a failure is kept for
// LastPortError().
PortHandle OpenPort(const char* name);

// The program's port object, or nullptr; created by the start-up routine.
TAsyncComm* AsyncComm();
void SetAsyncComm(TAsyncComm* comm);

#endif
