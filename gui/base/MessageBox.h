#ifndef TESSARLINK_GUI_BASE_MESSAGEBOX_H
#define TESSARLINK_GUI_BASE_MESSAGEBOX_H

#include <QString>

#include <functional>

class QDialog;

// Button sets and icons of the program's message boxes.
enum class MbButtons { Ok, RetryCancel, YesNo, OkCancel };
enum class MbIcon { None, Information, Warning, Error, Question };
enum class MbResult { Ok, Cancel, Retry, Yes, No };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MbButtons buttons;
    MbIcon icon;
};

// Every message box of the program goes through here. GUI thread only; use
// PostMessageBox from other threads.
MbResult MessageBox(const QString& text, const QString& caption, MbButtons buttons = MbButtons::Ok,
                    MbIcon icon = MbIcon::None);

// Shows the box later in the GUI thread; safe from any thread and never blocks.
void PostMessageBox(const QString& text, const QString& caption, MbButtons buttons = MbButtons::Ok,
                    MbIcon icon = MbIcon::None);

// Tests answer boxes instead of showing them. An empty function restores the real boxes.
using MessageBoxAnswerer = std::function<MbResult(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Every modal dialog runs through here (QDialog::exec). Tests answer it instead: the
// answerer may fill the dialog's controls and returns the dialog's result code.
int ExecModal(QDialog& dialog);
using ModalAnswerer = std::function<int(QDialog&)>;
void SetModalAnswerer(ModalAnswerer answerer);

#endif
