#include "link/LinkHooks.h"

// One process-wide hooks object, built on the first call, with every hook empty.
TLinkHooks& LinkHooks() {
    static TLinkHooks hooks;
    return hooks;
}
