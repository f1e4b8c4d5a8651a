/*
 * Keeps a process-wide ending flag that link code can poll, and wires the link hooks to the GUI:
 * errors become posted message boxes, and message processing runs the Qt event loop once.
 */
#include "gui/Application.h"

#include "gui/MessageBox.h"
#include "link/LinkHooks.h"

#include <QCoreApplication>

#include <atomic>

namespace {
std::atomic<bool> terminating{false};
}

bool ApplicationTerminating() {
    return terminating.load();
}

void TerminateApplication() {
    // Set first, so pollers see the end even when there is no application to quit.
    terminating = true;
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}

void ResetApplicationTerminating() {
    terminating = false;
}

void InstallGuiLinkHooks() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { terminating = true; });

    TLinkHooks& hooks = LinkHooks();
    // Port errors can come from the reader thread: the box is always posted.
    hooks.showError = [](const std::string& text, const std::string& caption) {
        PostMessageBox(QString::fromStdString(text), QString::fromStdString(caption));
    };
    hooks.processMessages = [] { QCoreApplication::processEvents(); };
}
