#ifndef TESSARLINK_GUI_BASE_FOCUSWINDOWS_H
#define TESSARLINK_GUI_BASE_FOCUSWINDOWS_H

// The toolkit connects the focus window to the application at each activation and lets go of
// that connection when another window takes the focus. A dialog that closes while it has the
// focus skips the second step, so each later activation of it adds one more connection: memory
// that grew with every service query. From this call on, a window that is shown while another
// has the focus first drops what such a close left behind. Once per application; GUI thread.
void KeepFocusConnectionsTidy();

#endif
