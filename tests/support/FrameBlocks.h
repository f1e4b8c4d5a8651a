#ifndef TESSARLINK_TESTS_SUPPORT_FRAMEBLOCKS_H
#define TESSARLINK_TESTS_SUPPORT_FRAMEBLOCKS_H

#include "core/wire/TlDispatch.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// A received frame as the reader hands it on: header and payload in one heap block.
inline FrameBlock FrameBlockOf(const std::vector<std::uint8_t>& frame) {
    FrameBlock block(new std::uint8_t[frame.size()]);
    std::copy(frame.begin(), frame.end(), block.get());
    return block;
}

inline FrameBlock FrameBlockOf(std::uint16_t type, const std::string& payload) {
    return FrameBlockOf(
        TlBuildFrame(type, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

#endif
