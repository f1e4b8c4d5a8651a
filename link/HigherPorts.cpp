/*
 * Builds the higher-port dialog's choices: seven fixed COM names, then the listed ports, plus the
 * index of the first present one.
 */
#include "link/HigherPorts.h"

THigherPorts HigherPortChoices(const std::vector<std::string>& serialPorts,
                               const std::function<bool(const std::string&)>& present) {
    THigherPorts ports;
    for (int n = 3; n <= 9; ++n)
        ports.names.push_back("COM" + std::to_string(n));
    ports.names.insert(ports.names.end(), serialPorts.begin(), serialPorts.end());
    for (std::size_t i = 0; i < ports.names.size(); ++i) {
        // An empty present function confirms nothing, which leaves the index at 0.
        if (present && present(ports.names[i])) {
            ports.preselected = i;
            break;
        }
    }
    return ports;
}
