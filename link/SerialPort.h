#ifndef TESSARLINK_LINK_SERIALPORT_H
#define TESSARLINK_LINK_SERIALPORT_H
// placeholder: the platform seam of the serial port
using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;
struct TPortWaker {};
#endif
