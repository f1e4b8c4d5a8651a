/*
 * Sends the firmware's answers over the line, dropping every one while the scenario's fault is
 * Silence or SilentAfterHandshake, and reads big-endian 16-bit fields.
 */
#include "sim/TSimPartContext.h"

#include "sim/TSimLine.h"

#include <utility>

void TSimPartContext::Answer(std::uint16_t type, std::vector<std::uint8_t> payload) const {
    if (scenario.fault == TSimFault::Silence || scenario.fault == TSimFault::SilentAfterHandshake)
        return;
    line.SendFrame(type, std::move(payload));
}

std::uint16_t SimBigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}
