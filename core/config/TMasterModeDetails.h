#ifndef TESSARLINK_CORE_CONFIG_TMASTERMODEDETAILS_H
#define TESSARLINK_CORE_CONFIG_TMASTERMODEDETAILS_H

#include "core/bt/BdAddr.h"

#include <cstdint>

// The remote service that the adapter connects to in master mode: one instance, owned by the
// main window. The address is kept in the byte order in which the adapter sends it.
struct TMasterModeDetails {
    BD_ADDR address = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // the null address: no target
    std::uint16_t psm = 0;
    std::uint8_t serverChannel = 0; // REMOTE_SCN

    void SetAddress(const BD_ADDR& bdAddr) { address = bdAddr; }
    // Six address bytes from a frame; the caller guarantees the six bytes.
    void SetAddress(const std::uint8_t* bytes) { address = BdAddrFromBytes(bytes); }
    const BD_ADDR& Address() const { return address; }
    // A target is set unless the address is the null address (six zero bytes count as set).
    bool TargetSet() const;
    // The given address is the target's and not the null address.
    bool TargetMatches(const BD_ADDR& bdAddr) const;
};

#endif
