/*
 * Keeps one process-wide sink, and WriteFrame reports 0 bytes written while none is set.
 */
#include "core/wire/FrameSink.h"

namespace {
TFrameSink* frameSink = nullptr;
}

void SetFrameSink(TFrameSink* sink) {
    frameSink = sink;
}

TFrameSink* GetFrameSink() {
    return frameSink;
}

int WriteFrame(int count, const std::uint8_t* data) {
    return frameSink ? frameSink->WriteData(count, data) : 0;
}
