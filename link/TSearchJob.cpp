/*
 * Runs one search or direct open on its own thread; the plug exists only for Search and lives
 * until Collect.
 */
#include "link/TSearchJob.h"

#include "link/TSuchePlug.h"

#include <utility>

TSearchJob::TSearchJob() = default;

TSearchJob::~TSearchJob() {
    Cancel();
    Collect();
}

bool TSearchJob::Start(TKind kind, const std::string& port, TAsyncComm& comm, std::function<void()> finished) {
    if (Running())
        return false;
    finished_ = false;
    result_ = {};
    // For Direct, plug_ stays null, which selects OpenCOMDirect on the thread.
    if (kind == TKind::Search)
        plug_ = std::make_unique<TSuchePlug>(comm);
    thread_ = std::thread([this, port, &comm, finished = std::move(finished)] {
        // The port error is kept per thread, so it is cleared and read on this thread.
        ClearLastPortError();
        const PortHandle handle = plug_ ? plug_->Suche(port) : OpenCOMDirect(port, comm);
        result_.handle = handle;
        result_.error = LastPortError();
        // Set before the callback, so Finished() is already true when the owner is told.
        finished_ = true;
        if (finished)
            finished();
    });
    return true;
}

TSearchResult TSearchJob::Collect() {
    if (!thread_.joinable())
        return {};
    thread_.join();
    // The plug's destructor joins its readers, as it did when the search ran in place.
    plug_.reset();
    return std::exchange(result_, {});
}

void TSearchJob::Cancel() {
    if (plug_)
        plug_->Cancel();
}
