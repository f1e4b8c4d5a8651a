#ifndef TESSARLINK_GUI_BASE_STRINGS_H
#define TESSARLINK_GUI_BASE_STRINGS_H

#include "core/common/StringTable.h"

#include <QString>

// A numbered string of the table as a QString.
inline QString Str(int id) {
    return QString::fromUtf8(LoadStr(id));
}

#endif
