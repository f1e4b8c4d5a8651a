#ifndef TESSARLINK_TESTS_SUPPORT_QUIETMAINWINDOW_H
#define TESSARLINK_TESTS_SUPPORT_QUIETMAINWINDOW_H

#include "core/wire/TlDecode.h"
#include "gui/config/ParameterSync.h"
#include "gui/main/TForm1.h"
#include "tests/support/WindowControls.h"

#include <QTimer>

#include <memory>

// The main window with its texts and its environment page, shown, without the start-up routine
// and without automatic service queries: the page's tests drive it with frames of their own.
inline std::unique_ptr<TForm1> QuietMainWindow() {
    ResetMasterModeDetails();
    TlResetDispatchState();
    auto form = std::make_unique<TForm1>();
    form->GPTimer()->stop();
    form->SetMainWindowTexts();
    form->show();
    Controls(*form).CBAutoSDP->setChecked(false);
    return form;
}

#endif
