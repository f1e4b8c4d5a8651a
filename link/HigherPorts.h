#ifndef TESSARLINK_LINK_HIGHERPORTS_H
#define TESSARLINK_LINK_HIGHERPORTS_H

// The ports that the higher-port dialog offers, and the one it preselects.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct THigherPorts {
    std::vector<std::string> names;
    std::size_t preselected = 0;
};

// COM3 to COM9, then serialPorts (as ListSerialPorts gives them). The preselected one is the
// first that present() confirms, so a machine without COM3 to COM9 offers the adapter it
// has; COM3 when present() confirms none.
THigherPorts HigherPortChoices(const std::vector<std::string>& serialPorts,
                               const std::function<bool(const std::string&)>& present);

#endif
