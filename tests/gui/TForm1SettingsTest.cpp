// The main window's settings page: the security boxes, the apply and read-back buttons, the
// defaults button, the dialogs it opens, the help label, and a layout that never cuts a
// caption off.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/WindowControls.h"

#include "core/common/TextConversion.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "tests/support/SessionForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The main window and its two dialogs as the program creates them, without the start-up
// routine: these tests look at the windows alone.
struct TWindows {
    // Stopping GPTimer comes first, before the dialogs are made or the window is shown. Both
    // dialogs get the window's sync object and the window itself. Then SetMainWindowTexts fills
    // the captions and the settings page is made current, all before show(). That way a test's
    // first check already sees the settings page laid out and visible.
    TWindows() {
        form->GPTimer()->stop();
        rs232 = std::make_unique<TFRS232Settings>(form.Sync(), form.get());
        at = std::make_unique<TFATSettings>(form.Sync(), form.get());
        form->SetMainWindowTexts();
        Controls(*form).PageControl1->setCurrentWidget(Controls(*form).TSSettings);
        form->show();
    }
    // Each call builds the control set from the window again; tests that touch many controls keep
    // one in a local instead.
    TForm1Controls ui() { return Controls(*form); }

    TSessionForm form;
    // Members are destroyed in reverse order of declaration, so both dialogs go before the window
    // they were given at construction.
    std::unique_ptr<TFRS232Settings> rs232;
    std::unique_ptr<TFATSettings> at;
};

struct TButtonState {
    bool apply;
    bool readBack;
};

// Text widgets whose caption does not fit the room the layout gave them.
QStringList ClippedCaptions(QWidget& window) {
    // Each entry names one widget by objectName, then its caption in quotes, then its actual size
    // and the size it needs. For example, a button 80x24 that needs 95x24 gives BApply "caption"
    // 80x24 < 95x24. An empty list means every checked caption fits.
    QStringList clipped;
    // This rectangle is in window coordinates. A widget placed partly outside it counts as clipped
    // even when it has all the size it asks for.
    const QRect inside = window.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Widgets hidden inside the window are skipped, such as the help label with its switch off
        // or the pages behind other tabs, so only what the user can see is judged.
        if (!widget->isVisibleTo(&window))
            continue;
        QString caption;
        QSize needed;
        // Only buttons (check boxes included), group boxes and labels carry a caption here; any
        // other widget is passed over at the continue below.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            caption = button->text();
            needed = button->minimumSizeHint();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            caption = group->title();
            needed = group->minimumSizeHint();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            caption = label->text();
            // For a wrapped label the needed width stays 0, so only its height can fail: the lines
            // the text takes at the label's present width decide it.
            if (label->wordWrap()) {
                // An unconstrained twin tells how high the wrapped text is at this width.
                QLabel twin(label->text());
                twin.setFont(label->font());
                twin.setWordWrap(true);
                needed = QSize(0, twin.heightForWidth(label->width()));
            } else {
                needed = label->minimumSizeHint();
            }
        } else {
            continue;
        }
        // A widget without a caption has nothing that could be cut.
        if (caption.isEmpty())
            continue;
        const QRect placed(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        // Being too small in either dimension, or not lying wholly inside the window, adds an
        // entry; both are tested for every widget that gets this far.
        if (widget->width() < needed.width() || widget->height() < needed.height() ||
            !inside.contains(placed))
            clipped << QString("%1 \"%2\" %3x%4 < %5x%6")
                           .arg(widget->objectName(), caption)
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(needed.width())
                           .arg(needed.height());
    }
    return clipped;
}

void ShrinkToMinimum(QWidget& window) {
    // The help text's lines depend on the width, the minimum on the lines: settle twice.
    for (int pass = 0; pass < 2; ++pass) {
        // Pending layout requests run first, so minimumSize reflects the current text and font;
        // the processEvents after the resize lets it settle before the next pass reads the minimum
        // again.
        QApplication::processEvents();
        window.resize(window.minimumSize());
        QApplication::processEvents();
    }
}

// Types each character as a key press carrying it, as a keyboard layout with umlauts does
// (QTest's key clicks take ASCII only).
} // namespace

// Each test slot builds its own TWindows, so no window state passes from one test to the next.
// Only the application font is global, and the layout test sets it and puts it back.
class TForm1SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Nothing here should end up in the user's own settings.
    void initTestCase() { QVERIFY(sandbox_.Valid()); }

    // Checks the state right after construction, with no edits made: nothing to apply yet,
    // read-back offered, Enter bound to apply, encryption locked while authentication is off, and
    // the target's name for display only.
    void startsAsDesigned() {
        TWindows w;
        QVERIFY(!w.ui().BApply->isEnabled());
        QVERIFY(w.ui().BReadBack->isEnabled());
        QVERIFY(w.ui().BApply->isDefault());
        QVERIFY(!w.ui().CBEnforceEncryption->isEnabled());
        QVERIFY(w.ui().ENameOfSlave->isReadOnly());
        // These are the edits' own limits; the byte limits of the adapter's fields are checked in
        // pinAndNameTakeWhatTheAdapterHoldsInBytes.
        QCOMPARE(w.ui().ELocalName->maxLength(), 248);
        QCOMPARE(w.ui().EPIN->maxLength(), 16);
        QVERIFY(!w.form->windowIcon().isNull());
        // 520x400 is the same floor the layout test holds the shrunk window to.
        QVERIFY(w.form->minimumWidth() >= 520 && w.form->minimumHeight() >= 400);
    }

    void captionsAndHintsComeFromTheStringTable() {
        TWindows w;
        TForm1Controls ui = w.ui();
        // Each pair holds what the widget shows and the string table id it must equal; the loop
        // below checks them in order.
        const std::vector<std::pair<QString, int>> captions = {
            {ui.Label7->text(), 1331},
            {ui.GBSecurity->title(), 1343},
            {ui.CBEnforceAuthentication->text(), 1119},
            {ui.CBEnforceAuthentication->toolTip(), 1120},
            {ui.CBEnforceEncryption->text(), 1121},
            {ui.CBScannable->text(), 1146},
            {ui.CBPageable->text(), 1147},
            {ui.Label6->text(), 1122},
            {ui.CBConfigDisable->text(), 1366},
            {ui.BRS232Settings->text(), 1539},
            {ui.LNameOfSlave->text(), 1342},
            {ui.CBEnableMasterMode->text(), 1302},
            {ui.CBDiscOnDtrDrop->text(), 1356},
            {ui.CBConOnDtr->text(), 1358},
            {ui.CBReconn->text(), 1364},
            {ui.CBDummDoedelMode->text(), 1540},
            {ui.CBAutoSDP->text(), 1138},
            {ui.BApply->text(), 1505},
            {ui.BReadBack->text(), 1501},
            {ui.BDefaultSettings->text(), 1538},
        };
        // QCOMPARE leaves the test at the first mismatch, so a failure reports only the first
        // wrong caption.
        for (const auto& [caption, id] : captions)
            QCOMPARE(caption, Str(id));
        // These captions and hints are compared with fixed text, not with a string table entry.
        QCOMPARE(ui.CBPairable->text(), QString("Pairable"));
        QCOMPARE(ui.BATSettings->text(), QString("AT Commands"));
        QCOMPARE(ui.GBMasterMode->title(), QString("Master Mode"));
        QCOMPARE(ui.GBMasterMode->toolTip(),
                 QString::fromUtf8("Diese Einstellungen werden aus der Umgebung übernommen"));
        QCOMPARE(ui.CBEnableMasterMode->toolTip(), QString::fromUtf8("Plug baut selbständig Verbing auf"));
    }

    void authenticationCarriesEncryption_data() {
        QTest::addColumn<bool>("startChecked");
        // startChecked is the box's state before the click, so each row checks one direction of
        // the toggle.
        QTest::newRow("checking enables and checks encryption") << false;
        QTest::newRow("unchecking disables and unchecks encryption") << true;
    }
    void authenticationCarriesEncryption() {
        QFETCH(bool, startChecked);
        TWindows w;
        TForm1Controls ui = w.ui();
        ui.CBEnforceAuthentication->setChecked(startChecked);
        // setChecked above may already have touched the buttons, so apply is turned off
        // afterwards; only the click itself can turn it on again for the check below.
        ui.BApply->setEnabled(false);

        ui.CBEnforceAuthentication->click();
        // From unchecked, the click checks authentication and both enables and checks encryption.
        // From checked, encryption ends up disabled and unchecked.
        QCOMPARE(ui.CBEnforceEncryption->isEnabled(), !startChecked);
        QCOMPARE(ui.CBEnforceEncryption->isChecked(), !startChecked);
        QVERIFY(ui.BApply->isEnabled());
        QVERIFY(ui.BReadBack->isEnabled());
    }

    void applyAndReadBackFollowTheEdits_data() {
        // Each row holds one action on a fresh window and the states both buttons must have
        // afterwards.
        QTest::addColumn<std::function<void(TWindows&)>>("action");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<bool>("readBack");

        // Turns a pointer to one check-box member into an action that toggles that box on the
        // window it is given; for example, check(&TForm1Controls::CBReconn) flips w.ui().CBReconn.
        auto check = [](QCheckBox* TForm1Controls::*box) {
            return std::function<void(TWindows&)>([box](TWindows& w) { (w.ui().*box)->toggle(); });
        };
        QTest::newRow("own name typed")
            << std::function<void(TWindows&)>([](TWindows& w) { QTest::keyClicks(w.ui().ELocalName, "x"); })
            << true << true;
        QTest::newRow("name set by the program")
            << std::function<void(TWindows&)>([](TWindows& w) { w.form->ShowLocalName("Tessarlink"); })
            << true << true;
        QTest::newRow("PIN") << std::function<void(TWindows&)>([](TWindows& w) {
            w.ui().EPIN->setText("1234");
        }) << true << true;
        QTest::newRow("authentication") << check(&TForm1Controls::CBEnforceAuthentication) << true << true;
        QTest::newRow("scannable") << check(&TForm1Controls::CBScannable) << true << true;
        QTest::newRow("pageable") << check(&TForm1Controls::CBPageable) << true << true;
        QTest::newRow("pairable") << check(&TForm1Controls::CBPairable) << true << true;
        QTest::newRow("config disable") << check(&TForm1Controls::CBConfigDisable) << true << true;
        QTest::newRow("master mode") << check(&TForm1Controls::CBEnableMasterMode) << true << true;
        QTest::newRow("disconnect on DTR") << check(&TForm1Controls::CBDiscOnDtrDrop) << true << true;
        QTest::newRow("connect on DTR") << check(&TForm1Controls::CBConOnDtr) << true << true;
        QTest::newRow("reconnect") << check(&TForm1Controls::CBReconn) << true << true;
        // Both buttons stay off for the help switch and the service-query box, the two rows that
        // count as no adapter setting.
        QTest::newRow("help texts are no adapter setting")
            << check(&TForm1Controls::CBDummDoedelMode) << false << false;
        QTest::newRow("service queries are no adapter setting")
            << check(&TForm1Controls::CBAutoSDP) << false << false;
        QTest::newRow("defaults") << std::function<void(TWindows&)>([](TWindows& w) {
            w.ui().BDefaultSettings->click();
        }) << true << true;
        QTest::newRow("an unchanged box stays quiet") << std::function<void(TWindows&)>([](TWindows& w) {
            // Setting a box to the state it already has is no edit, so neither button changes.
            w.ui().CBReconn->setChecked(w.ui().CBReconn->isChecked());
        }) << false << false;
    }
    void applyAndReadBackFollowTheEdits() {
        QFETCH(std::function<void(TWindows&)>, action);
        QFETCH(bool, apply);
        QFETCH(bool, readBack);
        TWindows w;
        // Apply starts disabled and read-back is disabled here, so a true in a row can only come
        // from the action.
        w.ui().BReadBack->setEnabled(false);

        action(w);
        QCOMPARE(w.ui().BApply->isEnabled(), apply);
        QCOMPARE(w.ui().BReadBack->isEnabled(), readBack);
    }

    void applyAndReadBackDisableBothWhateverTheAdapter_data() {
        QTest::addColumn<int>("adapterType");
        QTest::addColumn<bool>("readBack");
        QTest::addColumn<std::vector<std::uint16_t>>("frames");
        // Read-back starts with one configuration read request, whatever the adapter type.
        const std::vector<std::uint16_t> readConfig{TL_READ_CONFIG};
        // Twenty parameter writes; the name by HCI command, then the block (no extended block
        // for an adapter that has not sent one).
        QTest::newRow("apply, parameters") << 2 << false << std::vector<std::uint16_t>(20, TL_PARAMETER_SET);
        QTest::newRow("apply, configuration blocks")
            << 1 << false << std::vector<std::uint16_t>{TL_HCI_COMMAND, TL_WRITE_CONFIG};
        // A parameter adapter ignores the block request: it is read parameter by parameter too,
        // or the page would keep the user's edits looking like the adapter's values.
        std::vector<std::uint16_t> readParameters = readConfig;
        // One block request followed by 22 parameter reads makes 23 frames for a type 2 read-back.
        readParameters.insert(readParameters.end(), 22, TL_PARAMETER_GET);
        QTest::newRow("read back, parameters") << 2 << true << readParameters;
        QTest::newRow("read back, configuration blocks") << 1 << true << readConfig;
    }
    void applyAndReadBackDisableBothWhateverTheAdapter() {
        QFETCH(int, adapterType);
        QFETCH(bool, readBack);
        QFETCH(std::vector<std::uint16_t>, frames);
        TWindows w;
        // kind and sent live to the end of the test; sent.Types() gives the frame types compared
        // below, in the order they went out.
        TAdapterKind kind(w.form.Session(), adapterType);
        TFrameRecorder sent(w.form.Session());
        // Changing the PIN gives apply something to do, which the next line confirms before the
        // click.
        w.ui().EPIN->setText("0000");
        QVERIFY(w.ui().BApply->isEnabled());

        (readBack ? w.ui().BReadBack : w.ui().BApply)->click();
        // The transfer runs on after the click returns. The checks below wait until it has ended,
        // for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.Sync().TransferRunning(), 20000);
        QVERIFY(!w.ui().BApply->isEnabled());
        QVERIFY(!w.ui().BReadBack->isEnabled());
        QCOMPARE(sent.Types(), frames);
    }

    void enterWorksAsInADialog_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("somethingToApply");
        // Each row names the widget that gets the focus (by object name), the key pressed, whether
        // apply has anything to send, and the frames that must go out.
        QTest::addColumn<std::vector<std::uint16_t>>("frames");
        const std::vector<std::uint16_t> apply{TL_HCI_COMMAND, TL_WRITE_CONFIG};
        QTest::newRow("in the name edit") << "ELocalName" << int(Qt::Key_Return) << true << apply;
        // Key_Enter is the keypad key and Key_Return the main one; both must reach the default
        // button.
        QTest::newRow("keypad Enter on a check box") << "CBPairable" << int(Qt::Key_Enter) << true << apply;
        QTest::newRow("nothing to apply")
            << "EPIN" << int(Qt::Key_Return) << false << std::vector<std::uint16_t>{};
        // A button with the focus is the one Enter presses.
        QTest::newRow("on the read-back button")
            << "BReadBack" << int(Qt::Key_Return) << true << std::vector<std::uint16_t>{TL_READ_CONFIG};
    }
    void enterWorksAsInADialog() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, somethingToApply);
        QFETCH(std::vector<std::uint16_t>, frames);
        TWindows w;
        TAdapterKind kind(w.form.Session(), 1);
        TFrameRecorder sent(w.form.Session());
        // The buttons are set directly, so each row starts from the same state whatever the edits'
        // handlers would do.
        w.ui().BApply->setEnabled(somethingToApply);
        w.ui().BReadBack->setEnabled(true);
        QWidget* target = w.form->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        // Confirms that the focus really landed on the widget, so the key goes where the row says.
        QCOMPARE(w.form->focusWidget(), target);

        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(sent.Types(), frames);
        // Apply stays the default button even after Enter on the read-back button.
        QVERIFY(w.ui().BApply->isDefault());
    }

    void aTransferRunsAloneWhateverIsClickedMeanwhile_data() {
        QTest::addColumn<int>("adapterType");
        QTest::addColumn<std::vector<std::uint16_t>>("frames");
        QTest::newRow("configuration blocks")
            << 1 << std::vector<std::uint16_t>{TL_HCI_COMMAND, TL_WRITE_CONFIG};
        QTest::newRow("parameters") << 2 << std::vector<std::uint16_t>(20, TL_PARAMETER_SET);
    }
    void aTransferRunsAloneWhateverIsClickedMeanwhile() {
        QFETCH(int, adapterType);
        QFETCH(std::vector<std::uint16_t>, frames);
        TWindows w;
        TAdapterKind kind(w.form.Session(), adapterType);
        TFrameRecorder sent(w.form.Session());
        // TScriptedUser answers dialogs through onDialog instead of waiting for a person; it lives
        // as long as the test.
        TScriptedUser user;
        // The dialog's OK button is enabled before it is clicked, because a disabled button
        // ignores click(). Accepted is the result handed back for the dialog.
        user.onDialog = [](QDialog& dialog) {
            // The RS232 dialog's OK and Cancel, while the apply still runs.
            Controls(static_cast<TFRS232Settings&>(dialog)).BOk->setEnabled(true);
            Controls(static_cast<TFRS232Settings&>(dialog)).BOk->click();
            return int(QDialog::Accepted);
        };
        w.ui().EPIN->setText("0000");

        // The apply's pauses and waits leave the window alive; these clicks land inside them.
        int clicks = 0;
        // A zero timeout queues the lambda for the next pass of the event loop, which first comes
        // while the apply below is waiting. clicks turns 1 once all four actions have been tried.
        QTimer::singleShot(0, w.form.get(), [&] {
            w.ui().BApply->click();
            w.ui().BReadBack->click();
            w.ui().BRS232Settings->click();
            w.rs232->OnCancelClick();
            clicks = 1;
        });
        // Only the frames of this one apply may go out, the same list as for a single apply of
        // that adapter type.
        w.ui().BApply->click();
        // click() returns while the transfer still runs, which is what leaves room for the queued
        // clicks.
        QVERIFY(w.form.Sync().TransferRunning());
        QTRY_COMPARE(clicks, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w.form.Sync().TransferRunning(), 20000);
        QCOMPARE(sent.Types(), frames);
    }

    void defaultsTouchOnlyMasterModeAndSecurity() {
        TWindows w;
        TForm1Controls ui = w.ui();
        // Every setting first gets a value other than its default, and both buttons are turned
        // off, so the click alone must turn them on.
        ui.ELocalName->setText("Werkstatt");
        ui.EPIN->setText("4711");
        ui.CBEnforceAuthentication->setChecked(true);
        ui.CBEnableMasterMode->setChecked(true);
        ui.CBScannable->setChecked(true);
        ui.CBPairable->setChecked(true);
        ui.CBConOnDtr->setChecked(true);
        ui.CBReconn->setChecked(true);
        ui.CBConfigDisable->setChecked(true);
        ui.ENameOfSlave->setText("(00-11-22-33-44-55)");
        ui.BApply->setEnabled(false);
        ui.BReadBack->setEnabled(false);

        ui.BDefaultSettings->click();
        // Master mode and the two security boxes go back to off.
        QVERIFY(!ui.CBEnableMasterMode->isChecked());
        QVERIFY(!ui.CBEnforceAuthentication->isChecked());
        QVERIFY(!ui.CBEnforceEncryption->isChecked());
        QVERIFY(ui.BApply->isEnabled() && ui.BReadBack->isEnabled());
        // The target's name stays until another target is chosen.
        QCOMPARE(ui.ENameOfSlave->text(), QString("(00-11-22-33-44-55)"));
        // The name, the PIN and the other boxes keep the values set above.
        QCOMPARE(ui.ELocalName->text(), QString("Werkstatt"));
        QCOMPARE(ui.EPIN->text(), QString("4711"));
        QVERIFY(ui.CBScannable->isChecked() && ui.CBPairable->isChecked());
        QVERIFY(ui.CBConOnDtr->isChecked() && ui.CBReconn->isChecked() && ui.CBConfigDisable->isChecked());
    }

    void rs232DialogOpensBesideTheWindow_data() {
        QTest::addColumn<int>("result");
        QTest::newRow("OK enables apply") << int(QDialog::Accepted);
        QTest::newRow("Cancel changes nothing") << int(QDialog::Rejected);
    }
    void rs232DialogOpensBesideTheWindow() {
        QFETCH(int, result);
        TWindows w;
        TScriptedUser user;
        w.ui().BReadBack->setEnabled(false);
        // The window is moved to a known place so the dialog's position can be checked against it.
        // At (120, 90), the dialog is expected 16 pixels right and 16 down from the window's
        // pos().
        w.form->move(120, 90);
        QPoint shownAt;
        // Records where the dialog sits when it would be shown, and returns the row's result
        // instead of showing it.
        user.onDialog = [&](QDialog& dialog) {
            shownAt = dialog.pos();
            return result;
        };

        w.ui().BRS232Settings->click();
        QCOMPARE(user.dialogs.size(), std::size_t(1));
        QCOMPARE(user.dialogs[0], QString("TFRS232Settings"));
        QCOMPARE(shownAt, w.form->pos() + QPoint(16, 16));
        const bool accepted = result == QDialog::Accepted;
        // Accepted turns both buttons on. Rejected leaves apply off as it started, and read-back
        // off as set above.
        QCOMPARE(w.ui().BApply->isEnabled(), accepted);
        QCOMPARE(w.ui().BReadBack->isEnabled(), accepted);
    }

    void atDialogOpensFurtherInAndEnablesNothing_data() {
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialog::Rejected);
    }
    void atDialogOpensFurtherInAndEnablesNothing() {
        QFETCH(int, result);
        TWindows w;
        TScriptedUser user;
        // From (40, 30), the AT dialog is expected 100 pixels right and down, further in than the
        // RS232 dialog's 16.
        w.form->move(40, 30);
        QPoint shownAt;
        user.onDialog = [&](QDialog& dialog) {
            shownAt = dialog.pos();
            // The box is checked inside the dialog in both rows, and either way RemoteEnable reads
            // 1 afterwards.
            Controls(*w.at).CBEnRemote->setChecked(true);
            return result;
        };

        w.ui().BATSettings->click();
        QCOMPARE(user.dialogs.size(), std::size_t(1));
        QCOMPARE(user.dialogs[0], QString("TFATSettings"));
        QCOMPARE(shownAt, w.form->pos() + QPoint(100, 100));
        // The AT values travel with the next apply; the dialog does not ask for one.
        QVERIFY(!w.ui().BApply->isEnabled());
        QCOMPARE(w.at->RemoteEnable(), std::uint8_t(1));
    }

    void helpSwitchShowsAndHidesTheHelpLabel() {
        TWindows w;
        TForm1Controls ui = w.ui();
        // The help switch decides the visibility of both the help label and Bevel1.
        ui.CBDummDoedelMode->setChecked(true);
        QVERIFY(ui.LTabSheetHelp->isVisible());
        QVERIFY(ui.Bevel1->isVisible());

        ui.CBDummDoedelMode->setChecked(false);
        QVERIFY(!ui.LTabSheetHelp->isVisible());
        QVERIFY(!ui.Bevel1->isVisible());

        // The hidden label still gets the page's help text.
        w.form->SetLinkState(1);
        ui.PageControl1->setCurrentWidget(ui.TSInfo);
        QCOMPARE(ui.LTabSheetHelp->text(), Str(1052));
        ui.PageControl1->setCurrentWidget(ui.TSSettings);
        QCOMPARE(ui.LTabSheetHelp->text(), Str(1051));
    }

    // The adapter's fields hold bytes of UTF-8: 16 for the PIN, 247 and the zero for the name.
    // What the edits take travels whole, in characters as many as fit.
    void pinAndNameTakeWhatTheAdapterHoldsInBytes_data() {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // Seven letters of two UTF-8 bytes each, so a run of them takes twice as many bytes as
        // characters.
        const QString umlauts = QString::fromUtf8("ÄÖÜäöüß");
        QTest::newRow("PIN of 16 digits") << true << "1234567890123456"
                                          << "1234567890123456";
        // Sixteen letters are typed, 32 bytes. The first 8 letters fill the 16 bytes and the rest
        // are dropped.
        QTest::newRow("PIN of 16 umlauts, 32 bytes")
            << true << umlauts + umlauts + umlauts.left(2) << umlauts + umlauts.left(1);
        // Fifteen digits plus a two-byte letter would make 17 bytes, so the letter is dropped and
        // the digits stay.
        QTest::newRow("PIN of 15 bytes and a letter of 2")
            << true << "123456789012345" + umlauts.left(1) << "123456789012345";
        // The name field takes 247 bytes before its zero, so the 248th n is dropped.
        QTest::newRow("name of 248 letters") << false << QString(248, 'n') << QString(247, 'n');
        QTest::newRow("name of 123 umlauts and 2 letters")
            << false << QString(123, QChar(0xE4)) + "nx" << QString(123, QChar(0xE4)) + "n";
    }
    void pinAndNameTakeWhatTheAdapterHoldsInBytes() {
        QFETCH(bool, pin);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        TWindows w;
        QLineEdit* edit = pin ? w.ui().EPIN : w.ui().ELocalName;
        // TypeText sends the characters one by one as key presses, so each is checked against the
        // limit as it arrives.
        TypeText(edit, typed);
        QCOMPARE(edit->text(), kept);
        // This is the value as it would go to the adapter: the PIN's bytes as they are, and the
        // name's bytes followed by their zero.
        const std::optional<TParameterValue> value = w.form->ParameterValue(pin ? PIN : LOCAL_NAME);
        QVERIFY(value);
        // toStdString gives UTF-8, the encoding the adapter's fields hold.
        std::string sent = kept.toStdString();
        if (!pin)
            sent += '\0';
        QCOMPARE(std::string(value->bytes.begin(), value->bytes.end()), sent);
        const TMainSettings settings = w.form->MainSettings();
        // LocalToDisplayUtf8 turns the stored setting into UTF-8 so it can be compared with what
        // the edit kept.
        QCOMPARE(LocalToDisplayUtf8(pin ? settings.pin : settings.localName), kept.toStdString());

        // A paste that does not fit is refused whole, not cut.
        edit->clear();
        // One insert counts as one paste. When the typed text fit whole, the paste keeps it;
        // otherwise the edit stays empty.
        edit->insert(typed);
        QCOMPARE(edit->text(), typed == kept ? kept : QString());
    }

    // A name longer than the edit takes may come from the adapter; the user can still shorten it.
    void anOverlongTextFromTheAdapterCanBeShortened() {
        TWindows w;
        // ShowLocalName sets 248 characters, one more than the user can type into the edit.
        w.form->ShowLocalName(QString(248, 'n'));
        w.ui().ELocalName->setFocus();
        // Moves the cursor to the end without selecting, so the backspace removes the last n.
        w.ui().ELocalName->end(false);
        QTest::keyClick(w.ui().ELocalName, Qt::Key_Backspace);
        QCOMPARE(w.ui().ELocalName->text(), QString(247, 'n'));
        // At 247 bytes the field is full again, so the typed x is refused.
        TypeText(w.ui().ELocalName, "x");
        QCOMPARE(w.ui().ELocalName->text(), QString(247, 'n'));
    }

    void noCaptionIsCutOffAtTheMinimumSize_data() {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("helpText");
        // A pointSize of 0 keeps the application font. helpText is the string table id put on the
        // help label before shrinking.
        QTest::newRow("default font, settings help") << 0 << 1051;
        QTest::newRow("default font, longest help") << 0 << 1050;
        QTest::newRow("12 pt") << 12 << 1052;
        QTest::newRow("16 pt") << 16 << 1052;
    }
    void noCaptionIsCutOffAtTheMinimumSize() {
        QFETCH(int, pointSize);
        QFETCH(int, helpText);
        // The application font applies to every later test, so it is saved here and set back at
        // the end.
        const QFont original = QApplication::font();
        if (pointSize > 0) {
            QFont font = original;
            font.setPointSize(pointSize);
            QApplication::setFont(font);
        }
        {
            TWindows w;
            w.ui().CBDummDoedelMode->setChecked(true);
            w.ui().LTabSheetHelp->setText(Str(helpText));
            w.ui().ENameOfSlave->setText("(00-11-22-33-44-55)");
            // The help switch is on and the label holds the chosen text before the shrink, so the
            // minimum is worked out with the help shown.
            ShrinkToMinimum(*w.form);
            QVERIFY(w.form->width() >= 520 && w.form->height() >= 400);
            QCOMPARE(w.form->size(), w.form->minimumSize());
            // Both pages are checked in turn. Link state 1 is set before each switch so the page
            // change goes through.
            for (QWidget* page :
                 {static_cast<QWidget*>(w.ui().TSSettings), static_cast<QWidget*>(w.ui().TSInfo)}) {
                w.form->SetLinkState(1);
                w.ui().PageControl1->setCurrentWidget(page);
                // A longer help text makes the window grow once its layout has caught up.
                QTRY_VERIFY2(ClippedCaptions(*w.form).isEmpty(),
                             qPrintable(ClippedCaptions(*w.form).join("\n")));
            }
            // The target edit must be wider than the sample address's advance, so an address of
            // that shape is never cut.
            const QFontMetrics metrics(w.ui().ENameOfSlave->font());
            QVERIFY(w.ui().ENameOfSlave->width() > metrics.horizontalAdvance("(00-11-22-33-44-55)"));

            // The dialogs are shown only long enough to be laid out and checked, then hidden
            // again.
            for (QDialog* dialog :
                 {static_cast<QDialog*>(w.rs232.get()), static_cast<QDialog*>(w.at.get())}) {
                dialog->show();
                QApplication::processEvents();
                const QStringList clipped = ClippedCaptions(*dialog);
                QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
                dialog->hide();
            }
        }
        QApplication::setFont(original);
    }

private:
    // Built with the test object, before initTestCase checks it, and kept for every slot.
    TSettingsSandbox sandbox_;
};

QTEST_MAIN(TForm1SettingsTest)
#include "TForm1SettingsTest.moc"
