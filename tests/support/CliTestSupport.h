#ifndef TESSARLINK_TESTS_SUPPORT_CLITESTSUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_CLITESTSUPPORT_H

// The companion run in the test's own process, and temporary files for its tests.

#include "cli/CliMain.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace clitest {

// What one run of the companion left: its exit code, standard output and standard error.
struct TRun {
    int code = -1;
    std::string out;
    std::string err;
};

inline TRun Cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    TRun run;
    run.code = RunCli(args, out, err, false);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// A file name of this test process's own in the test's temporary folder.
inline std::string TempPath(const std::string& name) {
    return testing::TempDir() + "tessarlink-cli-" + std::to_string(::getpid()) + "-" + name;
}

} // namespace clitest

#endif
