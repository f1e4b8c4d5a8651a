#ifndef TESSARLINK_CORE_WIRE_FRAMESINK_H
#define TESSARLINK_CORE_WIRE_FRAMESINK_H

#include <cstdint>

// Where outgoing frames go: the program's port object, or a recorder in tests.
class TFrameSink {
public:
    virtual ~TFrameSink() = default;
    // Writes count bytes; returns the number written, 0 on any failure.
    virtual int WriteData(int count, const std::uint8_t* data) = 0;
};

#endif
