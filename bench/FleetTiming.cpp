// Prints the wall time of one restore (the whole companion command: search of the port, read,
// write of every setting, read-back) against a simulated adapter sending at the pace of a
// 115200 baud line, and of the same restore onto sixteen such adapters at once, with their
// ratio. Sixteen adapters share nothing but the process, so the goal is at most 1.5 times one;
// printed as a figure, never checked.
#include "cli/CliMain.h"
#include "sim/TSimAdapter.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFleet = 16;
constexpr double kGoal = 1.5;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Paced adapters, each with an address of its own.
bool StartAdapters(std::size_t count, std::vector<std::unique_ptr<TSimAdapter>>& sims) {
    for (std::size_t i = 0; i < count; ++i) {
        TSimScenario scenario = TSimScenario::Default();
        scenario.paceOutput = true;
        scenario.localAddress = {static_cast<std::uint8_t>(i + 1), 0x00, 0x00, 0x00, 0x7A, 0x00};
        sims.push_back(std::make_unique<TSimAdapter>(scenario));
        std::string error;
        if (!sims.back()->Start(&error)) {
            std::fprintf(stderr, "fleet-timing: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// The restore onto count adapters; negative when it failed.
double Restore(std::size_t count, const std::string& backup) {
    std::vector<std::unique_ptr<TSimAdapter>> sims;
    if (!StartAdapters(count, sims))
        return -1;
    std::vector<std::string> args;
    for (const auto& sim : sims)
        args.insert(args.end(), {"--port", sim->PortName()});
    args.insert(args.end(), {"restore", backup, "--name-template", "Werkbank {n}"});
    std::ostringstream out;
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    const int code = RunCli(args, out, err, false);
    const double elapsed = MsSince(start);
    if (code != kExitDone) {
        std::fprintf(stderr, "fleet-timing: the restore onto %zu ended with %d\n%s", count, code,
                     err.str().c_str());
        return -1;
    }
    return elapsed;
}

} // namespace

int main() {
    const std::string backup =
        (std::filesystem::temp_directory_path() / ("fleet-timing-" + std::to_string(::getpid()) + ".ini")).string();
    {
        std::vector<std::unique_ptr<TSimAdapter>> source;
        if (!StartAdapters(1, source))
            return 1;
        std::ostringstream out;
        std::ostringstream err;
        if (RunCli({"--port", source[0]->PortName(), "backup", backup}, out, err, false) != kExitDone) {
            std::fprintf(stderr, "fleet-timing: the backup failed\n%s", err.str().c_str());
            return 1;
        }
    }
    const double one = Restore(1, backup);
    const double many = one < 0 ? -1 : Restore(kFleet, backup);
    std::remove(backup.c_str());
    if (one < 0 || many < 0)
        return 1;
    std::printf("fleet restore onto  1 adapter:  %7.1f ms\n", one);
    std::printf("fleet restore onto %2zu adapters: %7.1f ms\n", kFleet, many);
    std::printf("fleet ratio %zu/1: %.2f (goal: at most %.1f)\n", kFleet, many / one, kGoal);
    return 0;
}
