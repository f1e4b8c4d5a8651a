#ifndef TESSARLINK_GUI_SERVICES_TMASTERMODEWINDOW_H
#define TESSARLINK_GUI_SERVICES_TMASTERMODEWINDOW_H

#include "core/bt/BdAddr.h"

#include <QString>

#include <cstdint>

// The main window's master-mode controls as the service installation sees them. The main
// window implements it; the installation never sees the window's widgets.
class TMasterModeWindow {
public:
    // CBEnableMasterMode.
    virtual bool MasterModeEnabled() const = 0;
    virtual void EnableMasterMode() = 0;
    // ENameOfSlave: the target's name, or its address in parentheses.
    virtual QString TargetNameText() const = 0;
    virtual void ShowTargetName(const QString& text) = 0;
    // The settings page with its help text.
    virtual void ShowSettingsPage() = 0;
    // Something to apply: BApply and BReadBack enabled.
    virtual void ParaChanged() = 0;
    // The connection test to a service, modal.
    virtual void TestConnection(const BD_ADDR& address, std::uint16_t psm, std::uint8_t scn) = 0;
    virtual bool IsVisible() const = 0;

protected:
    ~TMasterModeWindow() = default;
};

#endif
