#ifndef TESSARLINK_CORE_COMMON_TRACE_H
#define TESSARLINK_CORE_COMMON_TRACE_H

// Diagnostic trace points. Trace() discards its text unless the environment variable
// TESSARLINK_TRACE names a file; then every call appends one time-stamped line to it.
// Safe to call from any thread. Never pass a PIN or a PIN reply to it.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when trace lines are written somewhere; lets callers skip costly formatting.
bool TraceEnabled();

// Re-reads TESSARLINK_TRACE (tests switch the sink at run time).
void TraceReopen();

// Text for the debugger. It goes to the trace like any trace point: standard output and standard
// error belong to the user (the companion's data and messages), never to diagnostics.
void DebugOutput(const char* text);

#endif
