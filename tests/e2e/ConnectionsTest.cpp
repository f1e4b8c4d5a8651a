// Connection tests, PIN requests and pairings end to end against the simulated adapter, and one
// walk through a user's whole job from finding the adapter to leaving the program.
#include "tests/support/E2eProgram.h"

#include "core/bt/Uuid.h"
#include "core/config/ParameterTable.h"
#include "core/wire/Identity.h"
#include "core/wire/TlDecode.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Milliseconds for each QTRY wait; the whole job waits three times this for its start, since
// finding the adapter, reading the configuration and searching devices and services come first.
constexpr int kTimeout = 20000;

using TE2e = TE2eProgram;

// Counts every frame of the given type that the program has sent to the simulated adapter since
// the start, so the count builds up over all of a test's steps.
std::size_t Count(const TSimAdapter& sim, std::uint16_t type) {
    const std::vector<std::uint16_t> types = FrameTypes(sim.FramesToAdapter());
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
}

// The PIN dialog that opens for the running test, answered as the user would.
void AnswerPin(TForm1& form, const QString& pin) {
    // The PIN request arrives asynchronously while the test dialog's modal loop runs, so wait for
    // it; front() is the first dialog opened.
    QTRY_VERIFY_WITH_TIMEOUT(!form.PinRequests().OpenDialogs().empty(), kTimeout);
    TFAsk4PIN* dialog = form.PinRequests().OpenDialogs().front();
    // Above the modal test dialog, which still waits.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    // The test dialog must still be the active modal widget, so the PIN dialog is not the one
    // holding the modal loop.
    QCOMPARE(QApplication::activeModalWidget()->objectName(), QString("TFTestCon"));
    // The expected name is the scenario's computer, so this helper fits only tests where that
    // device asks for the PIN.
    QCOMPARE(Controls(*dialog).EName->text(), QString("Arbeitsplatz-PC"));
    QTest::keyClicks(Controls(*dialog).EPIN, pin);
    // Each OK sends one PIN reply, which the tests later count as TL_PIN_REPLY frames.
    Controls(*dialog).BOK->click();
}

} // namespace

class ConnectionsTest : public QObject {
    Q_OBJECT

private slots:
    void rfcommAndL2capTestsConnectAndClose() {
        const TSimScenario scenario = TSimScenario::Default();
        TE2e p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);

        // Without enforced authentication neither device asks for a PIN.
        Controls(*p.form).CBEnforceAuthentication->setChecked(false);
        // The telephone's serial port (RFCOMM channel 6), then the printer's data channel (L2CAP).
        p.OnTestDialog([&] { Controls(*p.testCon).BTest->click(); });
        // The third and fourth arguments are the PSM and the channel: PSM 3 with channel 6 for
        // RFCOMM, below the L2CAP PSM 0x1003 with channel 0.
        p.form->TestConnection(scenario.devices[0].address, 3, 6);
        p.OnTestDialog([&] { Controls(*p.testCon).BTest->click(); });
        p.form->TestConnection(scenario.devices[1].address, 0x1003, 0);

        // Each TestConnection returns only after its dialog's modal loop has ended, so both result
        // boxes are already recorded here.
        QCOMPARE(p.user.boxes.size(), std::size_t(2));
        for (const MessageBoxRequest& box : p.user.boxes) {
            QCOMPARE(box.caption, QString("Test erfolgreich"));
            QCOMPARE(box.text, QString("Es wurde erfolgreich eine Verbindung aufgebaut."));
        }
        // Only the telephone's test uses RFCOMM, so exactly one connect and one disconnect, though
        // two tests ran.
        QCOMPARE(Count(p.sim, TL_RFCOMM_CONNECT), std::size_t(1));
        QCOMPARE(Count(p.sim, TL_RFCOMM_DISCONNECT), std::size_t(1));
        // Both test connections are closed again; the adapter confirms each.
        QTRY_COMPARE_WITH_TIMEOUT(p.sim.OpenTestConnections(), std::size_t(0), kTimeout);
        // Polls the simulator's log for up to five seconds for the adapter's own disconnected
        // event, not just the program's request.
        QVERIFY(p.sim.WaitFor(
            [](const std::vector<TSimLogEntry>& log) {
                return std::any_of(log.begin(), log.end(), [](const TSimLogEntry& entry) {
                    return entry.direction == TSimLogEntry::Direction::FromAdapter &&
                           entry.type == TL_EV_RFCOMM_DISCONNECTED;
                });
            },
            std::chrono::seconds(5)));
        // With authentication off, no PIN dialog may be left open.
        QVERIFY(p.form->PinRequests().OpenDialogs().empty());
    }

    void aPinProtectedDeviceAsksAndAWrongPinFails() {
        const TSimScenario scenario = TSimScenario::Default();
        const BD_ADDR computer = scenario.devices[2].address;
        TE2e p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);

        // Both attempts run inside the same modal loop, so the dialog must stay open and its test
        // button enabled after the failure.
        p.OnTestDialog([&] {
            Controls(*p.testCon).BTest->click();
            AnswerPin(*p.form, "9999");
            // The failure box comes asynchronously after the wrong PIN, so wait for it before
            // checking it.
            QTRY_COMPARE_WITH_TIMEOUT(p.user.boxes.size(), std::size_t(1), kTimeout);
            // The reason of the failure, and the dialog stays for another try.
            QCOMPARE(p.user.boxes[0].caption, QString("unbekannter Fehler"));
            QCOMPARE(p.user.boxes[0].text, QString("AUTHENTIFICATION_FAILURE"));
            QVERIFY(Controls(*p.testCon).BTest->isEnabled());
            QVERIFY(p.testCon->isVisible());
            Controls(*p.testCon).BTest->click();
            AnswerPin(*p.form, "1234");
        });
        // The computer's serial port: PSM 3, channel 1, with enforced authentication left at its
        // default.
        p.form->TestConnection(computer, 3, 1);

        QCOMPARE(p.user.boxes.size(), std::size_t(2));
        QCOMPARE(p.user.boxes[1].caption, QString("Test erfolgreich"));
        // Two PIN replies, one for each answered dialog, the wrong one included.
        QCOMPARE(Count(p.sim, TL_PIN_REPLY), std::size_t(2));
        // The right PIN paired the adapter with the computer.
        const std::vector<BD_ADDR> pairings = p.sim.Pairings();
        QVERIFY(std::find(pairings.begin(), pairings.end(), computer) != pairings.end());
        QTRY_COMPARE_WITH_TIMEOUT(p.sim.OpenTestConnections(), std::size_t(0), kTimeout);
    }

    void thePairedPageListsAndDeletes() {
        const TSimScenario scenario = TSimScenario::Default();
        TE2e p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        const TPairedControls paired = PairedControls(*p.form);
        Controls(*p.form).PageControl1->setCurrentWidget(paired.TSPairedDevices);
        QTRY_COMPARE_WITH_TIMEOUT(paired.SGPaired->rowCount(), 2, kTimeout);
        // The default scenario holds two pairings: the printer with its name, and an address of no
        // known device, whose name cell stays empty.
        QCOMPARE(paired.SGPaired->item(0, 0)->text(), QString::fromUtf8("Drucker Büro"));
        QCOMPARE(paired.SGPaired->item(0, 1)->text(),
                 QString::fromLatin1(BdAddrToText(scenario.devices[1].address).c_str()));
        QCOMPARE(paired.SGPaired->item(1, 0)->text(), QString());
        QCOMPARE(paired.SGPaired->item(1, 1)->text(), QString("00-0A-3A-12-34-56"));

        // Selects the unnamed pairing; the queued Yes answers the program's confirmation question.
        paired.SGPaired->setCurrentCell(1, 0);
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Yes; });
        paired.BDeletePairing->click();
        QCOMPARE(p.user.boxes.back().text,
                 QString::fromUtf8("Wollen Sie die Kopplung für \"00-0A-3A-12-34-56 \" wirklich löschen?"));
        QTRY_COMPARE_WITH_TIMEOUT(paired.SGPaired->rowCount(), 1, kTimeout);
        QCOMPARE(paired.SGPaired->item(0, 0)->text(), QString::fromUtf8("Drucker Büro"));
        // The address went out in stored order.
        const std::vector<TSimLogEntry> frames = p.sim.FramesToAdapter();
        const auto removal = std::find_if(frames.begin(), frames.end(), [](const TSimLogEntry& f) {
            return f.type == TL_REMOVE_PAIRED_DEVICE;
        });
        QVERIFY(removal != frames.end());
        // The text 00-0A-3A-12-34-56 reads the bytes in reverse, so the frame carries 0x56 first
        // and 0x00 last.
        QCOMPARE(removal->payload, (std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00}));
        QCOMPARE(p.sim.Pairings(), std::vector<BD_ADDR>{scenario.devices[1].address});
    }

    // Fifty-one pairings are stored but only fifty rows appear.
    void fiftyOnePairingsShowFifty() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.pairings.clear();
        for (int i = 0; i < 51; ++i)
            scenario.pairings.push_back(BD_ADDR{static_cast<std::uint8_t>(i), 0, 0, 0, 0xF2, 0x02});
        TE2e p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        const TPairedControls paired = PairedControls(*p.form);
        Controls(*p.form).PageControl1->setCurrentWidget(paired.TSPairedDevices);
        QTRY_COMPARE_WITH_TIMEOUT(paired.SGPaired->rowCount(), 50, kTimeout);
        // Row 49 is i = 49 = 0x31, stored as {0x31, 0, 0, 0, 0xF2, 0x02}; the text shows the bytes
        // reversed, which gives 02-F2-00-00-00-31.
        QCOMPARE(paired.SGPaired->item(49, 1)->text(), QString("02-F2-00-00-00-31"));
    }

    // A user's whole job, from the search for the adapter to the exit.
    void aWholeJob() {
        const TSimScenario scenario = TSimScenario::Default();
        const TSimDevice& computer = scenario.devices[2];
        // true makes the program search for the adapter, which the port map finds on COM1.
        TE2e p(scenario, true);
        // Found by the search on COM1, configuration read, devices searched, services asked.
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), 3 * kTimeout);
        QCOMPARE(p.form->StatusText(1), QString("COM1"));
        QVERIFY(SawRawBytesToAdapter(p.sim));
        QCOMPARE(Controls(*p.form).ELocalName->text(), QString("Tessarlink"));
        TDeviceInfo* pc = p.form->Environment().Devices().FindDevice(computer.address);
        QVERIFY(pc && !pc->services.empty());

        // A new name for the adapter, then the computer's serial port as master-mode target,
        // tested first with its PIN.
        Controls(*p.form).ELocalName->setText("Waage 3");
        QTreeWidgetItem* serial = nullptr;
        for (const auto& service : pc->services)
            if (service->record && IsUuid16(service->record->classUuid, 0x1101))
                serial = p.form->Environment().NodeOf(*service);
        QVERIFY(serial);
        p.tree->setCurrentItem(serial);
        // Refreshes the buttons for the new selection so that BInstall acts on the serial port
        // node.
        p.form->Environment().UpdateButtons();
        p.OnTestDialog([&] {
            Controls(*p.testCon).BTest->click();
            AnswerPin(*p.form, "1234");
        });
        // The queued answers are used in order: the first for the test's success box, the second
        // for the installation notice.
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Ok; }); // tested
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Ok; }); // installed
        p.form->findChild<QPushButton*>("BInstall")->click();
        // Installing opened exactly one dialog, the connection test, whose script answered the
        // PIN.
        QCOMPARE(p.user.dialogs, std::vector<QString>{"TFTestCon"});
        QCOMPARE(p.user.boxes.size(), std::size_t(2));
        QCOMPARE(p.user.boxes[0].caption, QString("Test erfolgreich"));
        QCOMPARE(Controls(*p.form).ENameOfSlave->text(), QString("Arbeitsplatz-PC"));

        // Apply, then read back what the adapter holds.
        Controls(*p.form).BApply->click();
        // Apply sends asynchronously; once the exchange is idle the button turns off again.
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        QVERIFY(!Controls(*p.form).BApply->isEnabled());
        // The edit is thrown away by reading back, which shows that the adapter really holds
        // "Waage 3".
        Controls(*p.form).ELocalName->setText("verworfen");
        Controls(*p.form).BReadBack->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        QCOMPARE(Controls(*p.form).ELocalName->text(), QString("Waage 3"));
        QVERIFY(Controls(*p.form).CBEnableMasterMode->isChecked());

        // The test paired the adapter with the computer; the old pairing of the absent device goes.
        const TPairedControls paired = PairedControls(*p.form);
        Controls(*p.form).PageControl1->setCurrentWidget(paired.TSPairedDevices);
        // Three rows now: the printer, the absent device's address, and the computer, which the
        // PIN test added at row 2.
        QTRY_COMPARE_WITH_TIMEOUT(paired.SGPaired->rowCount(), 3, kTimeout);
        QCOMPARE(paired.SGPaired->item(2, 0)->text(), QString("Arbeitsplatz-PC"));
        paired.SGPaired->setCurrentCell(1, 0);
        QCOMPARE(paired.SGPaired->item(1, 1)->text(), QString("00-0A-3A-12-34-56"));
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Yes; });
        paired.BDeletePairing->click();
        QTRY_COMPARE_WITH_TIMEOUT(paired.SGPaired->rowCount(), 2, kTimeout);

        // Exit: the session closes on the wire.
        p.form->close();
        p.End();
        QTRY_VERIFY_WITH_TIMEOUT(p.sim.SessionClosed(), kTimeout);
        const QWidgetList windows = QApplication::topLevelWidgets();
        // No PIN dialog may outlive the program's end.
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* window) { return qobject_cast<TFAsk4PIN*>(window); }));

        // What the adapter keeps.
        const std::vector<std::uint8_t> address(computer.address.begin(), computer.address.end());
        // The stored address element: 0x25, the length 6, then the six address bytes.
        std::vector<std::uint8_t> addressElement{0x25, 6};
        addressElement.insert(addressElement.end(), address.begin(), address.end());
        QCOMPARE(*p.sim.ParameterValue(REMOTE_BD_ADDR), addressElement);
        // Channel 1 of the computer's serial port, encoded like the master mode flag, with 0x08
        // followed by the value.
        QCOMPARE(*p.sim.ParameterValue(REMOTE_SCN), (std::vector<std::uint8_t>{0x08, 1}));
        QCOMPARE(*p.sim.ParameterValue(MASTER_MODE), (std::vector<std::uint8_t>{0x08, 1}));
        const std::vector<std::uint8_t> name = *p.sim.ParameterValue(LOCAL_NAME);
        // Skips the element's two leading bytes; the expected string of length 8 holds "Waage 3"
        // with its terminating zero.
        QCOMPARE(std::string(name.begin() + 2, name.end()), std::string("Waage 3", 8));
        // The printer's pairing stays, the computer's is added, and the deleted address is gone.
        QCOMPARE(p.sim.Pairings(), (std::vector<BD_ADDR>{scenario.devices[1].address, computer.address}));
        QCOMPARE(p.sim.OpenTestConnections(), std::size_t(0));
        // Keeps this run's frames under the extra tag "whole-job".
        KeepFrameLog(p.sim, "whole-job");
    }
};

QTEST_MAIN(ConnectionsTest)
#include "ConnectionsTest.moc"
