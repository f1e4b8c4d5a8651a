#ifndef TESSARLINK_GUI_MAIN_ADDRESSCAPTION_H
#define TESSARLINK_GUI_MAIN_ADDRESSCAPTION_H

#include "core/bt/BdAddr.h"

#include <QString>

// A device address as the main window shows it (info page and master-mode target).
inline QString AddressCaption(const BD_ADDR& address) {
    return QString::fromLatin1(BdAddrToText(address).c_str());
}

#endif
