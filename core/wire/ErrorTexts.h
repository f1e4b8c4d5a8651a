#ifndef TESSARLINK_CORE_WIRE_ERRORTEXTS_H
#define TESSARLINK_CORE_WIRE_ERRORTEXTS_H

#include <string>

// The text for a Bluetooth HCI error code or one of the adapter's own failure codes.
std::string HciErrorText(unsigned code);

// Caption and text of the message box ErrorText shows for a connection failure code.
struct TErrorBox {
    std::string caption;
    std::string text;
};
TErrorBox ErrorTextBox(unsigned code);

#endif
