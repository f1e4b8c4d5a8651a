#ifndef TESSARLINK_TESTS_SUPPORT_WAITFOR_H
#define TESSARLINK_TESTS_SUPPORT_WAITFOR_H

// Waiting for something another thread does, on every platform the tests run on.

#include <chrono>
#include <thread>

namespace testsupport {

// Waits for a condition, checking every millisecond; false when the deadline passes.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport

#endif
