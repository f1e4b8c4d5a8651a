#ifndef TESSARLINK_GUI_STARTUP_CONNECTADAPTER_H
#define TESSARLINK_GUI_STARTUP_CONNECTADAPTER_H

#include "link/SerialPort.h"

class QString;
class TStartupWindow;
class TSuchePlug;

// The start-up routine, run once from the main window's first timer tick: finds the
// adapter, opens the configuration session, starts the reader and the opening requests.
void ConnectAdapter(TStartupWindow& window);

// Looks for the adapter once more on the port it was found on (after it was lost), without
// asking the user anything; on success opens the session and sends the opening requests as
// at the start. False when it is not there (yet).
bool ReconnectAdapter(TStartupWindow& window, const QString& port, bool direct);

// Shows which port is being searched, then searches it. kInvalidPort when not found.
PortHandle TryCOM(TStartupWindow& window, TSuchePlug& plug, const QString& name);

#endif
