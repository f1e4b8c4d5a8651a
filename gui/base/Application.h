#ifndef TESSARLINK_GUI_BASE_APPLICATION_H
#define TESSARLINK_GUI_BASE_APPLICATION_H

// Program-wide application state that the link threads may poll.

#include "link/LinkHooks.h"

// True once the program is ending (quit requested or the message loop is leaving).
bool ApplicationTerminating();

// Ends the program through its message loop, as the search does when the user gives up.
void TerminateApplication();

// Tests that let the program "end" start the next case afresh.
void ResetApplicationTerminating();

// The organisation and application names under which the settings are kept. The application
// gets no display name: the toolkit would append it to the caption of every window and box.
void SetApplicationNames();

// The toolkit's own texts (the buttons of message boxes, the edits' context menus) in German,
// as the rest of the program speaks. Without the toolkit's translations installed they stay
// English. Call once after the application exists.
void InstallToolkitTranslations();

// Makes the program count as ending once the application is about to quit. Call once after
// the QApplication exists.
void WatchApplicationQuit();

// The link's hooks as the GUI answers them: a port error becomes a message box, posted so
// that any thread may report one. The other hooks are left for the window that owns the port.
TLinkHooks GuiLinkHooks();

#endif
