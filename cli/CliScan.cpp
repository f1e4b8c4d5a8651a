#include "cli/CliScan.h"

#include "cli/CliMain.h"
#include "cli/TCliSession.h"

int Scan(TCliSession&, bool, bool, std::ostream&, std::ostream& err) {
    err << "tessarlink-cli: scan is not available yet\n";
    return kExitUsage;
}
