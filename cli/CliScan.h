#ifndef TESSARLINK_CLI_CLISCAN_H
#define TESSARLINK_CLI_CLISCAN_H

#include <ostream>

class TCliSession;

// How long a scan waits for what the adapter owes it.
struct TScanWaits {
    // For the inquiry's end, beyond the inquiry's own length (its duration in units of 1.28 s);
    // the adapter reports the end a little later.
    unsigned inquiryMarginMs = 5000;
    // For one name answer: every request is answered, but a device may take the page time-out
    // to fail. Past this the device is listed without a name.
    unsigned nameMs = 15000;
};

// One inquiry with the names of the devices found, and with services each device's services;
// printed as text or JSON, also what was found when the search is cut short (an inquiry that
// does not end, an interrupt). Progress goes to err when the session shows progress. Returns
// the exit code.
int Scan(TCliSession& session, bool services, bool json, std::ostream& out, std::ostream& err,
         const TScanWaits& waits = {});

#endif
