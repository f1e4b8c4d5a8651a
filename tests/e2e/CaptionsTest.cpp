// What the window system shows as captions, read back from the X server: exactly the texts of
// the string table, with nothing of the application's name appended. The offscreen platform
// keeps titles to itself, so this runs on a real (virtual) X server.
#include "tests/support/E2eSupport.h"

#include "core/wire/Identity.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFTestCon.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/FrameRecorder.h"
#include "tests/support/SessionForm.h"
#include "tests/support/WindowControls.h"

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

// One property of the window as the X server holds it, as xprop prints it.
QString WindowProperty(const QWidget& window, const char* property) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), property});
    if (!xprop.waitForFinished(5000))
        return "(xprop did not answer)";
    return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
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
        // An adapter with old firmware: the program warns with a real message box.
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = 1;
        scenario.version = "1.60.3";
        TSimAdapter sim(scenario);
        QVERIFY(sim.Start());

        TSessionForm form;
        new TFRS232Settings(form.Sync(), form.get());
        new TFATSettings(form.Sync(), form.get());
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

    // The PIN dialog that a connection test brings up: its caption, above every window, and
    // the test dialog that waits under it named as the window it belongs to.
    void pinDialogAboveTheModalTest() {
        TSettingsSandbox sandbox;
        QVERIFY(sandbox.Valid());
        TSessionForm form;
        TFrameRecorder recorder(form.Session());
        form->GPTimer()->stop();
        form->SetMainWindowTexts();
        form->show();
        auto* testCon = new TFTestCon(form.Session(), form.get());
        testCon->SetPinRequests(&form->PinRequests());
        ConnectionTarget target;
        target.address = BD_ADDR{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00};
        target.psm = 3;
        target.scn = 1;
        testCon->SetTarget(target);

        QString testTitle, pinTitle, pinState, pinTransient, testWindow;
        bool pinEditFocused = false;
        QTimer::singleShot(0, testCon, [&] {
            Controls(*testCon).BTest->click();
            form.Session().Dispatch(FrameBlockOf(TlBuildFrame(
                TL_EV_PIN_REQUEST, std::vector<std::uint8_t>(target.address.begin(), target.address.end()))));
            TFAsk4PIN* pin = form->PinRequests().OpenDialogs().at(0);
            QTRY_VERIFY_WITH_TIMEOUT(!WindowManagerTitle(*pin).startsWith('('), 5000);
            testTitle = WindowManagerTitle(*testCon);
            pinTitle = WindowManagerTitle(*pin);
            pinState = WindowProperty(*pin, "_NET_WM_STATE");
            pinTransient = WindowProperty(*pin, "WM_TRANSIENT_FOR");
            testWindow = QString::number(testCon->winId(), 16);
            pinEditFocused = pin->focusWidget() == Controls(*pin).EPIN;
            Controls(*pin).BCancel->click();
            Controls(*testCon).BCancel->click();
        });
        testCon->exec();
        QCOMPARE(testTitle, QString("Teste Verbindung"));
        QCOMPARE(pinTitle, QString("Bluetooth: PIN eingeben"));
        QVERIFY2(pinState.contains("_NET_WM_STATE_ABOVE"), qPrintable(pinState));
        QVERIFY2(pinTransient.endsWith("0x" + testWindow), qPrintable(pinTransient + " / 0x" + testWindow));
        QVERIFY(pinEditFocused);
    }
};

QTEST_MAIN(CaptionsTest)
#include "CaptionsTest.moc"
