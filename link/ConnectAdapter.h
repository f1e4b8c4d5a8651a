#ifndef TESSARLINK_LINK_CONNECTADAPTER_H
#define TESSARLINK_LINK_CONNECTADAPTER_H

#include "link/SerialPort.h"

class QString;
class TStartupWindow;
class TSuchePlug;

// The start-up routine, run once from the main window's first timer tick: finds the
// adapter, opens the configuration session, starts the reader and the opening requests.
void ConnectAdapter(TStartupWindow& window);

// Shows which port is being searched, then searches it. kInvalidPort when not found.
PortHandle TryCOM(TStartupWindow& window, TSuchePlug& plug, const QString& name);

#endif
