#ifndef TESSARLINK_GUI_BASE_APPLICATION_H
#define TESSARLINK_GUI_BASE_APPLICATION_H

// Program-wide application state that the link threads may poll.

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

// Connects the link's hooks (message boxes) to the GUI.
// Call once after the QApplication exists.
void InstallGuiLinkHooks();

#endif
