#ifndef TESSARLINK_TESTS_SUPPORT_DECODETESTSUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_DECODETESTSUPPORT_H

#include "core/common/Trace.h"

#include "tests/support/HexBytes.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

// Sends the trace lines to a temporary file while it lives.
class TraceCapture {
public:
    TraceCapture() {
        std::string name =
            (std::filesystem::temp_directory_path() / "tessarlink-decode-trace-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0)
            close(fd);
        path_ = name;
        setenv("TESSARLINK_TRACE", path_.c_str(), 1);
        TraceReopen();
    }
    ~TraceCapture() {
        unsetenv("TESSARLINK_TRACE");
        TraceReopen();
        std::remove(path_.c_str());
    }
    std::string Text() const {
        std::ifstream in(path_);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string path_;
};

// Switches the C library's locale to the first of the names it has; puts the previous one
// back when it goes.
class LocaleSwitch {
public:
    LocaleSwitch() : previous_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleSwitch() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool Use(std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name))
                return true;
        return false;
    }

private:
    std::string previous_;
};

#endif
