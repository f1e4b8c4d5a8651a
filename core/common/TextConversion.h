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

// Converts a zero-terminated local text to UTF-8 into one static 512-byte buffer that the
// next call overwrites; capacity (at most 511) bounds the result. GUI thread only.
const char* Str_to_UTF8(const char* text, std::size_t capacity);

// A local text in UTF-8, whole, for showing it in a window, and back: what a window holds
// in the local character set ("?" for what that set lacks).
std::string LocalToDisplayUtf8(const std::string& text);
std::string LocalFromDisplayUtf8(const std::string& utf8);

// True only on a real Windows 95; false everywhere else.
bool IsWindows95Family();

#endif
