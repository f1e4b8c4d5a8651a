#ifndef TESSARLINK_CLI_CLIMAIN_H
#define TESSARLINK_CLI_CLIMAIN_H

#include <ostream>
#include <string>
#include <vector>

// What the companion's exit codes mean to a script.
enum TCliExit : int {
    kExitDone = 0,
    kExitNoAdapter = 1,  // not found, or the link was lost
    kExitUsage = 2,      // a wrong command line, value or file: nothing was written
    kExitVerify = 3,     // written, but the adapter does not hold what was written
    kExitIncomplete = 4, // the adapter did not report every setting (they are named)
};

// The companion: args without the program name. Results go to out, messages to err, progress
// too when progress is set (err is a terminal).
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress);

#endif
