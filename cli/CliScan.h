#ifndef TESSARLINK_CLI_CLISCAN_H
#define TESSARLINK_CLI_CLISCAN_H

#include <ostream>

class TCliSession;

// One inquiry with the names of the devices found, and with services each device's services;
// printed as text or JSON. Returns the exit code.
int Scan(TCliSession& session, bool services, bool json, std::ostream& out, std::ostream& err);

#endif
