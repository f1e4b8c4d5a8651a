#ifndef TESSARLINK_GUI_BASE_ICONS_H
#define TESSARLINK_GUI_BASE_ICONS_H

#include <QIcon>
#include <QString>

// One of the program's own pictures (resources/icons), by its file name without extension:
// drawn from its SVG at every size a view asks for where Qt SVG is at hand, otherwise from
// the PNGs rendered at build time at 1x and 2x. Empty if there is no such picture. GUI thread
// only, after the application object exists.
QIcon DrawnIcon(const QString& name);

#endif
