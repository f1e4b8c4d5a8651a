#ifndef TESSARLINK_CORE_COMMON_STRINGTABLE_H
#define TESSARLINK_CORE_COMMON_STRINGTABLE_H

#include <string>

// The numbered German strings of the user interface, in UTF-8. An unknown number
// yields an empty text.
const char* LoadStr(int id);

// LoadStr(id) used as a printf format.
std::string FormatStr(int id, ...);

// Whether the table holds the number (tests walk the table with it).
bool HasStr(int id);

#endif
