/*
 * Runs one reading per Start, on a fresh thread with a cleared stop flag.
 */
#include "link/TSearchWorker.h"

void TSearchWorker::Start() {
    Join();
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this] {
        Execute();
        running_ = false;
    });
}

void TSearchWorker::Join() {
    if (thread_.joinable())
        thread_.join();
}
