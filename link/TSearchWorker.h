#ifndef TESSARLINK_LINK_TSEARCHWORKER_H
#define TESSARLINK_LINK_TSEARCHWORKER_H

#include <atomic>
#include <thread>

class TSuchePlug;

// What the search's two workers have in common: one thread that runs the worker's reading
// once, the stop flag that the reading looks at after every byte, and whether the thread
// has finished. A worker only supplies its reading, a plain function of the search and the
// stop flag, so the thread never depends on the derived object.
//
// Start(), Stop() and Join() belong to the thread that runs the search. Stop() only sets the
// flag: a reading that waits for a byte ends with the next byte or when the port is purged or
// closed, which is why the owner purges before it joins.
class TSearchWorker {
public:
    TSearchWorker(const TSearchWorker&) = delete;
    TSearchWorker& operator=(const TSearchWorker&) = delete;

    // Joins the previous run, then starts the reading on a new thread.
    void Start();
    void Stop() { stop_ = true; }
    // True from Start() until the reading has returned.
    bool Running() const { return running_.load(); }
    void Join();
    // The thread body; tests run it on their own thread.
    void Execute() { reading_(owner_, stop_); }

protected:
    using Reading = void (*)(TSuchePlug& owner, const std::atomic<bool>& stop);

    TSearchWorker(TSuchePlug& owner, Reading reading) : owner_(owner), reading_(reading) {}
    ~TSearchWorker() { Join(); }

private:
    TSuchePlug& owner_;
    const Reading reading_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

#endif
