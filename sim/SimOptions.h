#ifndef TESSARLINK_SIM_SIMOPTIONS_H
#define TESSARLINK_SIM_SIMOPTIONS_H

// tessarlink-sim's command-line options: one table that both applies them to the scenario
// (TSimScenario::FromArguments) and writes their lines of --help.

#include "sim/TSimAdapter.h"

#include <span>
#include <string>

struct TSimOption {
    const char* name;     // "--type"
    const char* argument; // the value's form in --help, "1|2"; nullptr: the option takes no value
    // What --help says of it; each further line goes under the first.
    const char* help;
    // Applies the option with its value (empty when it takes none); false with a message.
    // nullptr: the program itself sees to the option (--launch, --help), no scenario does.
    bool (*apply)(TSimScenario& scenario, const std::string& value, std::string& error);
};

// Every option, in the order --help lists them.
std::span<const TSimOption> SimOptions();

// The options' lines of --help: the name and the value's form, the explanation from column 27.
std::string SimOptionsHelp();

#endif
