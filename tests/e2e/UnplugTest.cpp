// The adapter pulled out and plugged in again, as a USB adapter is: the program says that the
// connection is lost, costs no processor time while it waits, finds the adapter again on the same
// port by itself and reads its configuration; what the user typed and had not applied stays in
// the windows. Whatever the program was doing with the adapter when it went ends without a hang.
#include "tests/support/E2eProgram.h"

#include "tests/support/WindowControls.h"

#include "gui/services/TFAsk4PIN.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

constexpr int kTimeout = 20000;
// The computer of the default scenario: its serial port asks for a PIN.
constexpr BD_ADDR kComputer{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00};

bool SentFrame(const TSimAdapter& sim, std::uint16_t type) {
    const std::vector<TSimLogEntry> frames = sim.FramesToAdapter();
    return std::any_of(frames.begin(), frames.end(),
                       [type](const TSimLogEntry& f) { return f.type == type; });
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The program on an adapter that publishes its port under a fixed path, found there by its
// search of COM1 as a USB adapter's port would be.
struct TUnpluggable {
    static TSimScenario WithLink(TSimScenario scenario, const QString& link) {
        scenario.portLink = link.toStdString();
        return scenario;
    }
    explicit TUnpluggable(TSimScenario scenario = TSimScenario::Default(),
                          const std::function<void()>& beforeStart = {})
        : link(folder.filePath("ttyUSB0")), p(WithLink(std::move(scenario), link), true, beforeStart) {
        p.ports.map["COM1"] = link.toStdString();
    }

    std::size_t ParameterGets() const {
        std::size_t gets = 0;
        for (const TSimParameterRequest& request : p.sim.ParameterRequests())
            gets += request.set ? 0 : 1;
        return gets;
    }
    bool Lost() const { return p.form->LinkLost() && p.form->StatusText(0) == Str(10004); }
    void Replug() {
        std::string error;
        QVERIFY2(p.sim.Replug(&error), error.c_str());
    }

    QTemporaryDir folder;
    QString link;
    TE2eProgram p;
};

} // namespace

class UnplugTest : public QObject {
    Q_OBJECT

private slots:
    void idleUnplugAndReturnKeepsTheEdits() {
        TUnpluggable u;
        TE2eProgram& p = u.p;
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        TForm1Controls main = Controls(*p.form);
        main.ELocalName->setText("Werkstatt 2");
        main.CBScannable->setChecked(!main.CBScannable->isChecked());
        const bool scannable = main.CBScannable->isChecked();
        QVERIFY(main.BApply->isEnabled());

        p.sim.Unplug();
        QTRY_VERIFY_WITH_TIMEOUT(u.Lost(), 3000);
        QVERIFY(!p.form->ReaderRunning());
        QVERIFY(p.user.boxes.empty());

        // Waiting costs nothing: no busy loop on the dead port, and the port is looked for about
        // once a second.
        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(3000);
        const double cpu = ProcessCpuSeconds() - cpuBefore;
        QVERIFY2(cpu < 0.3 * static_cast<double>(wall.elapsed()) / 1000.0, qPrintable(QString::number(cpu)));
        QVERIFY2(p.form->ReturnChecks() <= 10, qPrintable(QString::number(p.form->ReturnChecks())));
        QVERIFY(u.Lost());

        // The pages stay usable while the adapter is away.
        main.PageControl1->setCurrentWidget(main.TSInfo);
        main.PageControl1->setCurrentWidget(main.TSSettings);

        const std::size_t getsBefore = u.ParameterGets();
        u.Replug();
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready() && !p.form->LinkLost(), kTimeout);
        QVERIFY(p.form->ReaderRunning());
        QVERIFY(u.ParameterGets() > getsBefore); // the configuration was read again
        QCOMPARE(main.ELocalName->text(), QString("Werkstatt 2"));
        QCOMPARE(main.CBScannable->isChecked(), scannable);
        QVERIFY(main.BApply->isEnabled());

        main.BApply->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        QVERIFY(!main.BApply->isEnabled());
        const auto name = p.sim.ParameterValue(LOCAL_NAME);
        QVERIFY(name && std::string(name->begin() + 2, name->end()).rfind("Werkstatt 2", 0) == 0);
        QVERIFY(p.user.boxes.empty());

        // The settings are saved when the user closes the window.
        p.form->close();
        QVERIFY(!StoredSettings().childGroups().isEmpty());
    }

    // A length the reader cannot follow ends the link as an unplug does; the port is still
    // there, so the adapter is found again at once. A line that breaks again right after that
    // is looked at again only after a pause: no tight cycle of reopening a bad line.
    void lineThatBreaksAgainIsNotReopenedAtOnce() {
        TUnpluggable u;
        TE2eProgram& p = u.p;
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        TForm1Controls main = Controls(*p.form);
        main.ELocalName->setText("Werkstatt 3");
        const std::vector<std::uint8_t> refusedLength{0x07, 0xD1, 0x0F, 0xD2};

        p.sim.SendRaw(refusedLength);
        QTRY_VERIFY_WITH_TIMEOUT(u.Lost(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready() && !p.form->LinkLost(), kTimeout);

        p.sim.SendRaw(refusedLength);
        QTRY_VERIFY_WITH_TIMEOUT(u.Lost(), 3000);
        QTest::qWait(3000);
        QVERIFY(u.Lost());
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready() && !p.form->LinkLost(), kTimeout);
        QCOMPARE(main.ELocalName->text(), QString("Werkstatt 3"));
        QVERIFY(main.BApply->isEnabled());
        QVERIFY(p.user.boxes.empty());
        p.form->close();
        QVERIFY(!StoredSettings().childGroups().isEmpty());
    }

    // Unplugged in the middle of something that waits for the adapter: it ends, and nothing the
    // user typed is lost.
    void unplugWhileBusy_data() {
        QTest::addColumn<QString>("job");
        QTest::newRow("parameter read") << "read";
        QTest::newRow("apply") << "apply";
        QTest::newRow("service query") << "sdp";
        QTest::newRow("connection test") << "test";
    }
    void unplugWhileBusy() {
        QFETCH(QString, job);
        TSimScenario scenario = TSimScenario::Default();
        // Slow answers, so that the unplug lands in the middle of a read or write.
        if (job == "read" || job == "apply")
            scenario.parameterDelay = std::chrono::milliseconds(150);
        std::function<void()> beforeStart;
        if (job == "sdp") {
            // The query the user starts waits; the program's own ones would wait as well.
            for (TSimDevice& device : scenario.devices)
                device.sdpFault = TSimSdpFault::NoAnswer;
            beforeStart = [] { StoredSettings().setValue("MainWin/AutoSDP", "0"); };
        }
        TUnpluggable u(scenario, beforeStart);
        TE2eProgram& p = u.p;
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        TForm1Controls main = Controls(*p.form);
        main.EPIN->setText("5678");
        QVERIFY(main.BApply->isEnabled());

        const std::size_t requestsBefore = p.sim.ParameterRequests().size();
        // The adapter goes when the job is surely under way: the service query waits for an
        // answer that does not come, the connection test for the PIN the user has not typed.
        std::function<bool()> underWay = [&] {
            return p.sim.ParameterRequests().size() > requestsBefore + 2;
        };
        if (job == "sdp")
            underWay = [&] { return SentFrame(p.sim, 2); };
        else if (job == "test")
            underWay = [&] { return !p.form->PinRequests().OpenDialogs().empty(); };
        QElapsedTimer took;
        took.start();
        QTimer unplugWhen;
        bool unpluggedWhileBusy = false;
        QObject::connect(&unplugWhen, &QTimer::timeout, [&] {
            // Never later than 5 s, so that a job that does not get under way fails, not hangs.
            unpluggedWhileBusy = underWay();
            if (unpluggedWhileBusy || took.elapsed() > 5000) {
                unplugWhen.stop();
                p.sim.Unplug();
            }
        });
        unplugWhen.start(5);
        if (job == "read") {
            main.BReadBack->click();
        } else if (job == "apply") {
            main.BApply->click();
        } else if (job == "sdp") {
            QVERIFY(p.tree->topLevelItemCount() > 0);
            p.tree->setCurrentItem(p.tree->topLevelItem(0));
            p.form->Environment().BQueryServicesClick();
        } else {
            p.OnTestDialog([&] { p.testCon->BTestClick(); });
            p.form->TestConnection(kComputer, kRfcommPsm, 1);
        }
        // A click that starts a job returns at once; the job runs on until the adapter goes.
        QTRY_VERIFY_WITH_TIMEOUT(!unplugWhen.isActive(), kTimeout);
        QVERIFY(unpluggedWhileBusy);
        // For a look at the window as the user finds it.
        if (const QByteArray folder = qgetenv("TESSARLINK_SCREENSHOT_DIR"); !folder.isEmpty())
            p.form->grab().save(QString::fromLocal8Bit(folder) + "/link-lost-" + job + ".png");
        QTRY_VERIFY_WITH_TIMEOUT(u.Lost(), 3000);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!p.testCon->isVisible());
        QVERIFY(!p.program->ServiceDiscovery().IsBusy() && !p.program->ServiceDiscovery().isVisible());
        QVERIFY(p.form->PinRequests().OpenDialogs().empty());
        QCOMPARE(p.form->ConfigSync().PendingAnswers(), 0);
        QVERIFY(!p.form->ConfigSync().TransferRunning());
        if (job != "read") {
            QCOMPARE(main.EPIN->text(), QString("5678"));
            QVERIFY(main.BApply->isEnabled());
        }

        u.Replug();
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready() && !p.form->LinkLost(), kTimeout);
        if (job != "read") {
            QCOMPARE(main.EPIN->text(), QString("5678"));
            QVERIFY(main.BApply->isEnabled());
        }
        p.form->close();
        QVERIFY(!StoredSettings().childGroups().isEmpty());
    }
};

QTEST_MAIN(UnplugTest)
#include "UnplugTest.moc"
