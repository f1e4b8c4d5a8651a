#ifndef TESSARLINK_GUI_MAIN_PROGRAMICON_H
#define TESSARLINK_GUI_MAIN_PROGRAMICON_H

#include <QIcon>

// The program's icon in the sizes the desktop asks for, for the main window and the application.
QIcon ApplicationIcon();

#endif
