#ifndef TESSARLINK_GUI_CONFIG_TCONFIGRECEIVER_H
#define TESSARLINK_GUI_CONFIG_TCONFIGRECEIVER_H

#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"
#include "gui/config/TConfigSync.h"

#include <cstddef>
#include <cstdint>

// Where the adapter's configuration enters the windows: the identity (which decides how the
// configuration travels and starts the parameter read), the configuration blocks of the older
// adapters and the parameter answers of the newer. It fills the main window and the RS232 and
// AT dialogs through the configuration's sync object, unless a backup or restore captures it. The
// main window creates and registers it.
class TConfigReceiver final : public TDispatchHandlers {
public:
    explicit TConfigReceiver(TConfigSync& sync) : session_(sync.Session()), sync_(sync) {}

    void OnIdentity(const std::string& text) override;
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override;
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override;

private:
    TAdapterSession& session_;
    TConfigSync& sync_;
};

// Warns about an old firmware of the older adapter kind. The receiver runs it for the first
// identity of a program run only.
void CheckOldFirmware(const TAdapterIdentity& identity);

#endif
