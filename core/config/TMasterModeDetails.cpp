#include "core/config/TMasterModeDetails.h"

// Tests whether a master-mode target is set and whether an address names it.
bool TMasterModeDetails::TargetSet() const {
    return IsBdAddrValid(address);
}

bool TMasterModeDetails::TargetMatches(const BD_ADDR& bdAddr) const {
    return IsBdAddrValid(bdAddr) && CompareBdAddr(&address, &bdAddr) == 0;
}
