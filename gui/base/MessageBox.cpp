/*
 * Shows the program's message boxes and modal dialogs, mapping its own button and icon enums to
 * Qt's and back, and lets tests replace either with an answerer. PostMessageBox queues a
 * MessageBox call to the application's thread, so other threads can report errors.
 */
#include "gui/base/MessageBox.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QMetaObject>

namespace {

MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

ModalAnswerer& DialogAnswerer() {
    static ModalAnswerer answerer;
    return answerer;
}

// MbIcon::None and any value outside the enum map to no icon.
QMessageBox::Icon ToQt(MbIcon icon) {
    switch (icon) {
    case MbIcon::Information:
        return QMessageBox::Information;
    case MbIcon::Warning:
        return QMessageBox::Warning;
    case MbIcon::Error:
        return QMessageBox::Critical;
    case MbIcon::Question:
        return QMessageBox::Question;
    case MbIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Ok, and any unknown value, fall back to a single OK button.
QMessageBox::StandardButtons ToQt(MbButtons buttons) {
    switch (buttons) {
    case MbButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case MbButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MbButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MbButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

MbResult FromQt(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return MbResult::Ok;
    case QMessageBox::Retry:
        return MbResult::Retry;
    case QMessageBox::Yes:
        return MbResult::Yes;
    case QMessageBox::No:
        return MbResult::No;
    default:
        return MbResult::Cancel; // also a box closed with Escape or the close button
    }
}

} // namespace

MbResult MessageBox(const QString& text, const QString& caption, MbButtons buttons, MbIcon icon) {
    if (Answerer())
        return Answerer()(MessageBoxRequest{text, caption, buttons, icon});
    // Modal: blocks in a nested event loop until the user answers, then maps the pressed button
    // back.
    QMessageBox box(ToQt(icon), caption, text, ToQt(buttons));
    return FromQt(box.exec());
}

void PostMessageBox(const QString& text, const QString& caption, MbButtons buttons, MbIcon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no event loop to deliver the box, so the message is dropped.
    if (!app)
        return;
    // Captures copies of the texts, so the caller's strings may go before the box shows; its
    // answer is discarded.
    QMetaObject::invokeMethod(
        app, [text, caption, buttons, icon] { MessageBox(text, caption, buttons, icon); },
        Qt::QueuedConnection);
}

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    Answerer() = std::move(answerer);
}

int ExecModal(QDialog& dialog) {
    if (DialogAnswerer())
        return DialogAnswerer()(dialog);
    return dialog.exec();
}

void SetModalAnswerer(ModalAnswerer answerer) {
    DialogAnswerer() = std::move(answerer);
}
