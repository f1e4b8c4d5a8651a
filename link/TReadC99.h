#ifndef TESSARLINK_LINK_TREADC99_H
#define TESSARLINK_LINK_TREADC99_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TAsyncComm;

// The frame reader: the one thread that reads the program's port object once the
// adapter is in configuration mode. It cuts the byte stream into frames and hands each one
// over as a block of its own: the 4 header bytes as received, then the payload.
//
// Thread contract:
// - The reader thread only reads the port and calls the hooks; it never touches the GUI.
//   `post` must queue the block into the GUI thread (in order, taking ownership) and
//   return; `terminating` reports whether the program is shutting down. The hooks are
//   called on the reader thread.
// - A length field of MAX_LEN_READ_DATA or more ends the reader: nothing tells where the
//   next frame begins, so the port counts as lost (TAsyncComm::MarkLinkLost, which calls
//   the port's onLinkLost hook) and the GUI finds the adapter again as after an unplug.
// - Start(), Stop(), Join() and the destructor belong to the GUI thread (never call them
//   from a hook). Stop() only sets the stop flag; a read that is waiting ends when the
//   port is purged or closed (TAsyncComm::Purge/CloseHandle), when the other side hangs
//   up, or with the next bytes.
// - The port object outlives the reader. Shutdown: Stop(), purge the port, Join(), then
//   destroy the port object.
class TReadC99 {
public:
    struct Hooks {
        std::function<void(std::unique_ptr<std::uint8_t[]> block)> post;
        std::function<bool()> terminating;
    };

    // Created suspended: nothing is read before Start().
    TReadC99(TAsyncComm& comm, Hooks hooks);
    // Tells the reader to stop, closes the port (which releases a waiting read) and waits
    // for the thread.
    ~TReadC99();
    TReadC99(const TReadC99&) = delete;
    TReadC99& operator=(const TReadC99&) = delete;

    void Start();
    void Stop() { stop_ = true; }
    bool StopRequested() const { return stop_.load(); }
    // True from Start() until the thread body has returned.
    bool Running() const { return running_.load(); }
    void Join();

    // Reads exactly count bytes; false when stopped, terminating, or the port is closed
    // or gone before they have all arrived.
    bool Read(std::uint8_t* destination, int count);
    // The thread body.
    void Execute();

private:
    bool MayGoOn() const;

    TAsyncComm& comm_;
    Hooks hooks_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

#endif
