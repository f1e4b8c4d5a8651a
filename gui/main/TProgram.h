#ifndef TESSARLINK_GUI_MAIN_TPROGRAM_H
#define TESSARLINK_GUI_MAIN_TPROGRAM_H

#include "core/session/TAdapterSession.h"
#include "gui/base/FocusWindows.h"
#include "gui/config/TConfigSync.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"

// The whole program: the session with the adapter, the main window and the dialogs that live as
// long as it does, wired together. The main window owns the service installation, the
// environment page, the PIN dialogs and the placements of the other windows; the program hands
// its dialogs to those that use them. The program's main makes one and runs the event loop;
// tests that need the program as a user meets it make one too. The session, and the
// configuration's sync object made after it, outlive every window.
class TProgram {
public:
    TProgram();
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    TAdapterSession& Session() { return session_; }
    TConfigSync& ConfigSync() { return sync_; }
    TForm1& MainWindow() { return form_; }
    TFSDP& ServiceDiscovery() { return sdp_; }
    TFSDP2& AdapterServiceSearch() { return sdp2_; }
    TFRS232Settings& RS232Settings() { return rs232Settings_; }
    TFATSettings& ATSettings() { return atSettings_; }
    TFTestCon& ConnectionTest() { return testCon_; }

private:
    // A discovery dialog shown and closed for every service query leaves nothing behind.
    TFocusConnectionsTidy focusTidy_;
    TAdapterSession session_;
    TConfigSync sync_{session_};
    TForm1 form_;
    // The dialogs belong to the main window, which shows them when asked.
    TFSDP sdp_;
    TFRS232Settings rs232Settings_;
    TFATSettings atSettings_;
    TFTestCon testCon_;
    TFSDP2 sdp2_;
};

#endif
