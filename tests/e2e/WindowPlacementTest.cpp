// Window placement as a window manager sees it: the program, a process of its own on a virtual
// X server with a window manager that draws frames, comes back where it was left, run after run,
// and a first run puts the whole window on the screen. The offscreen platform has no frames, so
// it cannot show a window that creeps by its title bar; this runs under xvfb-run with openbox.
#include "E2eSupport.h"

#include "config/ProgramSettings.h"
#include "config/TForm1.h"
#include "gui/Strings.h"
#include "sdp/TFTestCon.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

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
    const QRegularExpressionMatch extents =
        QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")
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

class WindowPlacementTest : public QObject {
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
        QTRY_VERIFY_WITH_TIMEOUT(
            Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"), kTimeout);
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
            QCOMPARE(QPoint(settings.value("MainWin/WinLeft").toInt(), settings.value("MainWin/WinTop").toInt()),
                     place);
            qInfo("run %d: frame at %d/%d", run, place.y(), place.x());
        }
    }

    // The test dialog, shown and closed three times with the settings saved and read again in
    // between, opens where it was closed, and a place off every screen brings it onto the screen.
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
        std::optional<QPoint> first;
        for (int run = 1; run <= 3; ++run) {
            auto form = std::make_unique<TForm1>();
            form->GPTimer()->stop();
            form->SetMainWindowTexts();
            auto* dialog = new TFTestCon(form.get());
            RegisterPlacedWindow(TPlacedWindow::TestCon, dialog);
            form->show();
            form->LoadProgramSettings();
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QString id = QString::number(dialog->winId());
            QTRY_VERIFY_WITH_TIMEOUT(FramePosition(id).has_value(), 5000);
            const QPoint frame = *FramePosition(id);
            if (kept)
                QCOMPARE(frame, QPoint(left.toInt(), top.toInt()));
            else
                QVERIFY2(screen.contains(QRect(frame, dialog->frameGeometry().size())),
                         qPrintable(QString("%1/%2").arg(frame.y()).arg(frame.x())));
            if (first)
                QCOMPARE(frame, *first);
            first = frame;
            QTRY_COMPARE_WITH_TIMEOUT(dialog->pos(), frame, 5000);
            dialog->close();
            SaveProgramSettings(form->ProgramSettings());
            RegisterPlacedWindow(TPlacedWindow::TestCon, nullptr);
        }
    }

private:
    QProcess windowManager_;
};

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
