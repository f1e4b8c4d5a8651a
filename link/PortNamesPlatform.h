#ifndef TESSARLINK_LINK_PORTNAMESPLATFORM_H
#define TESSARLINK_LINK_PORTNAMESPLATFORM_H

#include <string>

// Between the port name rules all platforms share (PortNames.cpp) and each platform's own.

// The platform's device path for a port name, without the tests' mapper.
std::string PlatformDevicePath(const std::string& name);

// Whether text begins with prefix, ASCII letters compared without case.
bool StartsWithNoCase(const std::string& text, const char* prefix);

#endif
