// What a misbehaving adapter or device does to the program: it neither crashes nor hangs, the
// windows keep answering, and nothing the user did is lost (unapplied edits stay with
// "Übernehmen" enabled; the settings are saved on close). Where the stream can go on, the next
// operation works; where it cannot, the program says so and finds the adapter again.
#include "tests/support/E2eProgram.h"

#include "sim/TSimServices.h"
#include "tests/support/WindowControls.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kTimeout = 20000;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Resident memory of this process in kB.
long ResidentKb() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The longest the event loop went without running a 10 ms timer while it is alive.
class TStallMeter {
public:
    TStallMeter() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        timer_.start(10);
    }
    qint64 LongestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Far more than any wait of the program, far less than a hang.
constexpr qint64 kStallLimitMs = 5000;

// The program on a simulated adapter with the user's unapplied edits in the settings page.
struct TFaultRun {
    explicit TFaultRun(TSimScenario scenario, bool search = false) : p(std::move(scenario), search) {}

    bool Ready() const { return p.Ready() && !p.form->LinkLost(); }
    // The configuration read at the start is over: edits typed now are the user's own.
    bool ConfigurationRead() const {
        return p.form->StartupDone() && ConfigExchangeIdle(p.form->ConfigSync()) &&
               Controls(*p.form).ELocalName->text() == QString::fromStdString(p.sim.LocalName());
    }
    void TypeEdits() {
        TForm1Controls main = Controls(*p.form);
        main.ELocalName->setText("Werkstatt 7");
        main.EPIN->setText("5678");
        QVERIFY(main.BApply->isEnabled());
    }
    void CheckEdits() const {
        TForm1Controls main = Controls(*p.form);
        QCOMPARE(main.ELocalName->text(), QString("Werkstatt 7"));
        QCOMPARE(main.EPIN->text(), QString("5678"));
        QVERIFY(main.BApply->isEnabled());
    }
    // Closing ends without a hang and saves the settings.
    void CloseSaves() {
        QElapsedTimer took;
        took.start();
        p.form->close();
        QVERIFY2(took.elapsed() < kStallLimitMs, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!StoredSettings().childGroups().isEmpty());
    }
    std::size_t Count(std::uint16_t type) const {
        const std::vector<std::uint16_t> types = FrameTypes(p.sim.FramesToAdapter());
        return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
    }
    // A read back that reaches the adapter and brings its values into the windows.
    // The click comes once the read after the adapter's return is over: a click inside a running
    // transfer is ignored on purpose, and on a loaded machine that read may still be in a pause.
    void ReadBackWorks() {
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()) &&
                                     Controls(*p.form).BReadBack->isEnabled(),
                                 kTimeout);
        const std::size_t before = p.sim.ParameterRequests().size();
        Controls(*p.form).BReadBack->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.sim.ParameterRequests().size() > before, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        QCOMPARE(Controls(*p.form).ELocalName->text(), QString::fromStdString(p.sim.LocalName()));
    }

    TE2eProgram p;
};

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

private slots:
    // Found and shaken hands with, then not a frame.
    void silentAfterTheHandshake() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.fault = TSimFault::SilentAfterHandshake;
        TFaultRun r(scenario, true);
        TStallMeter stalls;
        QTRY_VERIFY_WITH_TIMEOUT(r.p.form->StartupDone() && r.p.form->LinkState() == 1, kTimeout);
        r.TypeEdits();
        TForm1Controls main = Controls(*r.p.form);
        main.PageControl1->setCurrentWidget(main.TSInfo);
        main.PageControl1->setCurrentWidget(main.TSSettings);
        QTest::qWait(1000);
        QVERIFY(r.p.sim.FramesFromAdapter().empty());
        r.CheckEdits();
        // Without the identity the adapter's kind is unknown: a read back asks nothing and ends.
        QElapsedTimer took;
        took.start();
        main.BReadBack->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(r.p.form->ConfigSync()), kTimeout);
        qInfo("read back on a silent adapter ended after %lld ms", took.elapsed());
        QVERIFY(r.p.user.boxes.empty());
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        r.CloseSaves();
    }

    // A length of 4050 ends the link; the program finds the adapter again by
    // plug-and-play and handshake, which puts the stream in step.
    void overlongLengthEndsTheLinkAndTheAdapterIsFoundAgain() {
        TFaultRun r(TSimScenario::Default(), true);
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), kTimeout);
        r.TypeEdits();
        TStallMeter stalls;
        const std::size_t opened = r.Count(TL_STARTUP_21);
        r.p.sim.SendRaw(Bytes({0x07, 0xD1, 0x0F, 0xD2}));
        QTRY_VERIFY_WITH_TIMEOUT(r.p.form->LinkLost(), kTimeout);
        QCOMPARE(r.p.form->StatusText(0), Str(10004));
        QVERIFY(!ApplicationTerminating());
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready() && r.p.form->ReaderRunning(), 2 * kTimeout);
        QCOMPARE(r.Count(TL_STARTUP_21), opened + 1);
        r.CheckEdits();
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        QVERIFY(r.p.user.boxes.empty());
        r.CloseSaves();
    }

    // Random bytes while idle and while the configuration is read.
    void garbageAfterTheHandshake_data() {
        QTest::addColumn<bool>("duringRead");
        QTest::addColumn<int>("seed");
        for (int seed : {1, 2, 3}) {
            QTest::addRow("idle, seed %d", seed) << false << seed;
            QTest::addRow("during a read, seed %d", seed) << true << seed;
        }
    }
    void garbageAfterTheHandshake() {
        QFETCH(bool, duringRead);
        QFETCH(int, seed);
        TSimScenario scenario = TSimScenario::Default();
        scenario.parameterDelay = std::chrono::milliseconds(20);
        TFaultRun r(scenario, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), kTimeout);
        r.TypeEdits();
        TStallMeter stalls;
        const std::size_t opened = r.Count(TL_STARTUP_21);
        std::mt19937 random(static_cast<unsigned>(seed));
        std::vector<std::uint8_t> garbage(200);
        for (auto& b : garbage)
            b = static_cast<std::uint8_t>(random());
        if (duringRead) {
            QTimer::singleShot(100, [&] { r.p.sim.SendRaw(garbage); });
            Controls(*r.p.form).BReadBack->click();
        } else {
            r.p.sim.SendRaw(garbage);
        }
        // The reader takes a header out of the garbage; the stream cannot be followed from there,
        // and the first length it refuses ends the link. The adapter is found again: a second
        // opening goes out. (During a read, the loss and the return may both be over before the
        // click on "Zurücklesen" returns, so the lost state itself may never be seen here.)
        QTRY_VERIFY_WITH_TIMEOUT(r.Count(TL_STARTUP_21) > opened, 2 * kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), 2 * kTimeout);
        if (!duringRead)
            r.CheckEdits();
        r.ReadBackWorks();
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        QVERIFY(r.p.user.boxes.empty());
        r.CloseSaves();
    }

    // Frames of the largest payload back to back while the user works.
    void largestFramesAtFullRate() {
        TFaultRun r(TSimScenario::Default(), true);
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), kTimeout);
        r.TypeEdits();
        TStallMeter stalls;
        const long before = ResidentKb();
        // What the simulator's line queue holds at once.
        constexpr int kFrames = 200;
        std::vector<std::uint8_t> payload(MAX_LEN_READ_DATA - 1);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 13);
        std::thread sender([&] {
            for (int i = 0; i < kFrames; ++i)
                r.p.sim.SendFrame(0x7FFF, payload);
        });
        TForm1Controls main = Controls(*r.p.form);
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < 20; ++i) {
            main.PageControl1->setCurrentWidget(i % 2 ? main.TSInfo : main.TSSettings);
            QTest::qWait(20);
        }
        sender.join();
        const bool found = r.p.sim.WaitFor(
            [](const std::vector<TSimLogEntry>& log) {
                return std::count_if(log.begin(), log.end(),
                                     [](const TSimLogEntry& e) { return e.type == 0x7FFF; }) >= kFrames;
            },
            std::chrono::seconds(10));
        QVERIFY(found);
        r.CheckEdits();
        r.ReadBackWorks();
        const long after = ResidentKb();
        qInfo("%d frames of %zu bytes in %lld ms; memory %ld kB -> %ld kB; longest stall %lld ms", kFrames,
              payload.size(), took.elapsed(), before, after, stalls.LongestMs());
        QVERIFY(!r.p.form->LinkLost());
        QVERIFY2(after - before < 64 * 1024, qPrintable(QString::number(after - before)));
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        r.CloseSaves();
    }

    // A thousand devices answer one inquiry.
    void thousandDevicesInOneInquiry() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.floodDevices = 1000;
        TFaultRun r(scenario, true);
        TStallMeter stalls;
        QElapsedTimer took;
        took.start();
        QTRY_VERIFY_WITH_TIMEOUT(r.ConfigurationRead(), kTimeout);
        r.TypeEdits();
        // Closed while the names of the crowd are still being asked for.
        QTRY_VERIFY_WITH_TIMEOUT(r.p.tree->topLevelItemCount() >= 1000, 3 * kTimeout);
        qInfo("%d devices after %lld ms, longest stall %lld ms", r.p.tree->topLevelItemCount(),
              took.elapsed(), stalls.LongestMs());
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        r.CheckEdits();
        r.CloseSaves();
    }

    // Names of 300 characters and names that are not UTF-8.
    void longAndInvalidNames() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.devices[0].name = std::string(300, 'N');
        scenario.devices[1].name = "Dru\xC3\x28\xFF\xFEker \xE2\x82";
        scenario.devices[2].name = std::string(150, '\xC3');
        TFaultRun r(scenario, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.ConfigurationRead(), kTimeout);
        r.TypeEdits();
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), 3 * kTimeout);
        // Each shown as far as its name field carries it, the bytes that are not UTF-8 replaced.
        QCOMPARE(r.p.tree->topLevelItemCount(), 3);
        for (const TSimDevice& device : scenario.devices) {
            const TDeviceInfo* info = r.p.form->Environment().Devices().FindDevice(device.address);
            QVERIFY(info);
            const QString shown = r.p.form->Environment().NodeOf(*info)->text(0);
            QVERIFY2(!shown.isEmpty() && shown.size() < 300, qPrintable(shown));
        }
        QVERIFY(r.p.form->Environment()
                    .NodeOf(*r.p.form->Environment().Devices().FindDevice(scenario.devices[0].address))
                    ->text(0)
                    .startsWith(QString(200, 'N')));
        r.CheckEdits();
        r.CloseSaves();
    }

    // SDP servers that nest 1500 deep or give lengths past the PDU, by the program's own
    // query and by the adapter's.
    void hostileSdpServers_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("searchMode");
        QTest::newRow("nesting 1500 deep, own query") << int(TSimSdpFault::DeepNesting) << 0;
        QTest::newRow("nesting 1500 deep, adapter's search") << int(TSimSdpFault::DeepNesting) << 1;
        QTest::newRow("lengths past the PDU, own query") << int(TSimSdpFault::LengthsPastEnd) << 0;
        QTest::newRow("lengths past the frame, adapter's search") << int(TSimSdpFault::LengthsPastEnd) << 1;
    }
    void hostileSdpServers() {
        QFETCH(int, fault);
        QFETCH(int, searchMode);
        TSimScenario scenario = TSimScenario::Default();
        scenario.searchModeFlag = searchMode;
        scenario.recordForm = TSimRecordForm::Mixed;
        scenario.devices[0].sdpFault = static_cast<TSimSdpFault>(fault);
        scenario.devices[0].sdpFaultValue = 1500;
        scenario.devices[0].services = {SimService(TSimServiceKind::Serial, 1),
                                        SimService(TSimServiceKind::Fax),
                                        SimService(TSimServiceKind::ObexPush)};
        TFaultRun r(scenario, true);
        QTRY_VERIFY_WITH_TIMEOUT(r.Ready(), 3 * kTimeout);
        r.TypeEdits();
        TStallMeter stalls;
        TDeviceInfo* hostile = r.p.form->Environment().Devices().FindDevice(scenario.devices[0].address);
        QVERIFY(hostile);
        r.p.form->Environment().QueryServices(hostile, false);
        QTRY_VERIFY_WITH_TIMEOUT(!r.p.form->Environment().QueryRunning(), kTimeout);
        // Whatever it made of the answers, the query ended.
        // The next query, of a well-behaved device, works.
        TDeviceInfo* printer = r.p.form->Environment().Devices().FindDevice(scenario.devices[1].address);
        QVERIFY(printer);
        // Its services are asked again (the program's own connect or the adapter's search).
        const std::size_t asked = r.Count(1) + r.Count(20);
        r.p.form->Environment().QueryServices(printer, false);
        QTRY_VERIFY_WITH_TIMEOUT(!r.p.form->Environment().QueryRunning(), kTimeout);
        QVERIFY(r.Count(1) + r.Count(20) > asked);
        QVERIFY(!printer->services.empty());
        r.CheckEdits();
        QVERIFY2(stalls.LongestMs() < kStallLimitMs, qPrintable(QString::number(stalls.LongestMs())));
        QVERIFY(r.p.user.boxes.empty());
        r.CloseSaves();
    }
};

QTEST_MAIN(FaultsTest)
#include "FaultsTest.moc"
