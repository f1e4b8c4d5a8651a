// The start-up routine against the simulated adapter: the command-line form, the probe
// loop with its dialog and boxes, the opening sequence, the reader and the shutdown.
#include "tests/support/E2eSupport.h"
#include "tests/support/WindowControls.h"

#include "core/wire/Identity.h"
#include "gui/base/Strings.h"
#include "gui/main/TForm1.h"
#include "gui/startup/TFAskHigherCOM.h"
#include "tests/support/SessionForm.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr int kConnectTimeout = 10000;

TSessionForm StartForm(const QStringList& arguments) {
    TSessionForm form;
    form->SetCommandLine(QStringList{"tessarlink-config"} + arguments);
    form->show();
    return form;
}

bool Connected(const TForm1& form) {
    return form.LinkState() == 1 && form.StartupDone();
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

} // namespace

class ConnectAdapterTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ResetApplicationTerminating();
        // The program saves its settings when the user ends it; never into the user's own file.
        sandbox_ = std::make_unique<TSettingsSandbox>();
        QVERIFY(sandbox_->Valid());
    }
    void cleanup() { sandbox_.reset(); }

    void commandLinePortOpensDirectlyAndSendsTheOpeningSequence() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        const QString port = QString::fromStdString(sim.PortName());

        auto form = StartForm({port});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QCOMPARE(form->StatusText(1), port);
        QCOMPARE(Controls(*form).LTabSheetHelp->text(), Str(1050));
        QVERIFY(sim.WaitForFrame(TL_HCI_COMMAND, std::chrono::seconds(5), 3));

        // No identification and no handshake: the first bytes on the line are frames.
        QVERIFY(!SawRawBytesToAdapter(sim));
        // The parameter read starts when the identity arrives, which may fall into the opening's
        // pauses on a busy machine: the opening is what the program sends of its own accord.
        std::vector<TSimLogEntry> frames;
        for (const TSimLogEntry& frame : sim.FramesToAdapter())
            if (frame.type != TL_PARAMETER_GET)
                frames.push_back(frame);
        const std::vector<std::uint16_t> opening{TL_STARTUP_21,  TL_HCI_COMMAND, TL_STARTUP_503,
                                                 TL_READ_CONFIG, TL_HCI_COMMAND, TL_HCI_COMMAND};
        QVERIFY(frames.size() >= opening.size());
        QCOMPARE(FrameTypes({frames.begin(), frames.begin() + opening.size()}), opening);
        QCOMPARE(frames[1].payload, Bytes({0x10, 0x09, 0x00, 0x00}));
        QCOMPARE(frames[4].payload, Bytes({0xFC, 0x0F, 0x00, 0x00}));
        QCOMPARE(frames[5].payload, Bytes({0x04, 0x01, 0x00, 0x05, 0x33, 0x8B, 0x9E, 0x06, 0x00}));
        QVERIFY(user.boxes.empty());

        // Destroying the window closes the session before it closes the port; the read the
        // identity started has run out by then.
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(form.Sync()), kConnectTimeout);
        form.reset();
        QVERIFY(sim.WaitForFrame(TL_CLOSE_CONFIG_SESSION, std::chrono::seconds(2)));
        KeepFrameLog(sim, "opening");
    }

    void infoPageShowsWhatTheAdapterSays_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("addressViaHci");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<int>("warnings");
        QTest::newRow("type 2") << 2 << "2.1" << false << "Orvel_Elektron Tessarlink Revision 2.1" << 0;
        QTest::newRow("type 1, old firmware, address by HCI")
            << 1 << "1.60.3" << true << "Tavrix VEXO PLUG Revision 1.60.3" << 1;
        QTest::newRow("type 1, current firmware")
            << 1 << "1.61.0" << false << "Tavrix VEXO PLUG Revision 1.61.0" << 0;
    }
    void infoPageShowsWhatTheAdapterSays() {
        QFETCH(int, type);
        QFETCH(QString, version);
        QFETCH(bool, addressViaHci);
        QFETCH(QString, identity);
        QFETCH(int, warnings);

        TScriptedUser user;
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = type;
        scenario.version = version.toStdString();
        scenario.localAddressViaHci = addressViaHci;
        scenario.moduleVersion = "BTM 4.2.1\r\n";
        TSimAdapter sim(scenario);
        QVERIFY(sim.Start());

        auto form = StartForm({QString::fromStdString(sim.PortName())});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QTRY_COMPARE(Controls(*form).EBD_ADDR->text(), QString("AB-CD-EF-12-34-56"));
        QTRY_COMPARE(Controls(*form).EEBMRevision->text(), QString("BTM 4.2.1"));
        QTRY_COMPARE(Controls(*form).EFirmwareVersion->text(), identity);
        QTRY_COMPARE(form.Session().AdapterType(), type);
        QCOMPARE(int(user.boxes.size()), warnings);
        if (warnings)
            QCOMPARE(user.boxes[0].caption, Str(1353));
    }

    void probeLoopFindsTheAdapterOnCom2() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        TPortMap ports;
        ports.map["COM2"] = sim.PortName();

        auto form = StartForm({});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QCOMPARE(form->StatusText(1), QString("COM2"));
        QVERIFY(SawRawBytesToAdapter(sim)); // plug-and-play and handshake went over the line
        QVERIFY(user.dialogs.empty());
        QVERIFY(user.boxes.empty());
    }

    // The search runs beside the window: the window goes on working while a silent COM1 is
    // searched, and what the user does meanwhile puts nothing on the line that is searched.
    void windowWorksWhileTheAdapterIsSearched() {
        TScriptedUser user;
        TSimScenario silent = TSimScenario::Default();
        silent.fault = TSimFault::Silence;
        TSimAdapter com1(silent);
        TSimAdapter sim;
        QVERIFY(com1.Start());
        QVERIFY(sim.Start());
        TPortMap ports;
        ports.map["COM1"] = com1.PortName();
        ports.map["COM2"] = sim.PortName();

        auto form = StartForm({});
        const QString searchingCom1 = Str(1310) + "(COM1) ...";
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] {
            if (form->StatusText(0) == searchingCom1)
                ++ticks;
        });
        tick.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, kConnectTimeout);
        TForm1Controls main = Controls(*form);
        main.BReadBack->setEnabled(true);
        main.BReadBack->click();
        main.BApply->setEnabled(true);
        main.BApply->click();

        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QCOMPARE(form->StatusText(1), QString("COM2"));
        QVERIFY(com1.FramesToAdapter().empty());
        QVERIFY(!SawRawBytesToAdapter(com1));
        QVERIFY(user.boxes.empty());
    }

    // Closed while the adapter is searched: the search ends early, without the handshake.
    void closingDuringTheSearchEndsIt() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        TPortMap ports;
        ports.map["COM1"] = sim.PortName();

        auto form = StartForm({});
        QTRY_COMPARE_WITH_TIMEOUT(form->StatusText(0), Str(1310) + "(COM1) ...", kConnectTimeout);
        form.reset();
        QVERIFY(!sim.InFrameMode());
        QVERIFY(sim.FramesToAdapter().empty());
        QVERIFY(user.boxes.empty());
    }

    void twoArgumentsAreIgnoredAndTheProbeLoopRuns() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        TPortMap ports;
        ports.map["COM1"] = sim.PortName();

        auto form = StartForm({"COM7", "COM8"});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QCOMPARE(form->StatusText(1), QString("COM1"));
        QVERIFY(SawRawBytesToAdapter(sim));
    }

    void nothingFoundAsksForAHigherPortThenOffersRetry() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        TPortMap ports;

        // First pass: the dialog is cancelled, the box answered with Retry, and meanwhile
        // the adapter turns up on COM1.
        user.boxAnswers.push_back([&](const MessageBoxRequest&) {
            ports.map["COM1"] = sim.PortName();
            return MbResult::Retry;
        });
        auto form = StartForm({});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), 2 * kConnectTimeout);

        QCOMPARE(user.dialogs, std::vector<QString>{"TFAskHigherCOM"});
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QCOMPARE(user.boxes[0].text, Str(1308));
        QCOMPARE(user.boxes[0].caption, Str(1309));
        QVERIFY(user.boxes[0].buttons == MbButtons::RetryCancel);
        QVERIFY(user.boxes[0].icon == MbIcon::Error);
        QCOMPARE(form->StatusText(1), QString("COM1"));
        QVERIFY(!ApplicationTerminating());
    }

    // The box speaks of the ports it follows: after a chosen port only of that one, after a
    // cancelled dialog of COM1 and COM2, never of a port from an earlier step.
    void notFoundBoxNamesTheErrorsOfThePortsJustTried() {
        TScriptedUser user;
        TPortMap ports;
        ports.map["COM1"] = "/dev/null"; // opens, but is no terminal
        const QString com1Error = QString::fromStdString(PortDevicePath("COM1")) + ": ";
        user.dialogAnswers.push_back([](QDialog& dialog) {
            auto& ask = static_cast<TFAskHigherCOM&>(dialog);
            Controls(ask).CBCOM->setCurrentIndex(Controls(ask).CBCOM->findText("COM3"));
            return int(QDialog::Accepted);
        });
        user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Retry; });
        // The second pass: the dialog is cancelled, the box too.

        auto form = StartForm({});
        QTRY_VERIFY_WITH_TIMEOUT(ApplicationTerminating(), 2 * kConnectTimeout);
        QCOMPARE(user.dialogs.size(), std::size_t(2));
        QCOMPARE(user.boxes.size(), std::size_t(2));
        QCOMPARE(user.boxes[0].text, Str(1308)); // COM3 is simply not there
        QVERIFY2(user.boxes[1].text.startsWith(Str(1308)) && user.boxes[1].text.contains(com1Error),
                 qPrintable(user.boxes[1].text));
        form->close();
    }

    void cancelInTheNotFoundBoxEndsTheProgram() {
        TScriptedUser user;
        TPortMap ports;
        auto form = StartForm({});
        QTRY_VERIFY_WITH_TIMEOUT(ApplicationTerminating(), kConnectTimeout);
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QCOMPARE(form->LinkState(), 0);
        // Quitting closes the window; the user did not end the program, so nothing is saved.
        form->close();
        QVERIFY(StoredSettings().childGroups().isEmpty());
    }

    void higherPortAsBluetoothVirtualComOpensDirectly() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        TPortMap ports;
        const QString port = QString::fromStdString(sim.PortName());
        user.dialogAnswers.push_back([&](QDialog& dialog) {
            auto& ask = static_cast<TFAskHigherCOM&>(dialog);
            Controls(ask).CBCOM->addItem(port);
            Controls(ask).CBCOM->setCurrentIndex(Controls(ask).CBCOM->count() - 1);
            Controls(ask).CBBTCom->setChecked(true);
            return int(QDialog::Accepted);
        });

        auto form = StartForm({});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QCOMPARE(form->StatusText(1), port);
        QVERIFY(!SawRawBytesToAdapter(sim));
        QVERIFY(user.boxes.empty());
    }

    void aBusyCommandLinePortIsReportedWithItsDevice() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        const PortHandle holder = PortOpen(sim.PortName()); // another program holds the port
        QVERIFY(holder != kInvalidPort);

        auto form = StartForm({QString::fromStdString(sim.PortName())});
        QTRY_VERIFY_WITH_TIMEOUT(ApplicationTerminating(), kConnectTimeout);
        PortClose(holder);

        QCOMPARE(user.boxes.size(), std::size_t(1));
        QVERIFY(user.boxes[0].buttons == MbButtons::Ok);
        QCOMPARE(user.boxes[0].caption, Str(1309));
        QVERIFY(user.boxes[0].text.startsWith(Str(1308)));
        QVERIFY2(user.boxes[0].text.contains(QString::fromStdString(sim.PortName())),
                 qPrintable(user.boxes[0].text));
        QCOMPARE(form->LinkState(), 0);
        form->close();
        QVERIFY(StoredSettings().childGroups().isEmpty());
    }

    // The reader cannot find the next frame behind a length it refuses: the link ends as a lost
    // port does, the program goes on, finds the adapter again on its port and keeps the edits.
    void overlongFrameEndsTheLinkAndTheProgramFindsTheAdapterAgain() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        auto form = StartForm({QString::fromStdString(sim.PortName())});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form) && ConfigExchangeIdle(form.Sync()), kConnectTimeout);
        TForm1Controls main = Controls(*form);
        main.ELocalName->setText("Werkstatt 3");
        QVERIFY(main.BApply->isEnabled());

        // Type 2001 with a payload length of 4050.
        sim.SendRaw(Bytes({0x07, 0xD1, 0x0F, 0xD2}));
        QTRY_COMPARE_WITH_TIMEOUT(form->LinkLosses(), 1, kConnectTimeout);
        // The port never vanished: a change in its folder (another program's terminal) starts
        // the return at once, so the program may have found the adapter again already.
        if (form->LinkLost()) {
            QCOMPARE(form->StatusText(0), Str(10004));
            QVERIFY(!form->ReaderRunning());
        }
        QVERIFY(!ApplicationTerminating());

        QTRY_VERIFY_WITH_TIMEOUT(!form->LinkLost() && Connected(*form) && form->ReaderRunning(),
                                 2 * kConnectTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(form.Sync()), kConnectTimeout);
        QCOMPARE(form->LinkLosses(), 1);
        const std::vector<std::uint16_t> types = FrameTypes(sim.FramesToAdapter());
        QCOMPARE(std::count(types.begin(), types.end(), TL_STARTUP_21), std::ptrdiff_t(2));
        QCOMPARE(main.ELocalName->text(), QString("Werkstatt 3"));
        QVERIFY(main.BApply->isEnabled());
        QVERIFY(user.boxes.empty());

        form->close();
        QVERIFY(!StoredSettings().childGroups().isEmpty());
    }

    void unpluggedAdapterEndsTheReaderQuietly() {
        TScriptedUser user;
        TSimAdapter sim;
        QVERIFY(sim.Start());
        auto form = StartForm({QString::fromStdString(sim.PortName())});
        QTRY_VERIFY_WITH_TIMEOUT(Connected(*form), kConnectTimeout);
        QVERIFY(form->ReaderRunning());

        sim.HangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!form->ReaderRunning(), 2000);
        QCoreApplication::processEvents();
        QVERIFY(user.boxes.empty());
        QVERIFY(!ApplicationTerminating());
        form.reset(); // shutting down with a dead port must not hang or complain
        QVERIFY(user.boxes.empty());
    }

private:
    std::unique_ptr<TSettingsSandbox> sandbox_;
};

QTEST_MAIN(ConnectAdapterTest)
#include "ConnectAdapterTest.moc"
