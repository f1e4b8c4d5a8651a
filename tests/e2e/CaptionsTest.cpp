// What the window system shows as captions, read back from the X server: exactly the texts of
// the string table, with nothing of the application's name appended. The offscreen platform
// keeps titles to itself, so this runs on a real (virtual) X server.
#include "E2eSupport.h"

#include "config/TConfigReceiver.h"
#include "config/TFATSettings.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "gui/Strings.h"
#include "protocol/Identity.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {

// The window's _NET_WM_NAME as the X server holds it, the caption a window manager draws.
QString WindowManagerTitle(const QWidget& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "-notype", "_NET_WM_NAME"});
    if (!xprop.waitForFinished(5000))
        return "(xprop did not answer)";
    // _NET_WM_NAME = "Tessarlink Konfiguration"
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    const qsizetype first = line.indexOf('"');
    const qsizetype last = line.lastIndexOf('"');
    if (first < 0 || last <= first)
        return "(no title: " + line + ")";
    return line.mid(first + 1, last - first - 1).replace("\\\"", "\"");
}

} // namespace

class CaptionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (the test runs under xvfb-run)");
        SetApplicationNames(); // as the program does
    }

    void mainWindowAndMessageBoxCarryExactlyTheirTexts() {
        TSettingsSandbox sandbox;
        QVERIFY(sandbox.Valid());
        ResetApplicationTerminating();
        ResetAdapterIdentity();
        ResetFirstVersionCheck();
        // An adapter with old firmware: the program warns with a real message box.
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = 1;
        scenario.version = "1.60.3";
        TSimAdapter sim(scenario);
        QVERIFY(sim.Start());

        auto form = std::make_unique<TForm1>();
        new TFRS232Settings(form.get());
        new TFATSettings(form.get());
        form->SetCommandLine({"tessarlink-config", QString::fromStdString(sim.PortName())});
        form->show();

        QString boxTitle;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const QString title = WindowManagerTitle(*box);
            if (title.startsWith('('))
                return; // not on the server yet
            boxTitle = title;
            box->accept();
        });
        poll.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(!boxTitle.isEmpty(), 15000);
        poll.stop();
        QCOMPARE(boxTitle, Str(1353));
        QTRY_COMPARE_WITH_TIMEOUT(WindowManagerTitle(*form), Str(512), 5000);
    }
};

QTEST_MAIN(CaptionsTest)
#include "CaptionsTest.moc"
