// The windows as a window manager sees them, on a virtual X server with openbox: the program,
// a process of its own, comes back where it was left, run after run, and a first run puts the
// whole window on the screen; the dialogs offer only the buttons that fit them. The offscreen
// platform has no frames and no buttons, so it cannot show a window that creeps by its title bar.
#include "tests/support/E2eSupport.h"

#include "core/bt/ServiceRecord.h"
#include "core/devices/DeviceList.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/TFDevDetails.h"
#include "gui/environment/TFServiceDetails.h"
#include "gui/main/ProgramSettings.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"
#include "gui/startup/TFAskHigherCOM.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/SessionForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr int kTimeout = 20000;

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The frame's top-left corner of the top-level window with this id, as the X server holds it:
// the client area's place less the frame the window manager reports. None until both are known.
std::optional<QPoint> FramePosition(const QString& windowId) {
    const QString info = Run("xwininfo", {"-id", windowId});
    const QRegularExpressionMatch x = QRegularExpression(R"(Absolute upper-left X:\s+(-?\d+))").match(info);
    const QRegularExpressionMatch y = QRegularExpression(R"(Absolute upper-left Y:\s+(-?\d+))").match(info);
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QRegularExpressionMatch extents = QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")
                                                .match(Run("xprop", {"-id", windowId, "_NET_FRAME_EXTENTS"}));
    if (!x.hasMatch() || !y.hasMatch() || !extents.hasMatch())
        return std::nullopt;
    return QPoint(x.captured(1).toInt() - extents.captured(1).toInt(),
                  y.captured(1).toInt() - extents.captured(3).toInt());
}

// The id of the mapped top-level window with this caption, or empty.
QString WindowNamed(const QString& caption) {
    const QString tree = Run("xwininfo", {"-root", "-tree"});
    for (const QString& line : tree.split('\n')) {
        const QString quoted = '"' + caption + '"';
        if (line.contains(quoted))
            return line.trimmed().section(' ', 0, 0);
    }
    return {};
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs an X server (the test runs under xvfb-run)");
        if (QStandardPaths::findExecutable("openbox").isEmpty())
            QSKIP("needs the openbox window manager");
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start("openbox", {});
        QVERIFY(windowManager_.waitForStarted(kTimeout));
        // The manager has taken the screen once it names itself on the root window.
        QTRY_VERIFY_WITH_TIMEOUT(Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"),
                                 kTimeout);
        SetApplicationNames();
    }

    void cleanupTestCase() {
        if (windowManager_.state() != QProcess::NotRunning) {
            windowManager_.terminate();
            windowManager_.waitForFinished(5000);
        }
    }

    // Run, exit, run again: the main window stands where it stood, and that is what is kept.
    void mainWindowStaysWhereItWasLeft_data() {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("a place of its own") << "130"
                                            << "199" << QPoint(199, 130);
        QTest::newRow("first run") << ""
                                   << "" << QPoint(0, 0);
    }
    void mainWindowStaysWhereItWasLeft() {
        QFETCH(QString, top);
        QFETCH(QString, left);
        QFETCH(QPoint, place);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settingsFile = home.filePath("config/Tavrix/Kalvora.conf");
        if (!top.isEmpty()) {
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue("MainWin/WinTop", top);
            settings.setValue("MainWin/WinLeft", left);
        }
        for (int run = 1; run <= 3; ++run) {
            TSimAdapter sim;
            QVERIFY(sim.Start());
            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("HOME", home.path());
            environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
            environment.remove("TESSARLINK_TRACE");
            program.setProcessEnvironment(environment);
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(TESSARLINK_CONFIG_PROGRAM, {QString::fromStdString(sim.PortName())});
            QVERIFY(program.waitForStarted(kTimeout));
            // Connected: the settings have been read and the window placed.
            QVERIFY(sim.WaitForFrame(TL_HCI_COMMAND, std::chrono::milliseconds(kTimeout), 3));
            QString window;
            QTRY_VERIFY_WITH_TIMEOUT(!(window = WindowNamed(Str(512))).isEmpty(), kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(FramePosition(window).value_or(QPoint(-9999, -9999)), place, 5000);

            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            QVERIFY(program.waitForFinished(kTimeout));
            QSettings settings(settingsFile, QSettings::IniFormat);
            QCOMPARE(
                QPoint(settings.value("MainWin/WinLeft").toInt(), settings.value("MainWin/WinTop").toInt()),
                place);
            qInfo("run %d: frame at %d/%d", run, place.y(), place.x());
        }
    }

    // The test dialog, moved and closed three times with the settings saved and read again in
    // between, opens where it was left, and a place off every screen brings it onto the screen.
    void testDialogStaysWhereItWasLeft_data() {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a place of its own") << "130"
                                            << "199" << true;
        QTest::newRow("off every screen") << "-300"
                                          << "5000" << false;
    }
    void testDialogStaysWhereItWasLeft() {
        QFETCH(QString, top);
        QFETCH(QString, left);
        QFETCH(bool, kept);
        TSettingsSandbox sandbox;
        QVERIFY(sandbox.Valid());
        {
            QSettings settings("Tavrix", "Kalvora");
            settings.setValue("TestCon/WinTop", top);
            settings.setValue("TestCon/WinLeft", left);
        }
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Where the dialog must open: as stored, then where it was moved to in the run before.
        std::optional<QPoint> expected;
        if (kept)
            expected = QPoint(left.toInt(), top.toInt());
        for (int run = 1; run <= 3; ++run) {
            TSessionForm form;
            form->GPTimer()->stop();
            form->SetMainWindowTexts();
            auto* dialog = new TFTestCon(form.Session(), form.get());
            form->PlacedWindows().Register(TPlacedWindow::TestCon, dialog);
            form->show();
            form->LoadProgramSettings();
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QString id = QString::number(dialog->winId());
            QTRY_VERIFY_WITH_TIMEOUT(FramePosition(id).has_value(), 5000);
            const QPoint frame = *FramePosition(id);
            if (expected)
                QCOMPARE(frame, *expected);
            else
                QVERIFY2(screen.contains(QRect(frame, dialog->frameGeometry().size())),
                         qPrintable(QString("%1/%2").arg(frame.y()).arg(frame.x())));
            QTRY_COMPARE_WITH_TIMEOUT(dialog->pos(), frame, 5000);

            // Moved elsewhere through the window manager (towards the middle: a window manager
            // may pull a window that does not fit back onto the screen), then the program ends.
            const QPoint moved = frame + QPoint(frame.x() > screen.center().x() ? -40 : 40,
                                                frame.y() > screen.center().y() ? -30 : 30);
            dialog->windowHandle()->setFramePosition(moved);
            QTRY_COMPARE_WITH_TIMEOUT(FramePosition(id).value_or(QPoint()), moved, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(dialog->pos(), moved, 5000);
            expected = moved;
            dialog->close();
            SaveProgramSettings(form->PlacedWindows(), form->ProgramSettings());
            form->PlacedWindows().Register(TPlacedWindow::TestCon, nullptr);
        }
    }

    // Each status panel's text stands in a box of its own, as the screen shows it: the only
    // line there must not be the window manager's handle below the window.
    void statusPanelsAreFramed() {
        TSettingsSandbox sandbox;
        QVERIFY(sandbox.Valid());
        TSessionForm form;
        form->GPTimer()->stop();
        form->SetMainWindowTexts();
        form->SetStatusText(0, Str(10002));
        form->SetStatusText(1, "COM1");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QColor background = form->palette().color(QPalette::Window);
        for (const char* name : {"General", "COM"}) {
            const QLabel* panel = form->findChild<QLabel*>(name);
            QVERIFY(panel);
            const QRect box(panel->mapToGlobal(QPoint(0, 0)), panel->size());
            QImage shown;
            // What is on the screen once the window has been drawn there.
            QTRY_VERIFY_WITH_TIMEOUT((shown = QGuiApplication::primaryScreen()
                                                  ->grabWindow(0, box.x(), box.y(), box.width(), box.height())
                                                  .toImage())
                                             .pixelColor(box.width() - 4, box.height() / 2) == background,
                                     5000);
            const int x = box.width() / 2;
            QVERIFY2(shown.pixelColor(x, 0) != background, name);
            QVERIFY2(shown.pixelColor(x, box.height() - 1) != background, name);
            QVERIFY2(shown.pixelColor(0, box.height() / 2) != background, name);
            QVERIFY2(shown.pixelColor(box.width() - 1, box.height() / 2) != background, name);
        }
    }

    // What the window manager lets the user do with each dialog, by its _NET_WM_ALLOWED_ACTIONS.
    void dialogsOfferOnlyWhatFits() {
        TSettingsSandbox sandbox;
        QVERIFY(sandbox.Valid());
        TSessionForm form;
        form->GPTimer()->stop();
        form->show();
        TDeviceInfo device;
        device.address = BD_ADDR{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
        device.name = "Waage";
        TService service;
        service.record = std::make_unique<ServiceRecord>();
        service.record->name = "Serial Port";
        struct Dialog {
            const char* name;
            std::unique_ptr<QDialog> dialog;
            bool resizable;
        };
        Dialog dialogs[] = {
            {"TFAsk4PIN",
             std::make_unique<TFAsk4PIN>(form.get(), form.Session().Frames(), "Waage", device.address),
             false},
            {"TFTestCon", std::make_unique<TFTestCon>(form.Session(), form.get()), false},
            {"TFATSettings", std::make_unique<TFATSettings>(form.Sync(), form.get()), false},
            {"TFRS232Settings", std::make_unique<TFRS232Settings>(form.Sync(), form.get()), false},
            {"TFDevDetails", std::make_unique<TFDevDetails>(device, form.get()), false},
            {"TFServiceDetails", std::make_unique<TFServiceDetails>(service, form.get()), false},
            {"TFAskHigherCOM", std::make_unique<TFAskHigherCOM>(form.get()), true},
            {"TFSDP", std::make_unique<TFSDP>(form.Session(), form.get()), true},
            {"TFSDP2", std::make_unique<TFSDP2>(form.Session(), form.get()), true},
        };
        for (Dialog& d : dialogs) {
            d.dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.dialog.get()));
            const QString id = QString::number(d.dialog->winId());
            QString actions;
            QTRY_VERIFY_WITH_TIMEOUT((actions = Run("xprop", {"-id", id, "_NET_WM_ALLOWED_ACTIONS"}))
                                         .contains("_NET_WM_ACTION_CLOSE"),
                                     5000);
            qInfo("%s: %s", d.name, qPrintable(actions));
            QVERIFY2(actions.contains("_NET_WM_ACTION_MOVE"), d.name);
            QCOMPARE(actions.contains("_NET_WM_ACTION_RESIZE"), d.resizable);
            QCOMPARE(actions.contains("_NET_WM_ACTION_MAXIMIZE_VERT"), d.resizable);
            QCOMPARE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"), d.resizable);
            d.dialog->hide();
        }
        // The PIN dialog as a request of the adapter opens it.
        form.Session().Dispatch(FrameBlockOf(TlBuildFrame(
            TL_EV_PIN_REQUEST, std::vector<std::uint8_t>(device.address.begin(), device.address.end()))));
        TFAsk4PIN* asked = form->PinRequests().OpenDialogs().back();
        QVERIFY(QTest::qWaitForWindowExposed(asked));
        QString pinActions;
        QTRY_VERIFY_WITH_TIMEOUT(
            (pinActions = Run("xprop", {"-id", QString::number(asked->winId()), "_NET_WM_ALLOWED_ACTIONS"}))
                .contains("_NET_WM_ACTION_CLOSE"),
            5000);
        qInfo("asked: %s", qPrintable(pinActions));
        asked->BCancelClick();

        // The program's message box.
        QString boxActions;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            const QString actions =
                Run("xprop", {"-id", QString::number(box->winId()), "_NET_WM_ALLOWED_ACTIONS"});
            if (!actions.contains("_NET_WM_ACTION_CLOSE"))
                return;
            boxActions = actions;
            box->close();
        });
        poll.start(50);
        MessageBox(Str(9000), Str(9001), MbButtons::Ok, MbIcon::Information);
        poll.stop();
        qInfo("box: %s", qPrintable(boxActions));
    }

private:
    QProcess windowManager_;
};

QTEST_MAIN(WindowManagerTest)
#include "WindowManagerTest.moc"
