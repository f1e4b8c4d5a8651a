#ifndef TESSARLINK_LINK_TSEARCHJOB_H
#define TESSARLINK_LINK_TSEARCHJOB_H

#include "link/SerialPort.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class TAsyncComm;
class TSuchePlug;

// How one search or direct open of a port ended: the handle (kInvalidPort when the adapter was
// not found there) and why the port could not be opened, as the search's thread saw it (the
// cause is kept per thread, so the caller cannot ask LastPortError() itself).
struct TSearchResult {
    PortHandle handle = kInvalidPort;
    TPortError error;

    bool Found() const { return handle != kInvalidPort && handle != 0; }
};

// Runs the adapter search of one port (TSuchePlug::Suche) or its direct open (OpenCOMDirect)
// on a thread of its own, with all their pauses, so that the thread that starts it goes on
// with its own work meanwhile. The search uses the port object it is given, which must outlive
// the job; until the job has been collected the port is the search's alone.
//
// Start(), Running(), Collect() and Cancel() belong to one thread, the owner's. `finished`
// runs on the search's thread once the result is ready: it must not block, only pass the news
// on (the GUI queues a call into its own thread, which then collects the result).
class TSearchJob {
public:
    enum class TKind { Search, Direct };

    TSearchJob();
    // Cancels a job still running and waits for it.
    ~TSearchJob();
    TSearchJob(const TSearchJob&) = delete;
    TSearchJob& operator=(const TSearchJob&) = delete;

    // False, and nothing starts, while the last job has not been collected.
    bool Start(TKind kind, const std::string& port, TAsyncComm& comm, std::function<void()> finished = {});
    // From Start() until Collect(): the port belongs to the search.
    bool Running() const { return thread_.joinable(); }
    // True once the search's thread has its result (Collect() then does not wait).
    bool Finished() const { return finished_.load(); }
    // Waits for the search's thread and hands over its result; an empty result when none ran.
    TSearchResult Collect();
    // Ends a search early (its pauses end, it fails before its next step); a direct open is
    // short and runs to its end. Collect() is still needed.
    void Cancel();

private:
    std::thread thread_;
    std::unique_ptr<TSuchePlug> plug_;
    TSearchResult result_;
    std::atomic<bool> finished_{false};
};

#endif
