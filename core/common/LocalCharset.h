#ifndef TESSARLINK_CORE_COMMON_LOCALCHARSET_H
#define TESSARLINK_CORE_COMMON_LOCALCHARSET_H

#include <cstddef>

// The platform's half of the name conversions (TextConversion.h): one implementation per
// system (posix/LocalCharsetPosix.cpp: the C library's character set through iconv; a
// Windows one would use the ANSI code page). TextConversion.cpp keeps the capacities, the
// traces and the plain-copy fallback.
//
// Both conversions take a zero-terminated source and never read past its zero. They write
// at most capacity - 1 bytes and a terminating zero (capacity > 0), end only between whole
// characters, and put "?" for a malformed sequence and for a character the target set lacks.

enum class TCharsetResult {
    Converted,
    LocalSetUnavailable, // the local character set cannot be used: nothing written
    ConversionFailed,    // the conversion broke off: nothing usable written
};

// UTF-8 to the local set. consumed: the source bytes taken (the zero not counted).
TCharsetResult LocalFromUtf8(const char* source, char* destination, std::size_t capacity,
                             std::size_t& consumed);
// The local set to UTF-8.
TCharsetResult LocalToUtf8(const char* source, char* destination, std::size_t capacity);

// Shared by the implementations: the length of the well-formed UTF-8 character at p (1 to 4),
// or 0 for a malformed sequence or the terminating zero. Never reads past a zero.
std::size_t Utf8CharLength(const char* p);

// Copies well-formed UTF-8 characters whole, "?" for each malformed byte, within capacity.
// Returns the source bytes taken.
std::size_t CopyUtf8(const char* source, char* destination, std::size_t capacity);

#endif
