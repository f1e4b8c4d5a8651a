#ifndef TESSARLINK_GUI_BASE_LOCALTEXT_H
#define TESSARLINK_GUI_BASE_LOCALTEXT_H

#include "core/common/TextConversion.h"

#include <QString>

#include <string>

// The program keeps adapter texts in the local character set; windows show Unicode.
inline QString FromLocal(const std::string& local) {
    return QString::fromStdString(LocalToDisplayUtf8(local));
}

inline std::string ToLocal(const QString& text) {
    return LocalFromDisplayUtf8(text.toStdString());
}

#endif
