// The adapter's configuration end to end: what the simulated adapter holds shows in the
// windows, what the user enters reaches the adapter exactly, for both adapter kinds.
#include "tests/support/E2eSupport.h"
#include "tests/support/WindowControls.h"

#include "core/config/ParameterTable.h"
#include "core/wire/Identity.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "sim/TSimWire.h"
#include "tests/support/SessionForm.h"

#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fifteen seconds in milliseconds, the budget for a whole parameter read and for the block
// adapter's windows to fill.
constexpr int kTimeout = 15000;

// Narrows each int to one byte, so a literal list such as {0x09, 0, 250} becomes exactly three
// bytes in that order.
Bytes Element(std::initializer_list<int> values) {
    Bytes bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// Builds the byte 0x25, a one-byte length and then the text's bytes: "ab" gives {0x25, 2, 'a',
// 'b'}. The name expectation passes its text with a trailing NUL, so there the length counts the
// NUL too; the PIN expectation passes none.
Bytes TextElement(const std::string& text) {
    Bytes bytes(2 + text.size());
    bytes[0] = 0x25;
    bytes[1] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + 2);
    return bytes;
}

// The program's windows on one simulated adapter.
struct TRoundTripProgram {
    // Clears the terminating flag before the adapter starts, so a flag left by an earlier test
    // cannot end this one. Both settings windows get the form as their Qt parent, so the form owns
    // and destroys them. The simulated port on the command line makes the program open it directly
    // instead of probing. If the adapter fails to start, QVERIFY records the failure and returns
    // from the constructor, leaving rs232 and at null.
    explicit TRoundTripProgram(TSimScenario scenario) : sim(std::move(scenario)) {
        ResetApplicationTerminating();
        QVERIFY(sim.Start());
        rs232 = new TFRS232Settings(form.Sync(), form.get());
        at = new TFATSettings(form.Sync(), form.get());
        form->SetCommandLine({"tessarlink-config", QString::fromStdString(sim.PortName())});
        form->show();
    }
    // Destroys the windows and their session first, while the simulated adapter and the scripted
    // user are still alive; rs232 and at dangle after this.
    ~TRoundTripProgram() { form.reset(); }

    // Fresh bundles of the main window's and the serial page's controls on each call.
    TForm1Controls main() { return Controls(*form); }
    TRS232Controls serial() { return Controls(*rs232); }

    // Members are built in declaration order and torn down in reverse: the scripted user exists
    // before any window can show a box and outlives them all, and the adapter exists before the
    // form.
    TScriptedUser user;
    TSimAdapter sim;
    TSessionForm form;
    // Owned by the form through their Qt parent, never deleted here.
    TFRS232Settings* rs232 = nullptr;
    TFATSettings* at = nullptr;
};

// Ids of the requests whose set flag matches, in the order the adapter got them, starting at index
// from; a from at or past the end gives an empty list. Passing a snapshot of the request count
// keeps only the requests that came after it.
std::vector<std::uint16_t> Ids(const std::vector<TSimParameterRequest>& requests, bool set,
                               std::size_t from = 0) {
    std::vector<std::uint16_t> ids;
    for (std::size_t i = from; i < requests.size(); ++i)
        if (requests[i].set == set)
            ids.push_back(requests[i].id);
    return ids;
}

// Concatenates the step ids of the groups in the order given, so {GeneralReadOrder(),
// SerialReadOrder()} is every general id followed by every serial id.
std::vector<std::uint16_t> OrderOf(std::initializer_list<std::span<const TParameterStep>> groups) {
    std::vector<std::uint16_t> ids;
    for (auto group : groups)
        for (const TParameterStep& step : group)
            ids.push_back(step.id);
    return ids;
}

// Only counts the reads against the expected total and waits for the exchange to go idle; whether
// they came in the right order is compared after the wait.
bool ReadComplete(TRoundTripProgram& p) {
    return Ids(p.sim.ParameterRequests(), false).size() ==
               OrderOf({GeneralReadOrder(), SerialReadOrder()}).size() &&
           ConfigExchangeIdle(p.form.Sync());
}

// Copies bytes offset up to offset + size of the block; the range must lie inside the block, as
// the kept-range tables are checked against full-size blocks.
Bytes Range(const std::vector<std::uint8_t>& block, const TSimByteRange& range) {
    return Bytes(block.begin() + static_cast<std::ptrdiff_t>(range.offset),
                 block.begin() + static_cast<std::ptrdiff_t>(range.offset + range.size));
}

// The same name twice: as a QString for the widgets and as raw UTF-8 for what reaches the adapter.
// The literal is split because a hex escape takes every following hex digit, so "\xBC" followed
// directly by "chenwaage" would swallow the "c".
const QString kName = QString::fromUtf8("Küchenwaage Größe Ä");
const std::string kNameUtf8 = "K\xC3\xBC"
                              "chenwaage Gr\xC3\xB6\xC3\x9F"
                              "e \xC3\x84";
const QString kPin = "1234567890ABCDEF"; // all 16 characters the field takes

} // namespace

// Each slot builds its own program on its own simulated adapter, so no state carries from one test
// to the next.
class ConfigRoundTripTest : public QObject {
    Q_OBJECT

private slots:
    // The program saves its settings on the way out; never into the user's own file.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Read, compare the windows with the adapter's defaults, change every field, apply, check each
    // written value, then undo unapplied edits by reading back.
    void parameterAdapterRoundTrip() {
        TRoundTripProgram p(TSimScenario::Default());
        QTRY_VERIFY_WITH_TIMEOUT(ReadComplete(p), kTimeout);

        // What the adapter holds is what the windows show.
        QCOMPARE(Ids(p.sim.ParameterRequests(), false), OrderOf({GeneralReadOrder(), SerialReadOrder()}));
        // These are the values the default scenario's adapter answers with.
        QCOMPARE(p.main().ELocalName->text(), QString("Tessarlink"));
        QCOMPARE(p.main().EPIN->text(), QString("0000"));
        QVERIFY(p.main().CBEnforceAuthentication->isChecked());
        QVERIFY(p.main().CBScannable->isChecked() && p.main().CBPageable->isChecked() &&
                p.main().CBPairable->isChecked());
        QVERIFY(p.main().CBReconn->isChecked() && !p.main().CBConOnDtr->isChecked());
        QVERIFY(p.main().CBDiscOnDtrDrop->isChecked());
        QCOMPARE(p.serial().CBBaudRate->currentText(), QString("115200"));
        QCOMPARE(p.serial().CBFlowControl->currentText(), QString("Hardware"));
        QCOMPARE(p.serial().CBDataBits->currentText(), QString("8"));
        QCOMPARE(p.at->Timeout(), 100);

        // The user changes everything there is to change.
        p.main().ELocalName->setText(kName);
        p.main().EPIN->setText(kPin);
        p.main().CBEnforceEncryption->setChecked(true);
        p.main().CBScannable->setChecked(false);
        p.main().CBPairable->setChecked(false);
        p.main().CBEnableMasterMode->setChecked(true);
        p.main().CBConOnDtr->setChecked(true);
        p.main().CBReconn->setChecked(false);
        p.main().CBDiscOnDtrDrop->setChecked(false);
        p.serial().CBBaudRate->setCurrentIndex(7);    // 57600
        p.serial().CBParity->setCurrentIndex(2);      // Even
        p.serial().CBStopBits->setCurrentIndex(1);    // 2
        p.serial().CBFlowControl->setCurrentIndex(1); // None
        p.rs232->SetConnectedToIndex(2);              // PC
        p.serial().CBIgnoreRPN->setChecked(true);
        p.serial().CBSendRPN->setChecked(true);
        p.serial().CBAckNak->setChecked(true);
        p.serial().CBLowLatency->setChecked(true);
        p.at->SetLocalEnable(0);
        p.at->SetRemoteEnable(1);
        p.at->SetTimeout(250);
        // The edits alone must have enabled Apply; nothing is written until it is clicked.
        QVERIFY(p.main().BApply->isEnabled());

        // The reads already logged are skipped by starting Ids at this count, so only the writes
        // caused by Apply are compared.
        const std::size_t before = p.sim.ParameterRequests().size();
        p.main().BApply->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form.Sync()), 3000);
        // With nothing pending after the write, both buttons go back to disabled.
        QVERIFY(!p.main().BApply->isEnabled() && !p.main().BReadBack->isEnabled());
        QCOMPARE(Ids(p.sim.ParameterRequests(), true, before),
                 OrderOf({GeneralWriteOrder(), SerialWriteOrder()}));

        // One expected element per written parameter. The timeout 250 arrives as the bytes 0 and
        // 250 after the leading 0x09, and the name carries its UTF-8 bytes plus the trailing NUL.
        const std::map<std::uint16_t, Bytes> expected{
            {MASTER_MODE, Element({0x08, 1})},
            {REMOTE_SCN, Element({0x08, 0})},
            {DISCONNECT_REASON_MASTER, Element({0x08, 0})},
            {CONNECT_REASON, Element({0x08, 1})},
            {LOCAL_NAME, TextElement(kNameUtf8 + std::string(1, '\0'))},
            {PIN, TextElement(kPin.toStdString())},
            {SECURITY_MODE, Element({0x08, 0x2B})},
            {CONFIG_DISABLE, Element({0x08, 0})},
            {ATCMD_LOCAL_ENABLE, Element({0x08, 0})},
            {ATCMD_REMOTE_ENABLE, Element({0x08, 1})},
            {ATCMD_DATA_TIMEOUT, Element({0x09, 0, 250})},
            {RS232_MODE, Element({0x08, 2})},
            {RS232_BAUD_RATE, Element({0x08, 6})},
            {RS232_PARITY, Element({0x08, 0x18})},
            {RS232_STOP_BITS, Element({0x08, 4})},
            {RS232_FLOW_CTRL, Element({0x08, 0})},
            {RPN_MODE, Element({0x08, 3})},
            {ACK_NAK_ON_RECEIVE, Element({0x08, 1})},
            {LOW_LATENCY, Element({0x08, 1})},
        };
        // A mismatch fails with the parameter's name, so the failing entry is visible without a
        // debugger.
        for (const auto& [id, element] : expected)
            QVERIFY2(p.sim.ParameterValue(id) == element, ParameterName(id));

        // "Abbrechen" throws away what was not applied: the page shows what the adapter holds.
        p.main().ELocalName->setText("x");
        p.main().EPIN->setText("9");
        p.serial().CBBaudRate->setCurrentIndex(1);
        QVERIFY(p.main().BReadBack->isEnabled());
        p.main().BReadBack->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form.Sync()), 3000);
        // The read-back restores what the adapter holds; nothing differs from it afterwards, so
        // both buttons end disabled.
        QVERIFY(!p.main().BApply->isEnabled() && !p.main().BReadBack->isEnabled());
        QCOMPARE(p.main().ELocalName->text(), kName);
        QCOMPARE(p.main().EPIN->text(), kPin);
        QCOMPARE(p.serial().CBBaudRate->currentText(), QString("57600"));
        QCOMPARE(p.serial().CBParity->currentText(), QString("Even"));
        QVERIFY(!p.main().CBScannable->isChecked() && !p.main().CBPairable->isChecked());
        QCOMPARE(p.rs232->ConnectedToIndex(), 2);
        QCOMPARE(p.at->Timeout(), 250);
        // The default adapter never warns; any box here would be unexpected.
        QVERIFY(p.user.boxes.empty());
        p.form.reset();
        KeepFrameLog(p.sim, "parameters");
    }

    // The adapter refuses four of the reads: each control tied to one is disabled and keeps the
    // value it showed before. The refused data timeout disables the button to the AT settings as a
    // whole, while an answered neighbour stays usable.
    void refusedParametersMarkTheirControls() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.refusedParameters = {RS232_DATA_BITS, DISCONNECT_REASON_MASTER, ATCMD_DATA_TIMEOUT,
                                      LOW_LATENCY};
        TRoundTripProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(ReadComplete(p), kTimeout);
        QVERIFY(!p.serial().CBDataBits->isEnabled());
        QCOMPARE(p.serial().CBDataBits->currentText(), QString("8"));
        QVERIFY(!p.main().CBDiscOnDtrDrop->isEnabled() && p.main().CBDiscOnDtrDrop->isChecked());
        QVERIFY(!p.main().BATSettings->isEnabled());
        QVERIFY(!p.serial().CBLowLatency->isEnabled() && !p.serial().CBLowLatency->isChecked());
        QVERIFY(p.serial().CBAckNak->isEnabled()); // answered, so usable
    }

    // No parameter is ever answered. The ticker starts before the program so it counts over the
    // whole wait: more than 100 ticks at 100 ms means the event loop ran for over ten seconds
    // while the read was waiting.
    void aSilentAdapterCannotHoldTheWindow() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.allParametersSilent = true;
        // Timers keep firing while the read waits out the silent adapter inside its dispatch.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(100);
        TRoundTripProgram p(scenario);
        // Forty seconds leaves room for the read to wait out every one of the unanswered requests.
        QTRY_VERIFY_WITH_TIMEOUT(Ids(p.sim.ParameterRequests(), false).size() == 22, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form.Sync()), 3000);
        QVERIFY2(ticks > 100, qPrintable(QString("ticks %1").arg(ticks))); // about 21 s of waiting
        // With no answer the name field stays empty.
        QCOMPARE(p.main().ELocalName->text(), QString());
    }

    // The type 1 adapter with this firmware exchanges whole configuration blocks instead of single
    // parameters.
    void blockAdapterRoundTrip() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = 1;
        scenario.version = "1.60.3";
        TRoundTripProgram p(scenario);
        // Polls with a 10 ms wait per try until the extended block has been requested.
        QTRY_VERIFY_WITH_TIMEOUT(p.sim.WaitForFrame(TL_READ_CONFIG_EXT, std::chrono::milliseconds(10)),
                                 kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(p.main().ELocalName->text(), QString("Tessarlink"), kTimeout);
        QTRY_VERIFY(p.rs232->ConnectedToIndex() == 0 && p.serial().CBSendRPN->isChecked());
        // The blocks as first read, kept to check that writing leaves the bytes the program does
        // not edit unchanged.
        const Bytes received = p.sim.ConfigBlock();
        const Bytes receivedExt = p.sim.ConfigBlockExt();

        // The old firmware is pointed out once.
        QCOMPARE(p.user.boxes.size(), std::size_t(1));
        QCOMPARE(p.user.boxes[0].caption, Str(1353));

        QCOMPARE(p.main().EPIN->text(), QString("0000"));
        QVERIFY(p.main().CBEnforceAuthentication->isChecked());
        QCOMPARE(p.serial().CBBaudRate->currentText(), QString("115200"));
        QCOMPARE(p.serial().CBFlowControl->currentText(), QString("Hardware"));
        // A fresh read leaves nothing to apply.
        QVERIFY(!p.main().BApply->isEnabled());

        p.main().ELocalName->setText(kName);
        p.main().EPIN->setText(kPin);
        p.main().CBEnforceEncryption->setChecked(true);
        p.main().CBEnableMasterMode->setChecked(true);
        p.serial().CBBaudRate->setCurrentIndex(5);    // 19200, code 4
        p.serial().CBParity->setCurrentIndex(2);      // Even
        p.serial().CBFlowControl->setCurrentIndex(1); // None
        p.rs232->SetConnectedToIndex(2);              // PC
        p.serial().CBIgnoreRPN->setChecked(true);
        p.main().BApply->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form.Sync()), 3000);
        QVERIFY(p.sim.WaitForFrame(TL_WRITE_CONFIG, std::chrono::seconds(2)));

        const Bytes block = p.sim.ConfigBlock();
        const Bytes ext = p.sim.ConfigBlockExt();
        QCOMPARE(block.size(), kConfigBlockSize);
        QCOMPARE(ext.size(), kConfigBlockExtSize);
        // Every byte range listed as kept must come back exactly as it was read.
        for (const TSimByteRange& range : kSimConfigBlockKept)
            QCOMPARE(Range(block, range), Range(received, range));
        for (const TSimByteRange& range : kSimConfigBlockExtKept)
            QCOMPARE(Range(ext, range), Range(receivedExt, range));
        // The PIN field is the 16 characters followed by a NUL, 17 bytes at offsets 13 to 29.
        const std::string pin = kPin.toStdString();
        Bytes pinField(pin.begin(), pin.end());
        pinField.push_back(0);
        QCOMPARE(Bytes(block.begin() + 13, block.begin() + 30), pinField);
        // Reads from offset 35 up to the first NUL and compares that with the UTF-8 name.
        QCOMPARE(std::string(reinterpret_cast<const char*>(block.data()) + 35), kNameUtf8);
        QCOMPARE(p.sim.LocalName(), kNameUtf8);
        QCOMPARE(block[6], 1);  // master mode
        QCOMPARE(block[31], 1); // encryption
        QCOMPARE(block[32], 4); // 19200
        QCOMPARE(block[34], 0); // no flow control
        QCOMPARE(ext[54], 16);  // PIN length
        QCOMPARE(ext[76], 4);
        QCOMPARE(ext[77], 0x1B); // even parity, 8 data bits, new layout
        QCOMPARE(ext[83], 2);    // PC
        QCOMPARE(ext[85], 1);

        // Reading back refills the windows from what the adapter now holds.
        p.main().ELocalName->setText("x");
        // Enabled by hand before the click, since a disabled button ignores clicks.
        p.main().BReadBack->setEnabled(true);
        p.main().BReadBack->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.main().ELocalName->text(), kName, kTimeout);
        QTRY_VERIFY(!p.main().BApply->isEnabled() && !p.main().BReadBack->isEnabled());
        QCOMPARE(p.main().EPIN->text(), kPin);
        QCOMPARE(p.serial().CBBaudRate->currentText(), QString("19200"));
        // Still the single firmware warning: reading back does not repeat it.
        QCOMPARE(p.user.boxes.size(), std::size_t(1));
        p.form.reset();
        KeepFrameLog(p.sim, "blocks");
    }
};

// Generates main, which creates the application object and runs every private slot in turn.
QTEST_MAIN(ConfigRoundTripTest)
#include "ConfigRoundTripTest.moc"
