// Prints how long the command-line companion takes for a full parameter read (22 requests) and
// write (20 requests), and for the two blocks of a type 1 adapter, against the simulated adapter
// sending at the pace of a 115200 baud line; with the ratio of each, less its prescribed pauses,
// to the line time of every byte exchanged. The same figures as param-timing prints for the
// program, so the two can be set side by side.
#include "cli/TCliSession.h"
#include "sim/TSimAdapter.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kByteMicros = 86.8; // 10 bits at 115200 baud

std::size_t BytesSince(const TSimAdapter& sim, std::size_t from) {
    const auto log = sim.Log();
    std::size_t bytes = 0;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].kind == TSimLogEntry::Kind::Frame)
            bytes += 4 + log[i].payload.size();
    return bytes;
}

void Report(const char* what, std::size_t requests, double elapsedMs, double pauseMs, std::size_t bytes) {
    const double lineMs = bytes * kByteMicros / 1000.0;
    std::printf(
        "cli %-9s %2zu requests: %7.1f ms (pause %3.0f ms), %5zu bytes on the line = %6.1f ms line time, "
        "ratio %.2f\n",
        what, requests, elapsedMs, pauseMs, bytes, lineMs, (elapsedMs - pauseMs) / lineMs);
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool Measure(int type) {
    TSimScenario scenario = TSimScenario::Default();
    scenario.adapterType = type;
    scenario.paceOutput = true;
    TSimAdapter sim(scenario);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "cli-timing: %s\n", error.c_str());
        return false;
    }
    std::ostringstream messages;
    TCliSession session(messages, false);
    TAdapterConfig config;
    if (!session.Open(sim.PortName()) || !session.ReadConfig(config)) {
        std::fprintf(stderr, "cli-timing: the companion did not connect and read\n%s",
                     messages.str().c_str());
        return false;
    }
    const bool blocks = type == 1;
    std::size_t from = sim.Log().size();
    auto start = std::chrono::steady_clock::now();
    if (!session.ReadConfig(config))
        return false;
    Report(blocks ? "read 1" : "read", blocks ? 2 : 22, MsSince(start), blocks ? 0 : 100,
           BytesSince(sim, from));

    from = sim.Log().size();
    start = std::chrono::steady_clock::now();
    session.WriteConfig(config);
    Report(blocks ? "write 1" : "write", blocks ? 3 : 20, MsSince(start), blocks ? 100 : 50,
           BytesSince(sim, from));
    return true;
}

} // namespace

int main() {
    return Measure(2) && Measure(1) ? 0 : 1;
}
