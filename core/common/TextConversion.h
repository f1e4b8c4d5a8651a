#ifndef TESSARLINK_CORE_COMMON_TEXTCONVERSION_H
#define TESSARLINK_CORE_COMMON_TEXTCONVERSION_H

#include <cstddef>
#include <string>

// Names travel to and from the adapter in UTF-8; the program keeps them in the local
// character set (the C library's on POSIX, the ANSI code page on Windows).

// Converts the zero-terminated UTF-8 source into destination (capacity bytes, always
// zero-terminated when capacity > 0). Returns the number of source bytes consumed.
// Both conversions end a text that does not fit between two characters, never inside one,
// and put "?" for a malformed sequence or a character the target set lacks.
std::size_t UTF8ToLocal(const char* source, char* destination, std::size_t capacity);

// A zero-terminated local text in UTF-8, bounded as if written into a buffer of capacity
// bytes (taken as at most 511) with its terminating zero: at most capacity - 1 bytes, ending
// between whole characters. No text converts as "".
std::string Str_to_UTF8(const char* text, std::size_t capacity);

// A local text in UTF-8, whole, for showing it in a window, and back: what a window holds
// in the local character set ("?" for what that set lacks).
std::string LocalToDisplayUtf8(const std::string& text);
std::string LocalFromDisplayUtf8(const std::string& utf8);

// True only on a real Windows 95; false everywhere else.
bool IsWindows95Family();

#endif
