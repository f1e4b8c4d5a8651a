// The program's command line as a terminal user meets it: --help and --version answer and end
// without a display and without taking the word for a port.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kTimeout = 20000;

// No display anywhere, and the one platform that needs it: a program that makes its window
// cannot start like this.
QProcessEnvironment WithoutDisplay(const QTemporaryDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.remove("TESSARLINK_TRACE");
    return environment;
}

} // namespace

class ProgramArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    void informationOptionsAnswerWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // a regular expression for the whole output
        QTest::newRow("--help") << QStringList{"--help"}
                                << "^Usage: tessarlink-config \\[PORT\\]\\n[\\s\\S]*--version";
        QTest::newRow("-h") << QStringList{"-h"} << "^Usage: tessarlink-config ";
        QTest::newRow("--version") << QStringList{"--version"} << "^tessarlink-config \\d+\\.\\d+\\.\\d+\\n$";
        QTest::newRow("behind a port") << QStringList{"COM7", "--version"} << "^tessarlink-config \\d+\\.";
    }
    void informationOptionsAnswerWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcess program;
        program.setProcessEnvironment(WithoutDisplay(home));
        program.start(TESSARLINK_CONFIG_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(kTimeout));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(err));
        QVERIFY2(QRegularExpression(expected).match(out).hasMatch(), qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Nothing was searched or saved.
        QVERIFY(!QFileInfo::exists(home.filePath("config")));
    }
};

QTEST_MAIN(ProgramArgumentsTest)
#include "ProgramArgumentsTest.moc"
