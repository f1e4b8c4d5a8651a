// The RS232 and AT command dialogs: their items and defaults, the OK button that waits for a
// change, the modem notice, the value accessors, the defaults button, the end by OK or
// Cancel, and the timeout edit with its message.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/WindowControls.h"

#include "core/wire/TlFrames.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"

#include <QComboBox>
#include <QSignalSpy>

#include <functional>
#include <optional>

namespace {

// Collects the item texts in list order, so a whole list can be compared in one QCOMPARE. A box
// with no items gives an empty list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A choice from a combo box's list, as the user makes it.
void Choose(QComboBox* box, int item) {
    // setCurrentIndex alone only changes the selection. Emitting activated as well imitates a
    // user's pick, and that is what the dialog's change handlers respond to. Other tests here rely
    // on selections made by the program running no handler.
    box->setCurrentIndex(item);
    emit box->activated(item);
}

using RS232Action = std::function<void(TFRS232Settings&)>;

} // namespace

// Each test function gets a fresh session and sync pair, because init runs before every slot and
// cleanup after it. Dialogs built on the pair never outlive it.
class SettingsDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TAdapterSession> session;
    std::unique_ptr<TConfigSync> sync;

private slots:
    void init() {
        session = std::make_unique<TAdapterSession>();
        // The sync object is built on the session, so it has to come second here and go first in
        // cleanup.
        sync = std::make_unique<TConfigSync>(*session);
    }
    void cleanup() {
        sync.reset();
        session.reset();
    }

    // Only the baud rate box starts with an item selected. The other four start at -1, and the
    // data bits box is also disabled.
    void rs232DialogStartsAsDesigned() {
        TFRS232Settings dialog(*sync);
        TRS232Controls ui = Controls(dialog);
        QCOMPARE(dialog.windowTitle(), Str(1340));
        QCOMPARE(Items(ui.CBBaudRate), QStringList({"1200", "2400", "4800", "7200", "9600", "19200", "38400",
                                                    "57600", "115200", "230400"}));
        QCOMPARE(ui.CBBaudRate->currentText(), QString("2400"));
        QCOMPARE(Items(ui.CBDataBits), QStringList({"7", "8"}));
        QCOMPARE(Items(ui.CBParity), QStringList({"None", "Odd", "Even"}));
        QCOMPARE(Items(ui.CBStopBits), QStringList({"1", "2"}));
        QCOMPARE(Items(ui.CBFlowControl), QStringList({"Hardware", "None"}));
        for (QComboBox* box : {ui.CBDataBits, ui.CBParity, ui.CBStopBits, ui.CBFlowControl})
            QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!ui.CBDataBits->isEnabled());
        QCOMPARE(dialog.ConnectedToIndex(), 0);
        QCOMPARE(dialog.RpnMode(), std::uint8_t(0));
        QVERIFY(!ui.CBLowLatency->isEnabled() && !ui.CBLowLatency->isChecked());
        QVERIFY(!ui.CBAckNak->isEnabled() && !ui.CBAckNak->isChecked());
        QCOMPARE(ui.CBIgnoreRPN->toolTip(), Str(1347));
        QCOMPARE(ui.CBSendRPN->toolTip(), Str(1348));
        QCOMPARE(ui.BCancel->text(), Str(1501));
        QCOMPARE(ui.BDefault->text(), Str(1538));
        // The dialog registers itself with the sync object on construction, without any further
        // call.
        QCOMPARE(sync->RS232Dialog(), &dialog);
    }

    // Every user action counts as a change. Values written through the setters for parity and baud
    // rate do not, and neither does clicking the Auto radio that is already checked. SetRpnMode is
    // the one setter that does enable OK.
    void okWaitsForAChange_data() {
        QTest::addColumn<RS232Action>("change");
        QTest::addColumn<bool>("enablesOk");
        // A pointer to member lets one helper serve any combo box field. The dialog's controls are
        // fetched only when the action runs, because each row builds its own dialog.
        auto choose = [](QComboBox* TRS232Controls::*box, int item) {
            return RS232Action([box, item](TFRS232Settings& d) { Choose(Controls(d).*box, item); });
        };
        auto toggle = [](QCheckBox* TRS232Controls::*box) {
            return RS232Action([box](TFRS232Settings& d) { (Controls(d).*box)->toggle(); });
        };
        QTest::newRow("baud rate chosen") << choose(&TRS232Controls::CBBaudRate, 8) << true;
        QTest::newRow("parity chosen") << choose(&TRS232Controls::CBParity, 2) << true;
        QTest::newRow("stop bits chosen") << choose(&TRS232Controls::CBStopBits, 1) << true;
        QTest::newRow("flow control chosen") << choose(&TRS232Controls::CBFlowControl, 0) << true;
        QTest::newRow("ignore remote settings") << toggle(&TRS232Controls::CBIgnoreRPN) << true;
        QTest::newRow("send own settings") << toggle(&TRS232Controls::CBSendRPN) << true;
        QTest::newRow("low latency") << toggle(&TRS232Controls::CBLowLatency) << true;
        QTest::newRow("ACK on LF") << toggle(&TRS232Controls::CBAckNak) << true;
        QTest::newRow("connected to PC")
            << RS232Action([](TFRS232Settings& d) { Controls(d).RGConnectedToPC->click(); }) << true;
        QTest::newRow("a received parity is no change")
            << RS232Action([](TFRS232Settings& d) { d.SetParity(0x18); }) << false;
        QTest::newRow("a received rate is no change")
            << RS232Action([](TFRS232Settings& d) { d.SetBaudRateCode(7); }) << false;
        QTest::newRow("a received RPN mode is")
            << RS232Action([](TFRS232Settings& d) { d.SetRpnMode(2); }) << true;
        QTest::newRow("clicking the chosen item again")
            << RS232Action([](TFRS232Settings& d) { Controls(d).RGConnectedToAuto->click(); }) << false;
    }
    void okWaitsForAChange() {
        QFETCH(RS232Action, change);
        QFETCH(bool, enablesOk);
        TScriptedUser user;
        TFRS232Settings dialog(*sync);
        // OK is enabled before show to prove that showing the dialog disables it again.
        Controls(dialog).BOk->setEnabled(true);
        dialog.show();
        QVERIFY(!Controls(dialog).BOk->isEnabled());

        change(dialog);
        QCOMPARE(Controls(dialog).BOk->isEnabled(), enablesOk);
    }

    // The notice appears once whether the user picks Modem or the adapter reports mode 1. A second
    // report of mode 1 adds nothing. Picking PC and the unknown mode 7 show no notice.
    void modemNoticeComesBeforeOk_data() {
        QTest::addColumn<RS232Action>("select");
        QTest::addColumn<int>("notices");
        QTest::newRow("user picks Modem")
            << RS232Action([](TFRS232Settings& d) { Controls(d).RGConnectedToModem->click(); }) << 1;
        QTest::newRow("adapter reports Modem")
            << RS232Action([](TFRS232Settings& d) { d.SetRS232Mode(1); }) << 1;
        QTest::newRow("adapter reports Modem twice") << RS232Action([](TFRS232Settings& d) {
            d.SetRS232Mode(1);
            d.SetRS232Mode(1);
        }) << 1;
        QTest::newRow("user picks PC")
            << RS232Action([](TFRS232Settings& d) { Controls(d).RGConnectedToPC->click(); }) << 0;
        QTest::newRow("unknown mode leaves the choice")
            << RS232Action([](TFRS232Settings& d) { d.SetRS232Mode(7); }) << 0;
    }
    void modemNoticeComesBeforeOk() {
        QFETCH(RS232Action, select);
        QFETCH(int, notices);
        TScriptedUser user;
        TFRS232Settings dialog(*sync);
        dialog.show();
        std::vector<bool> okWhenShown;
        // onBox runs while each box is on screen and records OK's state at that moment. This
        // proves the notice comes while OK is still disabled.
        user.onBox = [&](const MessageBoxRequest&) {
            okWhenShown.push_back(Controls(dialog).BOk->isEnabled());
        };

        select(dialog);
        QCOMPARE(int(user.boxes.size()), notices);
        for (const MessageBoxRequest& box : user.boxes) {
            QCOMPARE(box.caption, Str(1355));
            QCOMPARE(box.text, Str(1354));
            QCOMPARE(box.buttons, MbButtons::Ok);
            QCOMPARE(box.icon, MbIcon::Information);
        }
        if (notices > 0) {
            QCOMPARE(okWhenShown.front(), false);
            // After a notice, RS232Mode reads back 1 whichever way Modem was reached.
            QCOMPARE(dialog.RS232Mode(), std::uint8_t(1));
        }
    }

    void accessorsMapValuesToItems_data() {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<unsigned>("received");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("sent"); // -1: not sent
        // Rate codes 0 to 8 map to 2400 up to 230400, and 0xE0 maps to 1200. Code 9 has no item,
        // so the box shows nothing and BaudRateCode returns an empty optional.
        QTest::newRow("1200 baud") << "rate" << 0xE0u << "1200" << 0xE0;
        QTest::newRow("2400 baud") << "rate" << 0u << "2400" << 0;
        QTest::newRow("115200 baud") << "rate" << 7u << "115200" << 7;
        QTest::newRow("230400 baud") << "rate" << 8u << "230400" << 8;
        QTest::newRow("unknown rate code") << "rate" << 9u << "" << -1;
        QTest::newRow("parity none") << "parity" << 0x00u << "None" << 0;
        QTest::newRow("parity odd") << "parity" << 0x08u << "Odd" << 0x08;
        QTest::newRow("parity even") << "parity" << 0x18u << "Even" << 0x18;
        // Parity uses only the bits 0x18: 0x10 alone is shown as None and reads back 0. 0xC8
        // masked gives 0x08, so it is shown as Odd.
        QTest::newRow("parity 0x10") << "parity" << 0x10u << "None" << 0;
        QTest::newRow("parity odd among other bits") << "parity" << 0xC8u << "Odd" << 0x08;
        QTest::newRow("one stop bit") << "stop" << 0u << "1" << 0;
        QTest::newRow("two stop bits") << "stop" << 4u << "2" << 4;
        // Any nonzero stop value shows "2" and reads back as 4.
        QTest::newRow("stop bits any nonzero") << "stop" << 1u << "2" << 4;
        // Data bits have no getter, so these rows check only the display: 2 shows 7, 3 shows 8,
        // and any other value also shows 8.
        QTest::newRow("seven data bits") << "data" << 2u << "7" << -1;
        QTest::newRow("eight data bits") << "data" << 3u << "8" << -1;
        QTest::newRow("data bits other") << "data" << 0u << "8" << -1;
        QTest::newRow("hardware flow control") << "flow" << 1u << "Hardware" << 1;
        QTest::newRow("no flow control") << "flow" << 0u << "None" << 0;
        // Only 1 means hardware flow control. 12 is shown as None and reads back 0.
        QTest::newRow("flow control other") << "flow" << 12u << "None" << 0;
    }
    void accessorsMapValuesToItems() {
        QFETCH(QString, parameter);
        QFETCH(unsigned, received);
        QFETCH(QString, shown);
        QFETCH(int, sent);
        TFRS232Settings dialog(*sync);
        TRS232Controls ui = Controls(dialog);
        QComboBox* box = nullptr;
        std::optional<std::uint8_t> value;
        if (parameter == "rate") {
            dialog.SetBaudRateCode(received);
            box = ui.CBBaudRate;
            value = dialog.BaudRateCode();
        } else if (parameter == "parity") {
            dialog.SetParity(received);
            box = ui.CBParity;
            value = dialog.Parity();
        } else if (parameter == "stop") {
            dialog.SetStopBits(received);
            box = ui.CBStopBits;
            value = dialog.StopBits();
        } else if (parameter == "data") {
            dialog.SetDataBits(received);
            box = ui.CBDataBits;
        } else {
            dialog.SetFlowControl(received);
            box = ui.CBFlowControl;
            value = dialog.FlowControl();
        }
        QCOMPARE(box->currentText(), shown);
        // A sent value of -1 means nothing is read back. Only the rate row then expects an empty
        // optional. The data rows never fill value, so their check stops at the displayed text.
        if (sent >= 0)
            QCOMPARE(value, std::optional<std::uint8_t>(sent));
        else if (parameter == "rate")
            QVERIFY(!value);
    }

    void remoteSettingsAndOptionsAreIndependentBits() {
        TScriptedUser user;
        TFRS232Settings dialog(*sync);
        // Bit 0 of the RPN mode drives the ignore box and bit 1 the send box. Mode 3 checks both
        // and reads back 3.
        for (unsigned mode : {0u, 1u, 2u, 3u}) {
            dialog.SetRpnMode(mode);
            QCOMPARE(Controls(dialog).CBIgnoreRPN->isChecked(), bool(mode & 1));
            QCOMPARE(Controls(dialog).CBSendRPN->isChecked(), bool(mode & 2));
            QCOMPARE(dialog.RpnMode(), std::uint8_t(mode));
        }
        dialog.SetAckNak(5);
        dialog.SetLowLatency(1);
        // SetAckNak(5) reads back 1, so any nonzero value is stored as 1. Setting the value does
        // not enable the checkbox; only the Enable calls do.
        QCOMPARE(dialog.AckNak(), std::uint8_t(1));
        QCOMPARE(dialog.LowLatency(), std::uint8_t(1));
        QVERIFY(!Controls(dialog).CBAckNak->isEnabled());
        dialog.EnableAckNak();
        dialog.EnableLowLatency();
        QVERIFY(Controls(dialog).CBAckNak->isEnabled() && Controls(dialog).CBLowLatency->isEnabled());
        Controls(dialog).GBRPN->setEnabled(false);
        dialog.EnableRpn();
        QVERIFY(Controls(dialog).GBRPN->isEnabled());
        for (unsigned mode : {0u, 1u, 2u}) {
            // Modes 0 to 2 read back as set. The scripted user answers the modem notice that mode
            // 1 raises.
            dialog.SetRS232Mode(mode);
            QCOMPARE(dialog.RS232Mode(), std::uint8_t(mode));
        }
    }

    // Default sets 115200, None, 8, Hardware, Auto, and zero for RPN, ACK/NAK and low latency. The
    // stop bits keep the 2 set before.
    void defaultsKeepTheStopBits() {
        TScriptedUser user;
        TFRS232Settings dialog(*sync);
        TRS232Controls ui = Controls(dialog);
        dialog.SetStopBits(4);
        dialog.SetBaudRateCode(0xE0);
        dialog.SetParity(0x18);
        dialog.SetRS232Mode(1);
        dialog.SetRpnMode(3);
        dialog.EnableAckNak();
        dialog.SetAckNak(1);
        dialog.SetLowLatency(1);
        dialog.SetFlowControl(0);
        dialog.show();
        // SetRS232Mode(1) already showed the modem notice, so boxes are counted from here.
        const std::size_t boxesBefore = user.boxes.size();

        ui.BDefault->click();
        QCOMPARE(ui.CBBaudRate->currentText(), QString("115200"));
        QCOMPARE(ui.CBParity->currentText(), QString("None"));
        QCOMPARE(ui.CBDataBits->currentText(), QString("8"));
        QCOMPARE(ui.CBFlowControl->currentText(), QString("Hardware"));
        QCOMPARE(ui.CBStopBits->currentText(), QString("2"));
        QCOMPARE(dialog.ConnectedToIndex(), 0);
        QCOMPARE(dialog.RpnMode(), std::uint8_t(0));
        QCOMPARE(dialog.AckNak(), std::uint8_t(0));
        QCOMPARE(dialog.LowLatency(), std::uint8_t(0));
        // The boxes that changed ran their handlers; going back to "Auto Detect" shows nothing.
        QVERIFY(ui.BOk->isEnabled());
        QCOMPARE(user.boxes.size(), boxesBefore);
    }

    void defaultsOnDefaultBoxesLeaveOkAlone() {
        TFRS232Settings dialog(*sync);
        dialog.show();
        // On a fresh dialog the checkboxes and the radio group already hold their defaults, so
        // only combo boxes change.
        Controls(dialog).BDefault->click();
        // Only the combo boxes changed, and they run no handler when the program sets them.
        QVERIFY(!Controls(dialog).BOk->isEnabled());
        QCOMPARE(Controls(dialog).CBBaudRate->currentText(), QString("115200"));
    }

    void okAndCancelEndTheDialog_data() {
        QTest::addColumn<int>("adapterType");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("result");
        // Adapter type 2 sends single parameter frames and type 1 uses configuration blocks. With
        // blocks, OK sends nothing, and Cancel and Escape each send one configuration read.
        QTest::addColumn<std::vector<std::uint16_t>>("frames");
        const std::vector<std::uint16_t> none;
        const std::vector<std::uint16_t> readConfig{TL_READ_CONFIG};
        // The serial group: eight writes on OK, ten reads on Cancel. The blocks carry the main
        // window's settings too and are not written without it.
        QTest::newRow("OK, parameters")
            << 2 << "ok" << int(QDialog::Accepted) << std::vector<std::uint16_t>(8, TL_PARAMETER_SET);
        QTest::newRow("OK, blocks") << 1 << "ok" << int(QDialog::Accepted) << none;
        QTest::newRow("Cancel, parameters")
            << 2 << "cancel" << int(QDialog::Rejected) << std::vector<std::uint16_t>(10, TL_PARAMETER_GET);
        QTest::newRow("Cancel, blocks") << 1 << "cancel" << int(QDialog::Rejected) << readConfig;
        QTest::newRow("Escape, blocks") << 1 << "escape" << int(QDialog::Rejected) << readConfig;
    }
    void okAndCancelEndTheDialog() {
        QFETCH(int, adapterType);
        QFETCH(QString, end);
        QFETCH(int, result);
        QFETCH(std::vector<std::uint16_t>, frames);
        // The adapter kind and the frame recorder are set up on the session before the dialog, so
        // every frame the dialog causes is recorded.
        TAdapterKind kind(*session, adapterType);
        TFrameRecorder sent(*session);
        TFRS232Settings dialog(*sync);
        dialog.show();
        // Checking Send RPN counts as a change and enables OK, which showing the dialog had
        // disabled. Without it the OK click would do nothing.
        Controls(dialog).CBSendRPN->setChecked(true);
        QSignalSpy finished(&dialog, &QDialog::finished);

        if (end == "ok")
            Controls(dialog).BOk->click();
        else if (end == "cancel")
            Controls(dialog).BCancel->click();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        // Exactly one finished signal is emitted, and the result tells accept from reject. Escape
        // ends the dialog like Cancel.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
        // The requests go out one after the other, each waiting for an answer that never comes.
        QTRY_COMPARE_WITH_TIMEOUT(sent.Types(), frames, 20000);
        // The transfer may still be running after the last frame goes out, so the test waits for
        // it to end as well.
        QTRY_VERIFY_WITH_TIMEOUT(!sync->TransferRunning(), 20000);
    }

    // The dialog attaches itself to the configuration's sync object and detaches when it goes:
    // the serial group is written while it is there, and refused with nothing sent once it is gone.
    void serialWritesNeedTheDialogThatIsThere() {
        // The recorder exists before the dialog, so the count taken later includes everything sent
        // while the dialog was there.
        TFrameRecorder sent(*session);
        std::optional<bool> completed;
        {
            TFRS232Settings dialog(*sync);
            sync->WriteSerialParameters([&](bool done) { completed = done; });
            QVERIFY(sync->TransferRunning());
            QTRY_VERIFY_WITH_TIMEOUT(!sent.Types().empty(), 5000);
            // Drops the running job while the dialog still exists. Its callback is never called,
            // as the check on completed below confirms.
            sync->DropJob();
        }
        QVERIFY(!completed);
        const std::size_t before = sent.Types().size();
        // With no dialog, the callback runs at once with false and no transfer starts.
        sync->WriteSerialParameters([&](bool done) { completed = done; });
        QVERIFY(completed && !*completed);
        QVERIFY(!sync->TransferRunning());
        // A short wait gives any queued send a chance to happen, so an unchanged count means
        // nothing went out.
        QTest::qWait(50);
        QCOMPARE(sent.Types().size(), before);
    }

    // The labels are fixed English text, except Cancel, which comes from the string table. The
    // edit takes at most four characters, and the timeout starts at 0.
    void atDialogStartsAsDesigned() {
        TFATSettings dialog(*sync);
        QCOMPARE(dialog.windowTitle(), QString("AT Commands"));
        QCOMPARE(Controls(dialog).CBEnLocal->text(), QString("Enable on Local RS232"));
        QCOMPARE(Controls(dialog).CBEnRemote->text(), QString("Enable on Remote SPP"));
        QCOMPARE(Controls(dialog).LabelTimeout->text(), QString("Data Timeout:"));
        QCOMPARE(Controls(dialog).LabelMs->text(), QString("ms"));
        QCOMPARE(Controls(dialog).EDataTimeout->maxLength(), 4);
        QCOMPARE(Controls(dialog).BCancel->text(), Str(1501));
        QCOMPARE(dialog.Timeout(), 0);
        QCOMPARE(sync->ATDialog(), &dialog);
    }

    // The setter takes 1 to 9999 and shows the value. Anything outside that range keeps the 77 set
    // before, and the setter never shows a message.
    void receivedTimeoutMustLieIn1To9999_data() {
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("250") << 250 << 250 << "250";
        QTest::newRow("lowest") << 1 << 1 << "1";
        QTest::newRow("highest") << 9999 << 9999 << "9999";
        QTest::newRow("zero") << 0 << 77 << "77";
        QTest::newRow("10000") << 10000 << 77 << "77";
        QTest::newRow("negative") << -5 << 77 << "77";
    }
    void receivedTimeoutMustLieIn1To9999() {
        QFETCH(int, received);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        TScriptedUser user;
        TFATSettings dialog(*sync);
        dialog.SetTimeout(77);
        dialog.SetTimeout(received);
        QCOMPARE(dialog.Timeout(), stored);
        QCOMPARE(Controls(dialog).EDataTimeout->text(), shown);
        QVERIFY(user.boxes.empty());
    }

    // Every change to the text is checked, and each one that is not all digits gives its own
    // message while the last valid value stays stored. For "-5", both "-" and "-5" give a message
    // and 250 stays. Typing accepts 0, unlike SetTimeout.
    void typedTimeoutIsCheckedOnEveryChange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("messages");
        QTest::newRow("digits") << "1500" << 1500 << 0;
        QTest::newRow("zero is taken") << "0" << 0 << 0;
        QTest::newRow("letter after a number") << "12a" << 12 << 1;
        QTest::newRow("one message a keystroke") << "12ab" << 12 << 2;
        QTest::newRow("a sign is no digit") << "-5" << 250 << 2;
        // The four-character limit cuts "123456" to "1234" before any check, so no message
        // appears.
        QTest::newRow("no more than four characters") << "123456" << 1234 << 0;
    }
    void typedTimeoutIsCheckedOnEveryChange() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(int, messages);
        TScriptedUser user;
        TFATSettings dialog(*sync);
        dialog.SetTimeout(250);
        dialog.show();
        // Clearing the edit shows no message and leaves 250 stored, as the "-5" row's counts show.
        Controls(dialog).EDataTimeout->clear();

        QTest::keyClicks(Controls(dialog).EDataTimeout, typed);
        QCOMPARE(dialog.Timeout(), stored);
        QCOMPARE(int(user.boxes.size()), messages);
        for (const MessageBoxRequest& box : user.boxes) {
            QCOMPARE(box.text, QString("Invalid Data Timeout"));
            QCOMPARE(box.caption, QString("ERROR"));
            QCOMPARE(box.buttons, MbButtons::Ok);
        }
    }

    // A checkbox click checks the edit again: "3x" gives a second message. The checkbox still
    // takes effect, and the timeout stays at 300.
    void checkBoxWithBadTimeoutAlsoComplains() {
        TScriptedUser user;
        TFATSettings dialog(*sync);
        dialog.SetTimeout(300);
        Controls(dialog).EDataTimeout->setText("3x");
        QCOMPARE(user.boxes.size(), std::size_t(1));
        Controls(dialog).CBEnLocal->click();
        QCOMPARE(user.boxes.size(), std::size_t(2));
        QCOMPARE(dialog.LocalEnable(), std::uint8_t(1));
        QCOMPARE(dialog.Timeout(), 300);
    }

    void showingAgainShowsTheStoredTimeout() {
        TScriptedUser user;
        TFATSettings dialog(*sync);
        dialog.SetTimeout(40);
        dialog.show();
        // The invalid character stays in the edit until the dialog is shown again.
        QTest::keyClicks(Controls(dialog).EDataTimeout, "z");
        QCOMPARE(Controls(dialog).EDataTimeout->text(), QString("40z"));
        Controls(dialog).BCancel->click();
        QVERIFY(!dialog.isVisible());

        dialog.show();
        // Showing the dialog refills the edit from the stored value, which discards the invalid
        // text.
        QCOMPARE(Controls(dialog).EDataTimeout->text(), QString("40"));
        QCOMPARE(dialog.Timeout(), 40);
    }

    void cancelKeepsWhatWasChanged() {
        TFATSettings dialog(*sync);
        dialog.show();
        Controls(dialog).CBEnRemote->click();
        // setText runs the same check as typing, so 900 is stored at once.
        Controls(dialog).EDataTimeout->setText("900");
        Controls(dialog).BCancel->click();
        // Cancel rolls nothing back: the values changed while the dialog was shown remain after
        // the reject.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog.RemoteEnable(), std::uint8_t(1));
        QCOMPARE(dialog.Timeout(), 900);

        dialog.SetLocalEnable(1);
        dialog.SetRemoteEnable(0);
        QCOMPARE(dialog.LocalEnable(), std::uint8_t(1));
        QCOMPARE(dialog.RemoteEnable(), std::uint8_t(0));
    }
};

QTEST_MAIN(SettingsDialogsTest)
#include "SettingsDialogsTest.moc"
