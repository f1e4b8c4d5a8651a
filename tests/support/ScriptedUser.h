#ifndef TESSARLINK_TESTS_SUPPORT_SCRIPTEDUSER_H
#define TESSARLINK_TESTS_SUPPORT_SCRIPTEDUSER_H

#include "gui/base/FileDialog.h"
#include "gui/base/MessageBox.h"

#include <QDialog>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

// Answers the program's message boxes and modal dialogs in place of a user, and keeps what
// was asked. While it lives no box or dialog blocks a test.
//
// A box takes the next scripted answer; without one it is dismissed (OK, Cancel or No: the
// set's last button). A dialog takes the next scripted answer, else onDialog's, else it is
// cancelled. A file dialog takes the next scripted file; without one it is cancelled.
class TScriptedUser {
public:
    TScriptedUser() {
        SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            if (onBox)
                onBox(request);
            if (boxAnswers.empty())
                return Dismissed(request.buttons);
            auto answer = std::move(boxAnswers.front());
            boxAnswers.pop_front();
            return answer(request);
        });
        SetModalAnswerer([this](QDialog& dialog) {
            dialogs.push_back(dialog.objectName());
            if (!dialogAnswers.empty()) {
                auto answer = std::move(dialogAnswers.front());
                dialogAnswers.pop_front();
                return answer(dialog);
            }
            return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
        });
        SetFileDialogAnswerer([this](const FileDialogRequest& request) {
            fileDialogs.push_back(request);
            if (fileAnswers.empty())
                return QString();
            QString file = fileAnswers.front();
            fileAnswers.pop_front();
            return file;
        });
    }
    ~TScriptedUser() {
        SetMessageBoxAnswerer({});
        SetModalAnswerer({});
        SetFileDialogAnswerer({});
    }
    TScriptedUser(const TScriptedUser&) = delete;
    TScriptedUser& operator=(const TScriptedUser&) = delete;

    // Every box shown and the object name of every dialog run, in order.
    std::vector<MessageBoxRequest> boxes;
    std::vector<QString> dialogs;

    std::deque<std::function<MbResult(const MessageBoxRequest&)>> boxAnswers;
    std::deque<std::function<int(QDialog&)>> dialogAnswers;
    // Every file dialog asked for, and the files chosen in them, in order.
    std::vector<FileDialogRequest> fileDialogs;
    std::deque<QString> fileAnswers;
    // Sees every box as it is shown (before its answer).
    std::function<void(const MessageBoxRequest&)> onBox;
    // Answers every dialog that has no scripted answer.
    std::function<int(QDialog&)> onDialog;

private:
    static MbResult Dismissed(MbButtons buttons) {
        switch (buttons) {
        case MbButtons::RetryCancel:
        case MbButtons::OkCancel:
            return MbResult::Cancel;
        case MbButtons::YesNo:
            return MbResult::No;
        case MbButtons::Ok:
            break;
        }
        return MbResult::Ok;
    }
};

#endif
