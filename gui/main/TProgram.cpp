#include "gui/main/TProgram.h"

#include "gui/environment/TEnvironment.h"
#include "gui/main/ProgramSettings.h"

TProgram::TProgram()
    : form_(sync_), sdp_(session_, &form_), rs232Settings_(sync_, &form_), atSettings_(sync_, &form_),
      testCon_(session_, &form_), sdp2_(session_, &form_) {
    RegisterPlacedWindow(TPlacedWindow::SDP, &sdp_);
    RegisterPlacedWindow(TPlacedWindow::SDP2, &sdp2_);
    RegisterPlacedWindow(TPlacedWindow::TestCon, &testCon_);
    // The adapter's service-search mode picks one of the two.
    Environment()->SetServiceQueries(&sdp_, &sdp2_);
}

TProgram::~TProgram() {
    // The dialogs go before the main window, which must not look for them any more.
    RegisterPlacedWindow(TPlacedWindow::SDP, nullptr);
    RegisterPlacedWindow(TPlacedWindow::SDP2, nullptr);
    RegisterPlacedWindow(TPlacedWindow::TestCon, nullptr);
    if (TEnvironment* environment = Environment())
        environment->SetServiceQueries(nullptr, nullptr);
}
