#ifndef TESSARLINK_SIM_TSIMPARTCONTEXT_H
#define TESSARLINK_SIM_TSIMPARTCONTEXT_H

#include "sim/TSimAdapter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TSimLine;

// What the parts of the firmware share: the scenario, the line that carries their answers and
// runs their timers. The firmware makes one and hands it to each part by reference.
struct TSimPartContext {
    const TSimScenario& scenario;
    TSimLine& line;

    // An answer to the program, unless the scenario keeps the adapter silent. Adapter thread.
    void Answer(std::uint16_t type, std::vector<std::uint8_t> payload) const;
};

// The big-endian 16-bit field at bytes[at]; the caller makes sure both bytes are there.
std::uint16_t SimBigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at);

#endif
