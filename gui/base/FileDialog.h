#ifndef TESSARLINK_GUI_BASE_FILEDIALOG_H
#define TESSARLINK_GUI_BASE_FILEDIALOG_H

#include <QString>

#include <functional>

class QWidget;

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind;
    QString caption;
    QString filter;        // "Name (*.ini)"
    QString defaultSuffix; // added to a name saved without one
};

// Every file dialog of the program goes through here. Returns the chosen file, empty when the
// user cancelled. A save dialog asks before it lets an existing file be chosen. GUI thread only.
QString FileDialog(QWidget* parent, const FileDialogRequest& request);

// Tests answer file dialogs instead of showing them: the answer is the chosen file, empty for a
// cancel. An empty function restores the real dialogs.
using FileDialogAnswerer = std::function<QString(const FileDialogRequest&)>;
void SetFileDialogAnswerer(FileDialogAnswerer answerer);

#endif
