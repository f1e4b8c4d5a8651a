/*
 * Runs the program's open and save dialogs, or hands each request to a test answerer when one is
 * set.
 */
#include "gui/base/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace {

FileDialogAnswerer& Answerer() {
    // Built on first use; empty until a test sets one.
    static FileDialogAnswerer answerer;
    return answerer;
}

} // namespace

QString FileDialog(QWidget* parent, const FileDialogRequest& request) {
    if (Answerer())
        return Answerer()(request);
    QFileDialog dialog(parent, request.caption, QString(), request.filter);
    const bool save = request.kind == FileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog normally yields one file; an empty list is answered with an empty string,
    // as for a cancel.
    return files.isEmpty() ? QString() : files.first();
}

void SetFileDialogAnswerer(FileDialogAnswerer answerer) {
    Answerer() = std::move(answerer);
}
