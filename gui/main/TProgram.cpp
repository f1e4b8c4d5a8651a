#include "gui/main/TProgram.h"

#include "gui/environment/TEnvironment.h"
#include "gui/main/ProgramSettings.h"

TProgram::TProgram()
    : form_(sync_), sdp_(session_, &form_), rs232Settings_(sync_, &form_), atSettings_(sync_, &form_),
      testCon_(session_, &form_), sdp2_(session_, &form_) {
    TPlacedWindows& placed = form_.PlacedWindows();
    placed.Register(TPlacedWindow::SDP, &sdp_);
    placed.Register(TPlacedWindow::SDP2, &sdp2_);
    placed.Register(TPlacedWindow::TestCon, &testCon_);
    // The adapter's service-search mode picks one of the two.
    form_.Environment().SetServiceQueries(&sdp_, &sdp2_);
    form_.SetDialogs(&sdp_, &testCon_);
    // The test leaves the connection events to the discovery dialog while that is shown, tells
    // the service installation about its connection and closes that connection's PIN dialogs.
    testCon_.SetDiscoveryDialog(&sdp_);
    testCon_.SetServiceInstallation(&form_.PlugServices());
    testCon_.SetPinRequests(&form_.PinRequests());
}

TProgram::~TProgram() {
    // The dialogs go before the main window, which must not look for them any more.
    TPlacedWindows& placed = form_.PlacedWindows();
    placed.Register(TPlacedWindow::SDP, nullptr);
    placed.Register(TPlacedWindow::SDP2, nullptr);
    placed.Register(TPlacedWindow::TestCon, nullptr);
    form_.SetDialogs(nullptr, nullptr);
    form_.Environment().SetServiceQueries(nullptr, nullptr);
}
