/*
 * Checks the main window on its own, with its start-up routine held back. The tests cover its
 * state before any adapter is found, and that pages change only once there is a link. They also
 * cover the status bar's panel widths, the captions from the string table, the German message-box
 * buttons and the dialog that offers higher COM ports. Each test slot makes its own window through
 * QuietForm, so nothing carries over between them. Tab changes go through ClickTab, a real mouse
 * click, so they take the path a user's click takes.
 */
#include "gui/main/TForm1.h"
#include "tests/support/SessionForm.h"
#include "tests/support/WindowControls.h"

#include "gui/base/Application.h"
#include "gui/base/Strings.h"
#include "gui/startup/TFAskHigherCOM.h"
#include "link/HigherPorts.h"
#include "link/SerialPort.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

class TForm1Test : public QObject {
    Q_OBJECT

private:
    // A window whose start-up routine does not run: these tests look at the window alone.
    static TSessionForm QuietForm() {
        TSessionForm form;
        form->GPTimer()->stop();
        form->show();
        return form;
    }

    // Clicks the centre of the tab's rectangle on the page control's tab bar, as a user would,
    // rather than setting the index directly.
    static void ClickTab(TForm1& form, int index) {
        QTabBar* bar = Controls(form).PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

private slots:
    void startsWithoutAdapter() {
        auto form = QuietForm();
        // Link state 0 and n/a in status panel 1 mark that no adapter has been found yet.
        QCOMPARE(form->LinkState(), 0);
        QCOMPARE(form->StatusText(1), QString("n/a"));
        QVERIFY(form->GPTimer()->interval() == 1);
        QVERIFY(Controls(*form).LVersion->text().startsWith(Str(512) + " v"));
        QVERIFY(Controls(*form).LVersion->text().contains(" Build "));
    }

    void pageChangesWaitForTheAdapter() {
        auto form = QuietForm();
        QTabWidget* pages = Controls(*form).PageControl1;
        QCOMPARE(pages->currentIndex(), 0);

        // Without a link, both a tab click and Ctrl+Tab leave the first page current.
        ClickTab(*form, 1);
        QCOMPARE(pages->currentIndex(), 0);
        QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), 0);

        // The environment, the settings, the paired devices and the info page, each with its help text.
        form->SetLinkState(1);
        ClickTab(*form, 2);
        QCOMPARE(pages->currentWidget()->objectName(), QString("TSPairedDevices"));
        QCOMPARE(Controls(*form).LTabSheetHelp->text(), Str(1069));
        ClickTab(*form, 3);
        QCOMPARE(pages->currentWidget(), Controls(*form).TSInfo);
        QCOMPARE(Controls(*form).LTabSheetHelp->text(), Str(1052));
        ClickTab(*form, 1);
        QCOMPARE(pages->currentWidget(), Controls(*form).TSSettings);
        QCOMPARE(Controls(*form).LTabSheetHelp->text(), Str(1051));
        ClickTab(*form, 0);
        QCOMPARE(pages->currentWidget()->objectName(), QString("TSEnvironment"));
        QVERIFY(Controls(*form).LTabSheetHelp->text().startsWith("Hier suchen Sie nach Bluetoothger"));
    }

    void statusPanelZeroLeavesRoomForThePort() {
        auto form = QuietForm();
        form->resize(800, 500);
        // The status bar takes its new width only once the resize has been handled, so the check
        // retries until it has.
        QTRY_COMPARE(form->statusBar()->width() > 700, true);
        auto* panel0 = form->statusBar()->findChild<QLabel*>("General");
        QVERIFY(panel0);
        // Panel 0 leaves 60 pixels for the port panel; at a bar width of 780 it is 720 wide.
        QCOMPARE(panel0->width(), form->statusBar()->width() - 60);

        // A long device path takes what it needs from panel 0.
        form->SetStatusText(1, "/dev/serial/by-id/usb-adapter-if00-port0");
        // A longer port text makes panel 0 narrower, but never less than 0 wide.
        QVERIFY(panel0->width() < form->statusBar()->width() - 60);
        QVERIFY(panel0->width() >= 0);
    }

    void setMainWindowTextsUsesTheStringTable() {
        auto form = QuietForm();
        form->SetMainWindowTexts();
        QCOMPARE(form->windowTitle(), Str(512));
        QCOMPARE(Controls(*form).BExit->text(), Str(1507));
        const QTabWidget* pages = Controls(*form).PageControl1;
        QCOMPARE(pages->tabText(pages->indexOf(Controls(*form).TSSettings)), Str(1105));
        QCOMPARE(pages->tabText(pages->indexOf(Controls(*form).TSInfo)), Str(1106));
    }

    void messageBoxButtonsSpeakGerman() {
        // The toolkit translations must be installed before the box is built. The ampersands in Ja
        // and Nein mark their keyboard shortcuts.
        InstallToolkitTranslations();
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Retry)->text(), QString("Wiederholen"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("Abbrechen"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QString("&Ja"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QString("&Nein"));
    }

    void higherPortDialogOffersCom3ToCom9First() {
        TFAskHigherCOM dialog;
        QCOMPARE(dialog.windowTitle(), Str(1400));
        QCOMPARE(Controls(dialog).LDescription->text(), Str(1401));
        QCOMPARE(Controls(dialog).BBOk->text(), Str(1500));
        QCOMPARE(Controls(dialog).BBCancel->text(), Str(1501));
        QVERIFY(Controls(dialog).CBCOM->count() >= 7);
        // The first seven entries are COM3 to COM9 in order: i runs from 0 to 6, so the names run
        // i + 3.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(Controls(dialog).CBCOM->itemText(i), QString("COM%1").arg(i + 3));
        // The first port this machine really has, COM3 when it has none (the choice itself is
        // tested with the link).
        const THigherPorts ports = HigherPortChoices(
            ListSerialPorts(), [](const std::string& name) { return SerialPortPresent(name); });
        QCOMPARE(dialog.PortName(), QString::fromStdString(ports.names[ports.preselected]));
        QVERIFY(!dialog.BluetoothVirtualCom());
        QVERIFY(dialog.minimumWidth() >= 300 && dialog.minimumHeight() >= 200);
    }
};

QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
