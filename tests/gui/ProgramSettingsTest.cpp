// The program's own settings: defaults on a first run, the bounds of every placement, the
// windows that are not built yet, and what survives a restart.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/WindowControls.h"

#include "gui/base/Application.h"
#include "gui/main/ProgramSettings.h"
#include "gui/main/TForm1.h"
#include "tests/support/SessionForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

// Stops the form's GPTimer before the test touches the form, so that timer cannot fire and change
// controls or settings between a step and its check.
TSessionForm QuietForm() {
    TSessionForm form;
    form->GPTimer()->stop();
    return form;
}

// Opens the same store the form reads and writes. Because init points the user scope at the
// sandbox directory, every test sees only what it stored itself.
QSettings Stored() {
    return QSettings("Tavrix", "Kalvora");
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a failing placement as its four fields. QTest frees the string that qstrdup
// allocates.
template <> char* toString(const TWindowPlacement& p) {
    return qstrdup(qPrintable(
        QString("top %1 left %2 width %3 height %4").arg(p.top).arg(p.left).arg(p.width).arg(p.height)));
}
} // namespace QTest

// Each test function, and each data row, starts from an empty settings directory and ends with the
// termination flag cleared.
class ProgramSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // A fresh sandbox per row, so a value one row stores never reaches the next. QVERIFY stops
        // the row if the temporary directory could not be made.
        sandbox_ = std::make_unique<TSettingsSandbox>();
        QVERIFY(sandbox_->Valid());
    }
    void cleanup() {
        sandbox_.reset();
        // The exit button sets the termination flag (see exitAndCloseSave), and it would otherwise
        // carry into the next test.
        ResetApplicationTerminating();
    }

    void firstRunGivesTheDefaults() {
        auto form = QuietForm();
        // The controls are first set opposite to their defaults, so the checks below prove that
        // LoadProgramSettings overwrote them rather than leaving them as built.
        Controls(*form).CBDummDoedelMode->setChecked(true);
        Controls(*form).CBAutoSDP->setChecked(false);

        form->LoadProgramSettings();
        QCOMPARE(form->pos(), QPoint(0, 0));
        QCOMPARE(form->size(), QSize(562, 467));
        QVERIFY(!Controls(*form).CBDummDoedelMode->isChecked());
        QVERIFY(Controls(*form).LTabSheetHelp->isHidden());
        QVERIFY(Controls(*form).Bevel1->isHidden());
        QVERIFY(Controls(*form).CBAutoSDP->isChecked());
        // The two discovery windows share the default width 274 but differ in height, 214 against
        // 237.
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::SDP), (TWindowPlacement{0, 0, 274, 214}));
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::SDP2), (TWindowPlacement{0, 0, 274, 237}));
        // Only the position of the test window has a checked default here.
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::TestCon).top, 0);
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::TestCon).left, 0);
        // Reading creates nothing.
        QVERIFY(Stored().childGroups().isEmpty());
    }

    // The stored switch is "1" and the box is already checked, so no change event fires. The help
    // label and Bevel1 must still be shown, so loading sets their visibility from the value
    // itself.
    void helpLabelFollowsTheStoredSwitchEvenWithoutAChange() {
        auto form = QuietForm();
        Stored().setValue("SettingsWin/DummDoedelMode", "1");
        Controls(*form).CBDummDoedelMode->setChecked(true);
        Controls(*form).LTabSheetHelp->setVisible(false);
        form->LoadProgramSettings();
        QVERIFY(!Controls(*form).LTabSheetHelp->isHidden());
        QVERIFY(!Controls(*form).Bevel1->isHidden());
    }

    // The rows pin each bound from both sides: width 50..1500, top 0..1200, left up to 1500,
    // height 50..1200. Text that is not a whole number, including empty text and "12.5", counts as
    // out of bounds. Only the value under test falls back; the other three keep what was stored or
    // their default.
    void placementValuesOutsideTheirBoundsGiveTheirDefault_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<TWindowPlacement>("placement");
        const TWindowPlacement d{0, 0, 274, 214};
        QTest::newRow("width 40") << "WinWidth"
                                  << "40" << d;
        QTest::newRow("width 50") << "WinWidth"
                                  << "50" << TWindowPlacement{0, 0, 50, 214};
        QTest::newRow("width 1500") << "WinWidth"
                                    << "1500" << TWindowPlacement{0, 0, 1500, 214};
        QTest::newRow("width 1501") << "WinWidth"
                                    << "1501" << d;
        QTest::newRow("top 1200") << "WinTop"
                                  << "1200" << TWindowPlacement{1200, 0, 274, 214};
        QTest::newRow("top 1201") << "WinTop"
                                  << "1201" << d;
        QTest::newRow("top -1") << "WinTop"
                                << "-1" << d;
        QTest::newRow("top not a number") << "WinTop"
                                          << "oben" << d;
        QTest::newRow("top empty") << "WinTop"
                                   << "" << d;
        QTest::newRow("left 1500") << "WinLeft"
                                   << "1500" << TWindowPlacement{0, 1500, 274, 214};
        QTest::newRow("left 1501") << "WinLeft"
                                   << "1501" << d;
        QTest::newRow("height 49") << "WinHeight"
                                   << "49" << d;
        QTest::newRow("height 1200") << "WinHeight"
                                     << "1200" << TWindowPlacement{0, 0, 274, 1200};
        QTest::newRow("height 1201") << "WinHeight"
                                     << "1201" << d;
        QTest::newRow("height 12.5") << "WinHeight"
                                     << "12.5" << d;
    }
    // Every row stores a valid top of 0 beside the key under test, and a WinTop row then
    // overwrites it. The inner block destroys its QSettings, which writes it out, before the form
    // opens the store.
    void placementValuesOutsideTheirBoundsGiveTheirDefault() {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        QFETCH(TWindowPlacement, placement);
        {
            QSettings settings = Stored();
            settings.setValue("SDPWin/WinTop", "0");
            settings.setValue("SDPWin/" + value, stored);
        }
        auto form = QuietForm();
        form->LoadProgramSettings();
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::SDP), placement);
    }

    // Each value is checked on its own. Top 1201 is above 1200 and gives 0, left 33 stays, width
    // 40 is below 50 and gives the default 562, and height 500 stays. The result is position (33,
    // 0) and size 562×500.
    void mainWindowPlacementIsBoundedValueByValue() {
        {
            QSettings settings = Stored();
            settings.setValue("MainWin/WinTop", "1201");
            settings.setValue("MainWin/WinLeft", "33");
            settings.setValue("MainWin/WinWidth", "40");
            settings.setValue("MainWin/WinHeight", "500");
        }
        auto form = QuietForm();
        form->LoadProgramSettings();
        QCOMPARE(form->pos(), QPoint(33, 0));
        QCOMPARE(form->size(), QSize(562, 500));
    }

    // The test window's position is read without bounds; a place whose title bar is on no
    // screen puts the window wholly on the primary screen, any other stays as stored.
    void testWindowPositionIsTakenUnboundedButKeptReachable_data() {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("kept");
        QTest::newRow("on the screen") << "20"
                                       << "30" << true;
        QTest::newRow("off every screen") << "-30"
                                          << "4000" << false;
        QTest::newRow("title bar above the screen") << "-30"
                                                    << "30" << false;
        QTest::newRow("not a number") << "oben"
                                      << "30" << true;
    }
    // Every row stores a whole-number left, so plain toInt is enough for left. Top "oben" fails
    // the conversion, and the expected top is then 0.
    void testWindowPositionIsTakenUnboundedButKeptReachable() {
        QFETCH(QString, top);
        QFETCH(QString, left);
        QFETCH(bool, kept);
        {
            QSettings settings = Stored();
            settings.setValue("TestCon/WinTop", top);
            settings.setValue("TestCon/WinLeft", left);
        }
        auto form = QuietForm();
        form->LoadProgramSettings();
        // Read as stored while the window does not exist.
        bool number = false;
        const int storedTop = top.toInt(&number);
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::TestCon).top, number ? storedTop : 0);
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::TestCon).left, left.toInt());

        // Once a 300×120 window is registered, a second load places it. When a position is
        // corrected, the row only demands that the whole frame lies inside the primary screen's
        // available area, not any exact point.
        QWidget testWindow;
        testWindow.resize(300, 120);
        form->PlacedWindows().Register(TPlacedWindow::TestCon, &testWindow);
        form->LoadProgramSettings();
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (kept)
            QCOMPARE(testWindow.pos(), QPoint(left.toInt(), number ? storedTop : 0));
        else
            QVERIFY2(area.contains(testWindow.frameGeometry()),
                     qPrintable(QString("%1,%2").arg(testWindow.x()).arg(testWindow.y())));
    }

    // A stored placement is applied to a registered widget as pos(left, top) = (30, 20). Saving
    // then writes the widget's current geometry back as text, with top taken from y and left from
    // x.
    void registeredWindowsArePlacedAndSaved() {
        {
            QSettings settings = Stored();
            settings.setValue("SDPWin/WinTop", "20");
            settings.setValue("SDPWin/WinLeft", "30");
            settings.setValue("SDPWin/WinWidth", "300");
            settings.setValue("SDPWin/WinHeight", "250");
        }
        auto form = QuietForm();
        QWidget sdp;
        form->PlacedWindows().Register(TPlacedWindow::SDP, &sdp);
        form->LoadProgramSettings();
        QCOMPARE(sdp.pos(), QPoint(30, 20));
        QCOMPARE(sdp.size(), QSize(300, 250));

        sdp.move(44, 55);
        sdp.resize(320, 260);
        SaveProgramSettings(form->PlacedWindows(), form->ProgramSettings());
        QSettings settings = Stored();
        QCOMPARE(settings.value("SDPWin/WinTop").toString(), QString("55"));
        QCOMPARE(settings.value("SDPWin/WinLeft").toString(), QString("44"));
        QCOMPARE(settings.value("SDPWin/WinWidth").toString(), QString("320"));
        QCOMPARE(settings.value("SDPWin/WinHeight").toString(), QString("260"));
    }

    // The form lives only inside this block, so saving and destroying it comes before the reload,
    // as a restart would. Checked boxes are stored as "1" and unchecked as "0".
    void settingsSurviveARestart() {
        {
            auto form = QuietForm();
            form->LoadProgramSettings();
            form->move(100, 80);
            form->resize(640, 480);
            Controls(*form).CBDummDoedelMode->setChecked(true);
            Controls(*form).CBAutoSDP->setChecked(false);
            SaveProgramSettings(form->PlacedWindows(), form->ProgramSettings());
        }
        QSettings settings = Stored();
        QCOMPARE(settings.value("MainWin/WinWidth").toString(), QString("640"));
        QCOMPARE(settings.value("MainWin/AutoSDP").toString(), QString("0"));
        QCOMPARE(settings.value("SettingsWin/DummDoedelMode").toString(), QString("1"));

        // A new form reads only what the store holds. The SDP placement is the default because no
        // SDP window was registered when saving.
        auto form = QuietForm();
        form->LoadProgramSettings();
        QCOMPARE(form->pos(), QPoint(100, 80));
        QCOMPARE(form->size(), QSize(640, 480));
        QVERIFY(Controls(*form).CBDummDoedelMode->isChecked());
        QVERIFY(!Controls(*form).LTabSheetHelp->isHidden());
        QVERIFY(!Controls(*form).CBAutoSDP->isChecked());
        // Windows that do not exist keep what was read.
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::SDP), (TWindowPlacement{0, 0, 274, 214}));
    }

    void secondDiscoveryWindowIsNeverWritten_data() {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("no section before") << false;
        QTest::newRow("section kept as it was") << true;
    }
    // SDP2 is read but saving never writes it. Without a stored section no SDPWin2 group appears.
    // With one, the group keeps its single key and value, so saving adds no placement keys to it.
    void secondDiscoveryWindowIsNeverWritten() {
        QFETCH(bool, storedBefore);
        if (storedBefore)
            Stored().setValue("SDPWin2/WinWidth", "333");
        auto form = QuietForm();
        form->LoadProgramSettings();
        QCOMPARE(form->PlacedWindows().PlacementOf(TPlacedWindow::SDP2).width, storedBefore ? 333 : 274);
        SaveProgramSettings(form->PlacedWindows(), form->ProgramSettings());

        QSettings settings = Stored();
        // The four groups saving always writes, whatever was stored before.
        QStringList expected{"MainWin", "SDPWin", "SettingsWin", "TestCon"};
        if (storedBefore)
            expected << "SDPWin2";
        expected.sort();
        QStringList groups = settings.childGroups();
        groups.sort();
        QCOMPARE(groups, expected);
        if (storedBefore) {
            settings.beginGroup("SDPWin2");
            QCOMPARE(settings.childKeys(), QStringList{"WinWidth"});
            QCOMPARE(settings.value("WinWidth").toString(), QString("333"));
        }
    }

    void exitAndCloseSave_data() {
        QTest::addColumn<bool>("viaExitButton");
        QTest::newRow("exit button") << true;
        QTest::newRow("closing the window") << false;
    }
    // Both ways out save the settings. Only the exit button sets the application's termination
    // flag.
    void exitAndCloseSave() {
        QFETCH(bool, viaExitButton);
        auto form = QuietForm();
        form->show();
        Controls(*form).CBDummDoedelMode->setChecked(true);
        if (viaExitButton)
            Controls(*form).BExit->click();
        else
            form->close();
        QCOMPARE(Stored().value("SettingsWin/DummDoedelMode").toString(), QString("1"));
        QCOMPARE(ApplicationTerminating(), viaExitButton);

        // Written once: the close that follows (quitting closes every window) writes nothing.
        Controls(*form).CBDummDoedelMode->setChecked(false);
        // The box is now unchecked, yet closing again leaves "1" stored: only the first close
        // saves.
        form->show();
        form->close();
        QCOMPARE(Stored().value("SettingsWin/DummDoedelMode").toString(), QString("1"));
    }

private:
    // A unique_ptr, so init and cleanup can create and remove the sandbox around every test
    // function.
    std::unique_ptr<TSettingsSandbox> sandbox_;
};

QTEST_MAIN(ProgramSettingsTest)
#include "ProgramSettingsTest.moc"
