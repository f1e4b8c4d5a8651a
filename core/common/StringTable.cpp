/*
 * Looks up numbered interface strings in a table built at compile time from strings.inc and
 * searched by binary search on the number. A static_assert rejects a list that is out of order or
 * repeats a number. FormatStr uses the text it finds as a printf format.
 */
#include "core/common/StringTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace {

struct Entry {
    int id;
    const char* text;
};

constexpr Entry kStrings[] = {
#define TL_STRING(id, text) {id, text},
#include "core/common/strings.inc"
#undef TL_STRING
};

constexpr bool IsSorted() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id)
            return false;
    return true;
}
static_assert(IsSorted(), "core/common/strings.inc must list each number once, in ascending order");

const Entry* Find(int id) {
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const Entry& e, int value) { return e.id < value; });
    return (it != std::end(kStrings) && it->id == id) ? it : nullptr;
}

} // namespace

const char* LoadStr(int id) {
    const Entry* e = Find(id);
    return e ? e->text : "";
}

bool HasStr(int id) {
    return Find(id) != nullptr;
}

std::string FormatStr(int id, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, id);
    // Output beyond 1023 bytes is cut off; an unknown id formats as an empty string.
    std::vsnprintf(buffer, sizeof buffer, LoadStr(id), args);
    va_end(args);
    return buffer;
}
