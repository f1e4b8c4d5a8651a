// Log-out, shutdown and Ctrl+C: the program, a process of its own on the simulator's port, ends
// the orderly way on SIGTERM, SIGINT and SIGHUP: the configuration session is closed on the wire,
// the settings are saved, and the process is gone with its port.
#include "tests/support/E2eSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

constexpr int kTimeout = 20000;

} // namespace

class SignalsTest : public QObject {
    Q_OBJECT

private slots:
    void endsTheOrderlyWay_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endsTheOrderlyWay() {
        QFETCH(int, signal);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TSimAdapter sim;
        QVERIFY(sim.Start());

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.remove("TESSARLINK_TRACE");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(TESSARLINK_CONFIG_PROGRAM, {QString::fromStdString(sim.PortName())});
        QVERIFY(program.waitForStarted(kTimeout));

        // Connected, configuration read, the first search under way.
        QVERIFY(sim.WaitForFrame(TL_HCI_COMMAND, std::chrono::milliseconds(kTimeout), 3));
        QVERIFY(!sim.SessionClosed());
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(kTimeout));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(sim.SessionClosed(), kTimeout);
        const std::vector<std::uint16_t> types = FrameTypes(sim.FramesToAdapter());
        QCOMPARE(types.back(), std::uint16_t(TL_CLOSE_CONFIG_SESSION));
        QFile settings(home.filePath("config/Tavrix/Kalvora.conf"));
        QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
        QVERIFY(settings.readAll().contains("[MainWin]"));
    }
};

QTEST_MAIN(SignalsTest)
#include "SignalsTest.moc"
