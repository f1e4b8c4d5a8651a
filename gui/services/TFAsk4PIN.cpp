#include "gui/services/TFAsk4PIN.h"

#include "ui_TFAsk4PIN.h"

#include "core/common/Trace.h"
#include "core/config/ParameterTable.h"
#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Icons.h"
#include "gui/base/LocalText.h"
#include "gui/base/Strings.h"
#include "gui/config/TAdapterTextValidator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

TFAsk4PIN::TFAsk4PIN(QWidget* owner, TFrameWriter& frames, const std::string& name, const BD_ADDR& address)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint), ui_(std::make_unique<Ui::TFAsk4PIN>()),
      frames_(frames), address_(address) {
    ui_->setupUi(this);
    setWindowTitle(Str(15100));
    setWindowIcon(DrawnIcon(QStringLiteral("pin-key")));
    ui_->LNIL->setText(Str(15101));
    ui_->Label2->setText(Str(15102));
    ui_->Label1->setText(Str(15103));
    ui_->BOK->setText(Str(1500));
    ui_->BCancel->setText(Str(1501));
    // Every character of the PIN shows as "*".
    ui_->EPIN->setStyleSheet("lineedit-password-character: 42");
    // The reply's field holds 16 bytes of UTF-8: a PIN that would not fit is not typed, rather
    // than cut on its way out.
    ui_->EPIN->setValidator(new TAdapterTextValidator(kPinMaxBytes, ui_->EPIN));

    if (name.empty()) {
        ui_->LNIL->setVisible(true);
        ui_->EName->setText(QString::fromLatin1(BdAddrToText(address).c_str()));
    } else {
        ui_->LNIL->setVisible(false);
        ui_->EName->setText(FromLocal(name));
        // A name longer than the field shows its start, not its end.
        ui_->EName->setCursorPosition(0);
    }

    connect(ui_->BOK, &QPushButton::clicked, this, &TFAsk4PIN::BOKClick);
    connect(ui_->BCancel, &QPushButton::clicked, this, &TFAsk4PIN::BCancelClick);
}

TFAsk4PIN::~TFAsk4PIN() {
    if (!replied_) {
        replied_ = true;
        frames_.PinReply(false, address_, nullptr);
    }
}

void TFAsk4PIN::Refuse() {
    Finish(false);
}

void TFAsk4PIN::BOKClick() {
    Finish(true);
}

void TFAsk4PIN::BCancelClick() {
    Finish(false);
}

void TFAsk4PIN::Finish(bool given) {
    if (replied_)
        return;
    replied_ = true;
    if (given) {
        // The PIN goes out in UTF-8, as the settings page sends the adapter's own.
        std::string local = ToLocal(ui_->EPIN->text());
        std::vector<std::uint8_t> bytes = PinForAdapter(local);
        std::string pin(bytes.begin(), bytes.end());
        frames_.PinReply(true, address_, pin.c_str());
        std::fill(local.begin(), local.end(), '\0');
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        std::fill(pin.begin(), pin.end(), '\0');
    } else {
        frames_.PinReply(false, address_, nullptr);
    }
    Trace(given ? "TFAsk4PIN: PIN given\n" : "TFAsk4PIN: PIN refused\n");
    ui_->EPIN->clear();
    hide();
    // Freed once the handler that got here has returned.
    deleteLater();
}

bool TFAsk4PIN::event(QEvent* event) {
    // A modal window opened after this dialog (a message box, another dialog) would leave it
    // above everything and deaf to the mouse and the keys.
    if (event->type() == QEvent::WindowBlocked)
        QMetaObject::invokeMethod(this, &TFAsk4PIN::FollowModalWindow, Qt::QueuedConnection);
    return QDialog::event(event);
}

void TFAsk4PIN::FollowModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (replied_ || !modal || modal == this || !windowHandle() || !modal->windowHandle())
        return;
    windowHandle()->setTransientParent(modal->windowHandle());
}

void TFAsk4PIN::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    raise();
    ui_->EPIN->setFocus();
    QApplication::beep();
}

void TFAsk4PIN::closeEvent(QCloseEvent* event) {
    Finish(false);
    event->accept();
}

void TFAsk4PIN::reject() {
    Finish(false);
}

void TPinRequests::OnPinRequest(const std::uint8_t* payload, std::size_t length) {
    if (!payload || length < 6)
        return;
    const BD_ADDR address = BdAddrFromBytes(payload);
    auto* dialog = new TFAsk4PIN(owner_, frames_, devices_.DeviceNameText(address), address);
    dialogs_.push_back(dialog);
    // A modal dialog that waits for this connection (the connection test) must not block the
    // question: the PIN dialog belongs to it as long as it is open.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        dialog->winId();
        if (dialog->windowHandle() && modal->windowHandle())
            dialog->windowHandle()->setTransientParent(modal->windowHandle());
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dialog->adjustSize();
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

std::vector<TFAsk4PIN*> TPinRequests::OpenDialogs() {
    // Those answered or gone leave the list.
    dialogs_.erase(
        std::remove_if(dialogs_.begin(), dialogs_.end(),
                       [](const QPointer<TFAsk4PIN>& dialog) { return !dialog || dialog->Replied(); }),
        dialogs_.end());
    return std::vector<TFAsk4PIN*>(dialogs_.begin(), dialogs_.end());
}

void TPinRequests::RefuseAll() {
    for (TFAsk4PIN* dialog : OpenDialogs())
        dialog->Refuse();
}

void TPinRequests::RefuseFor(const BD_ADDR& address) {
    for (TFAsk4PIN* dialog : OpenDialogs())
        if (CompareBdAddr(&dialog->Address(), &address) == 0)
            dialog->Refuse();
}
