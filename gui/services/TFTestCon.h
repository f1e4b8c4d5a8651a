#ifndef TESSARLINK_GUI_SERVICES_TFTESTCON_H
#define TESSARLINK_GUI_SERVICES_TFTESTCON_H

#include "core/devices/ConnectionTest.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"

#include <QDialog>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Ui {
class TFTestCon;
}
class TPinRequests;
class TPlugServices;

// The modal "Teste Verbindung" dialog: opens one connection to a remote service through the
// adapter (TConnectionTest), says whether it stood, and closes it again at once. A failure
// shows its reason and leaves the dialog open for another try; there is no time-out, the user
// cancels. An RFCOMM connection stands for the target's delay before it is closed; cancelling
// or closing the dialog meanwhile closes it at once, without the success box. Created once and
// reused; it takes the adapter's connection events as a frame receiver while it is shown and
// the discovery dialog is not. GUI thread only.
class TFTestCon : public QDialog, public TDispatchHandlers {
    Q_OBJECT

public:
    explicit TFTestCon(TAdapterSession& session, QWidget* parent = nullptr);
    ~TFTestCon() override;

    // Set by whoever wires the windows together: the discovery dialog, which has the connection
    // events while it is shown; the service installation, told when a test connects and ends;
    // and the PIN dialogs, of which those of the test's connection close with the test. Each
    // outlives this dialog.
    void SetDiscoveryDialog(const QWidget* dialog) { discovery_ = dialog; }
    void SetServiceInstallation(TPlugServices* services) { services_ = services; }
    void SetPinRequests(TPinRequests* requests) { pinRequests_ = requests; }

    // The target of the next showing; the caller then shows the dialog modally.
    void SetTarget(const ConnectionTarget& target);
    const TConnectionTest& Test() const { return test_; }
    // Between the click on BTest and the answer to its connect request.
    bool Connecting() const { return connecting_; }
    // Runs while an RFCOMM connection stands for the target's delay.
    const QTimer& RfcommDelay() const { return rfcommDelay_; }

    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override;

    void BTestClick();
    void BCancelClick();
    // Every way the dialog closes ends here.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Succeeded();
    // The target's delay is over: the connection is closed and the test has succeeded.
    void RfcommDelayOver();
    void TestEnded();
    // The PIN dialog of this test's connection is of no use once the test is over, and it would
    // stand above the next box, blocked by it.
    void RefusePinDialogs();

    std::unique_ptr<Ui::TFTestCon> ui_;
    TAdapterSession& session_;
    TConnectionTest test_;
    const QWidget* discovery_ = nullptr;
    TPlugServices* services_ = nullptr;
    TPinRequests* pinRequests_ = nullptr;
    bool connecting_ = false;
    QTimer rfcommDelay_;
};

#endif
