#ifndef TESSARLINK_TESTS_SUPPORT_QUIETMAINWINDOW_H
#define TESSARLINK_TESTS_SUPPORT_QUIETMAINWINDOW_H

#include "gui/main/TForm1.h"
#include "tests/support/SessionForm.h"
#include "tests/support/WindowControls.h"

#include <QTimer>

#include <memory>

// The main window with its texts and its environment page, shown, without the start-up routine
// and without automatic service queries: the page's tests drive it with frames of their own.
inline TSessionForm QuietMainWindow() {
    TSessionForm form;
    form->GPTimer()->stop();
    form->SetMainWindowTexts();
    form->show();
    Controls(*form).CBAutoSDP->setChecked(false);
    return form;
}

#endif
