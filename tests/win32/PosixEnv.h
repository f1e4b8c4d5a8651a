#ifndef TESSARLINK_TESTS_WIN32_POSIXENV_H
#define TESSARLINK_TESTS_WIN32_POSIXENV_H

// setenv and unsetenv for the tests built with MinGW, whose C library has only _putenv_s.
// Included ahead of every unit test source in the Windows build.

#include <stdlib.h>

#include <cstddef>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// Paths are wide on Windows: a std::filesystem::path's c_str() lands here.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
    if (!overwrite && getenv(name))
        return 0;
    wchar_t wideName[256];
    std::size_t converted = 0;
    if (mbstowcs_s(&converted, wideName, name, _TRUNCATE) != 0)
        return -1;
    return _wputenv_s(wideName, value) == 0 ? 0 : -1;
}

// An empty value removes the variable.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

#endif
