#ifndef TESSARLINK_GUI_ENVIRONMENT_CODICONS_H
#define TESSARLINK_GUI_ENVIRONMENT_CODICONS_H

#include <QIcon>
#include <QList>

// The device and service pictures of the environment tree, in the order of CoDIconIndex
// (core/bt/ClassOfDevice.h). Drawn from the program's own SVG files on first use; GUI
// thread only, after the application object exists.
const QList<QIcon>& ILCoDIcons();

// The picture at that position; an empty icon (the node is drawn without one) for
// COD_ICON_COUNT and anything outside the list.
QIcon CoDIcon(int index);

#endif
