/*
 * Appends time-stamped diagnostic lines to the file that TESSARLINK_TRACE names. The file is
 * opened on the first call and opened again by TraceReopen. One mutex guards the file pointer and
 * the opened flag, and each line is flushed at once.
 */
#include "core/common/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::mutex traceMutex;
std::FILE* traceFile = nullptr;
// Tells "not looked yet" apart from "looked, no file", so getenv runs once rather than on every
// call.
bool traceOpened = false;

void OpenLocked() {
    if (traceFile) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
    const char* path = std::getenv("TESSARLINK_TRACE");
    if (path && *path)
        traceFile = std::fopen(path, "a");
    traceOpened = true;
}

} // namespace

bool TraceEnabled() {
    std::lock_guard lock(traceMutex);
    if (!traceOpened)
        OpenLocked();
    return traceFile != nullptr;
}

void TraceReopen() {
    std::lock_guard lock(traceMutex);
    OpenLocked();
}

void Trace(const char* format, ...) {
    std::lock_guard lock(traceMutex);
    if (!traceOpened)
        OpenLocked();
    if (!traceFile)
        return;

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder of milliseconds since the epoch: a time 12345678 ms after the epoch gives 678,
    // printed as ".678"; 5 prints as ".005".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(traceFile, "%s.%03lld ", stamp, static_cast<long long>(millis));

    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Trace texts carry their own line breaks, mostly; one line per call either way.
    std::fputs(text, traceFile);
    const std::size_t n = std::char_traits<char>::length(text);
    // Texts longer than 1023 bytes are cut off; a cut text also gets a line break.
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', traceFile);
    std::fflush(traceFile);
}

void DebugOutput(const char* text) {
    Trace("%s", text);
}
