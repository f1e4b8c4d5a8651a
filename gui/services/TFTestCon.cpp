#include "gui/services/TFTestCon.h"

#include "ui_TFTestCon.h"

#include "core/common/Trace.h"
#include "gui/base/ErrorText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TPlugServices.h"

#include <QKeyEvent>
#include <QStyle>

#include <chrono>

TFTestCon::TFTestCon(TAdapterSession& session, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFTestCon>()), session_(session), test_(session.Frames()) {
    ui_->setupUi(this);
    setWindowTitle(Str(9100));
    ui_->Label1->setText(Str(9101));
    ui_->BTest->setText(Str(9102));
    ui_->BCancel->setText(Str(1501));
    ui_->BCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    connect(ui_->BTest, &QPushButton::clicked, this, &TFTestCon::BTestClick);
    connect(ui_->BCancel, &QPushButton::clicked, this, &TFTestCon::BCancelClick);
    rfcommDelay_.setSingleShot(true);
    connect(&rfcommDelay_, &QTimer::timeout, this, &TFTestCon::RfcommDelayOver);
    session_.AddReceiver(*this);
}

TFTestCon::~TFTestCon() {
    session_.RemoveReceiver(*this);
    // A connection that still stands for its delay is not left open.
    test_.ClearTarget();
}

void TFTestCon::SetTarget(const ConnectionTarget& target) {
    test_.SetTarget(target);
}

void TFTestCon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui_->BTest->setEnabled(true);
}

void TFTestCon::keyPressEvent(QKeyEvent* event) {
    // Escape is Abbrechen also when no test is pending: the disconnection goes out the same.
    if (event->matches(QKeySequence::Cancel)) {
        BCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFTestCon::BTestClick() {
    if (!test_.HasTarget())
        return;
    ui_->BTest->setEnabled(false);
    connecting_ = true;
    if (services_)
        services_->OnTestConnected(test_.Target().address);
    test_.Start();
}

void TFTestCon::BCancelClick() {
    // Also while the connect is pending: a connection that stood up after the dialog went would
    // stay open with nobody to close it. The adapter gets the PIN answer it waits for first. A
    // connection that stands for its delay is closed by the same disconnect, and the test has
    // not succeeded: the user gave up.
    rfcommDelay_.stop();
    RefusePinDialogs();
    if (test_.HasTarget())
        test_.Cancel();
    connecting_ = false;
    done(QDialog::Rejected);
}

void TFTestCon::OnAdapterEvent(const std::uint8_t* frame, std::size_t size) {
    // The discovery dialog has the events while it is shown.
    if (!isVisible() || !test_.HasTarget() || (discovery_ && discovery_->isVisible()))
        return;
    const TTestOutcome outcome = test_.OnAdapterEvent(frame, size);
    // Only the answer to the one connect request counts; a repeated confirmation (its channel
    // is closed all the same) or a stray failure shows nothing.
    if (!connecting_ && outcome.event != TTestEvent::Disconnected)
        return;
    switch (outcome.event) {
    case TTestEvent::L2capConnected:
        connecting_ = false;
        Succeeded();
        break;
    case TTestEvent::RfcommConnected:
        connecting_ = false;
        // The connection stands for the target's delay; frames and clicks go on meanwhile.
        if (const std::uint32_t delay = test_.HoldRfcomm()) {
            rfcommDelay_.start(std::chrono::milliseconds(delay));
            break;
        }
        test_.CloseRfcomm();
        Succeeded();
        break;
    case TTestEvent::Failed:
        connecting_ = false;
        Trace("TFTestCon: connect failed 0x%X\n", outcome.reason);
        RefusePinDialogs();
        ErrorText(outcome.reason);
        ui_->BTest->setEnabled(true);
        TestEnded();
        break;
    case TTestEvent::Disconnected:
        // A connection standing for its delay is still closed when the delay is over: the
        // disconnection need not be its own.
        TestEnded();
        break;
    case TTestEvent::None:
        break;
    }
}

void TFTestCon::RfcommDelayOver() {
    if (!test_.RfcommStands())
        return;
    test_.CloseRfcomm();
    Succeeded();
}

void TFTestCon::Succeeded() {
    RefusePinDialogs();
    MessageBox(Str(9000), Str(9001), MbButtons::Ok, MbIcon::Information);
    if (isVisible())
        done(QDialog::Accepted);
}

void TFTestCon::TestEnded() {
    if (services_)
        services_->OnTestEnded();
}

void TFTestCon::RefusePinDialogs() {
    if (test_.HasTarget() && pinRequests_)
        pinRequests_->RefuseFor(test_.Target().address);
}

void TFTestCon::done(int result) {
    // A connection standing for its delay is closed with the target, without the success box.
    rfcommDelay_.stop();
    RefusePinDialogs();
    // The close box while a connect is pending takes it back as Cancel does.
    if (connecting_ && test_.HasTarget())
        test_.Cancel();
    connecting_ = false;
    TestEnded();
    test_.ClearTarget();
    QDialog::done(result);
}
