#ifndef TESSARLINK_GUI_ENVIRONMENT_DETAILSTEXT_H
#define TESSARLINK_GUI_ENVIRONMENT_DETAILSTEXT_H

#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>

// The details dialogs are filled once and keep a fixed size: an edit grows to show its whole
// text, up to maxWidth; a longer text scrolls inside the edit.
inline void WidenToText(QLineEdit& edit, int maxWidth) {
    // Frame, inner margins and the cursor of a line edit in the common styles.
    constexpr int kChrome = 14;
    const int wanted = edit.fontMetrics().horizontalAdvance(edit.text()) + kChrome;
    edit.setMinimumWidth(std::clamp(wanted, edit.minimumWidth(), std::max(maxWidth, edit.minimumWidth())));
}

#endif
