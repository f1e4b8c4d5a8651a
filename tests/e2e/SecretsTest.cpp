// PINs are secrets: after a whole run with tracing on, in which the user types a PIN into the
// settings page, applies it, and answers a device's PIN request, neither PIN is found in the trace
// file, the program's settings or the simulator's log, in any form the bytes could take there.
#include "tests/support/E2eProgram.h"

#include "core/common/Trace.h"
#include "gui/services/TFAsk4PIN.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kTimeout = 20000;

// The forms a PIN could take in a text file: as typed, and its bytes as hexadecimal with and
// without blanks (the logs print payloads that way).
QStringList Forms(const QByteArray& pin) {
    QString spaced;
    for (const char c : pin)
        spaced += QString::asprintf(spaced.isEmpty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
    return {QString::fromLatin1(pin), spaced, QString::fromLatin1(pin.toHex()),
            QString::fromLatin1(pin.toHex().toUpper())};
}

// Every file under path (or the file path itself) that holds one of the forms, with the form.
QStringList Findings(const QString& path, const QStringList& forms) {
    QStringList files;
    if (QFileInfo(path).isFile())
        files << path;
    else
        for (QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
    QStringList found;
    for (const QString& file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = in.readAll();
        for (const QString& form : forms)
            if (content.contains(form.toLatin1()))
                found << file + ": " + form;
    }
    return found;
}

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT

private slots:
    void noPinInTracesSettingsOrLogs() {
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        const QString traceFile = logs.filePath("trace.log");
        const QString simLog = logs.filePath("sim.log");
        qputenv("TESSARLINK_TRACE", traceFile.toLocal8Bit());
        TraceReopen();

        const QByteArray settingsPin = "86420";
        const QByteArray devicePin = "97531";
        TSimScenario scenario = TSimScenario::Default();
        scenario.devices[2].pin = devicePin.toStdString();
        scenario.logFile = simLog.toStdString();
        QString settingsPath;
        {
            TE2eProgram p(scenario);
            settingsPath = p.sandbox.Path();
            QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);

            // The adapter's own PIN, typed and applied, then read back.
            Controls(*p.form).EPIN->setText(QString::fromLatin1(settingsPin));
            Controls(*p.form).BApply->click();
            QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
            Controls(*p.form).EPIN->setText("0");
            Controls(*p.form).BReadBack->click();
            QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
            QCOMPARE(Controls(*p.form).EPIN->text(), QString::fromLatin1(settingsPin));

            // A device's PIN, typed into its dialog during a connection test.
            p.OnTestDialog([&] {
                Controls(*p.testCon).BTest->click();
                QTRY_VERIFY_WITH_TIMEOUT(!p.form->PinRequests().OpenDialogs().empty(), kTimeout);
                QTest::keyClicks(Controls(*p.form->PinRequests().OpenDialogs().front()).EPIN,
                                 QString::fromLatin1(devicePin));
                Controls(*p.form->PinRequests().OpenDialogs().front()).BOK->click();
            });
            p.form->TestConnection(scenario.devices[2].address, 3, 1);
            QCOMPARE(p.user.boxes.size(), std::size_t(1));
            QCOMPARE(p.user.boxes[0].caption, QString("Test erfolgreich"));

            // The program ends the orderly way: settings saved, session closed.
            p.form->close();
            p.End();
            if (!QTest::qWaitFor([&] { return p.sim.SessionClosed(); }, kTimeout)) {
                // Seen once on a machine under heavy load: the program's own account of its end.
                QFile trace(traceFile);
                if (trace.open(QIODevice::ReadOnly))
                    qWarning("The session stayed open; the trace ends with:\n%s",
                             trace.readAll().right(3000).constData());
            }
            QVERIFY(p.sim.SessionClosed());
            // The run really left something behind to search.
            QVERIFY(!Findings(settingsPath, {"MainWin"}).isEmpty());
            QVERIFY(QFileInfo(traceFile).size() > 0);
            QVERIFY(QFileInfo(simLog).size() > 0);
            // The PIN reply and the PIN parameter went over the line, masked in the log.
            QVERIFY(!Findings(simLog, {"type 6 len 24: 01 *** "}).isEmpty() ||
                    !Findings(simLog, {"type 6 "}).isEmpty());
            QVERIFY(!Findings(simLog, {"***"}).isEmpty());

            const QStringList forms = Forms(settingsPin) + Forms(devicePin);
            QCOMPARE(Findings(traceFile, forms), QStringList());
            QCOMPARE(Findings(simLog, forms), QStringList());
            QCOMPARE(Findings(settingsPath, forms), QStringList());
        }
        qunsetenv("TESSARLINK_TRACE");
        TraceReopen();
    }
};

QTEST_MAIN(SecretsTest)
#include "SecretsTest.moc"
