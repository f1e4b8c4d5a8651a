#ifndef TESSARLINK_LINK_TSUCHEPLUG_H
#define TESSARLINK_LINK_TSUCHEPLUG_H

#include "link/SerialPort.h"
#include "link/TSearchWorker.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class TAsyncComm;
class TSuchePlug;

// Reads the plug-and-play answer byte by byte into the search's buffer until ")" or until
// the buffer is full. Runs while the search's thread drives the modem lines.
class TLesePnP : public TSearchWorker {
public:
    explicit TLesePnP(TSuchePlug& owner) : TSearchWorker(owner, &Read) {}

private:
    static void Read(TSuchePlug& owner, const std::atomic<bool>& stop);
};

// Waits for the handshake answer "VEXO PLUG READY".
class TLeseSetupRes : public TSearchWorker {
public:
    explicit TLeseSetupRes(TSuchePlug& owner) : TSearchWorker(owner, &Read) {}

private:
    static void Read(TSuchePlug& owner, const std::atomic<bool>& stop);
};

// The search for the adapter on one port: plug-and-play identification at 1200 baud, the
// switch to 115200 baud and the text handshake. All methods but Cancel() run in one thread at
// a time, the search's (the program runs it on a TSearchJob, never on the GUI thread); the two
// workers read the port object it was given one at a time, and the search's
// thread polls the flags they set. A worker is joined before the next one starts and in
// the destructor; a worker that still waits then is released by purging the port.
class TSuchePlug {
public:
    static constexpr std::size_t kPnpBufferSize = 512;
    static constexpr std::size_t kIdentifierSize = 10;
    static constexpr std::size_t kHandshakeSize = 15;

    // The port object is the search's until it has ended; it outlives the search.
    explicit TSuchePlug(TAsyncComm& comm);
    ~TSuchePlug();
    TSuchePlug(const TSuchePlug&) = delete;
    TSuchePlug& operator=(const TSuchePlug&) = delete;

    // Opens the port, identifies the adapter and brings it into configuration mode. On
    // success the port stays attached to the port object in the adapter-link profile and its
    // handle is returned; otherwise the port is closed and kInvalidPort returned.
    PortHandle Suche(const std::string& name);
    bool SchreibePnP(PortHandle handle);
    bool Set115(PortHandle handle);
    bool Authorize(PortHandle handle);

    // Ends the search early: its pauses end at once and it fails before its next step, so that
    // a program that is closing need not wait for it. Any thread.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

    // What the workers saw (tests and traces).
    const std::uint8_t* PnpAnswer() const { return pnp_; }
    std::size_t PnpLength() const { return pnpLength_.load(); }
    bool GotChar() const { return gotChar_.load(); }
    bool GotClosingParen() const { return gotParen_.load(); }
    bool SetupReady() const { return setupReady_.load(); }
    const char* SetupAnswer() const { return setupAnswer_; }

    // True when the first ten bytes of the answer are one of the known identifiers.
    static bool IsKnownIdentifier(const std::uint8_t* answer);

    // Clears the plug-and-play state (done by SchreibePnP before its worker starts).
    void ResetPnp();
    TLesePnP& LesePnP() { return lesePnP_; }
    TLeseSetupRes& LeseSetupRes() { return leseSetupRes_; }

private:
    friend class TLesePnP;
    friend class TLeseSetupRes;

    // Stops both workers and waits for them; one still waiting for a byte is released.
    void JoinWorkers();
    // The search's pauses: as long as asked, unless the search is cancelled.
    void Pause(int milliseconds);
    // One byte from the port; false when the port is closed, purged or gone.
    bool ReadByte(std::uint8_t& byte);

    TAsyncComm& comm_;
    std::uint8_t pnp_[kPnpBufferSize] = {};
    std::atomic<std::size_t> pnpLength_{0};
    char setupAnswer_[kHandshakeSize + 1] = {};
    std::atomic<bool> gotChar_{false};
    std::atomic<bool> gotParen_{false};
    std::atomic<bool> setupReady_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex cancelMutex_;
    std::condition_variable cancelWake_;
    TLesePnP lesePnP_;
    TLeseSetupRes leseSetupRes_;
};

// Opens a port directly in the adapter's frame mode (115200 baud, RTS held on, CTS flow
// control), without identification or handshake, and attaches it to the given port object.
// Returns the handle or kInvalidPort.
PortHandle OpenCOMDirect(const std::string& name, TAsyncComm& comm);

#endif
