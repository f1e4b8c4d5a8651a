#ifndef TESSARLINK_GUI_BASE_ERRORTEXT_H
#define TESSARLINK_GUI_BASE_ERRORTEXT_H

// Tells the user why a connection failed: one information box with an OK button, its
// caption and text chosen by the Bluetooth or adapter failure code.
void ErrorText(unsigned code);

#endif
