#ifndef TESSARLINK_TESTS_SUPPORT_SDPTESTBYTES_H
#define TESSARLINK_TESTS_SUPPORT_SDPTESTBYTES_H

#include "tests/support/HexBytes.h"

#include <cstddef>
#include <cstdio>
#include <string>

// A data element sequence around inner (hexadecimal text as for Hex).
inline std::string Seq(const std::string& inner) {
    const std::size_t n = Hex(inner).size();
    char head[24];
    if (n < 0x100)
        std::snprintf(head, sizeof head, "35 %02zX ", n);
    else
        std::snprintf(head, sizeof head, "36 %04zX ", n);
    return head + inner;
}

#endif
