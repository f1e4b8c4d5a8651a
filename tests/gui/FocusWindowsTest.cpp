// A dialog that is shown and closed again and again, as the discovery dialog is for every service
// query, must not leave the toolkit holding more for it each time.
#include "tests/support/QuietMainWindow.h"

#include "gui/base/FocusWindows.h"

#include <QDialog>
#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

namespace {

QStringList debugLines;

void KeepDebugLine(QtMsgType, const QMessageLogContext&, const QString& text) {
    debugLines << text;
}

// How many connections the window's focus-object signal holds to the application.
int FocusConnections(QWindow* window) {
    debugLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepDebugLine);
    window->dumpObjectInfo();
    qInstallMessageHandler(previous);
    int count = 0;
    bool inSignal = false;
    for (const QString& line : debugLines) {
        if (line.contains("signal:"))
            inSignal = line.contains("focusObjectChanged");
        else if (inSignal && line.contains("QApplication"))
            ++count;
    }
    return count;
}

} // namespace

class FocusWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void closedDialogsHoldNoMoreEachTime() {
        const TFocusConnectionsTidy tidy; // as the program has it
        auto form = QuietMainWindow();
        QDialog dialog(form.get());
        for (int round = 0; round < 20; ++round) {
            dialog.show();
            QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
            dialog.done(QDialog::Rejected); // closes it while it has the focus
            QCoreApplication::processEvents();
        }
        dialog.show();
        QTRY_COMPARE(QGuiApplication::focusWindow(), dialog.windowHandle());
        QCOMPARE(FocusConnections(dialog.windowHandle()), 1);
    }
};

QTEST_MAIN(FocusWindowsTest)
#include "FocusWindowsTest.moc"
