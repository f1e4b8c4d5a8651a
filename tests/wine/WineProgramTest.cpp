// The program's windows in one process on a real COM port: the Win32 serial backend under Wine
// against the simulated adapter, which runs natively beside Wine on a pseudo-terminal that the
// Wine prefix maps as a COM port (scripts/windows-e2e sets that up and reads the simulator's log
// afterwards). The port comes from TESSARLINK_WINE_PORT; without it the test skips.
//
// The settings go where the program keeps them, the current user's registry, and are left
// there: run this in a Wine prefix of its own, never on a Windows machine of a user.
#include "tests/support/ScriptedUser.h"
#include "tests/support/WindowControls.h"

#include "gui/base/Application.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/ProgramSettings.h"
#include "gui/main/TForm1.h"
#include "gui/main/TProgram.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"

#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// Connecting, reading the configuration and the first search with its names, under Wine.
constexpr int kReadyTimeout = 90000;
constexpr int kTimeout = 30000;

// scripts/windows-e2e looks for this name, as UTF-8, in the frames the adapter received.
const QString kName = QString::fromUtf8("Wine-K\xC3\xBC"
                                        "che 34");

} // namespace

class WineProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        SetApplicationNames();
        InstallToolkitTranslations();
        WatchApplicationQuit();
    }

    // Found on the port, the configuration read; the user changes the local name and applies
    // it, a new read brings it back from the adapter; closing the window saves the settings and
    // ends the session.
    void changeReachesTheAdapter() {
        const QString port = qEnvironmentVariable("TESSARLINK_WINE_PORT");
        if (port.isEmpty())
            QSKIP("TESSARLINK_WINE_PORT is not set: this test needs the simulated adapter on a COM "
                  "port of its own Wine prefix (scripts/windows-e2e)");

        TScriptedUser user;
        // As the program's entry makes it.
        auto program = std::make_unique<TProgram>();
        TForm1* form = &program->MainWindow();
        form->SetCommandLine({"tessarlink-config", port});
        form->show();

        const TForm1Controls main = Controls(*form);
        const auto* search = ControlOf<QPushButton>(*form, "BSearchDevices");
        const auto ready = [&] {
            return form->StatusText(0) == Str(10002) && search->isEnabled() && program->ConfigSync().PendingAnswers() == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyTimeout);
        QCOMPARE(main.ELocalName->text(), QString("Tessarlink")); // the simulator's own name

        // A new name on the settings page, then applied.
        main.PageControl1->setCurrentWidget(main.TSSettings);
        main.ELocalName->setText(kName);
        QVERIFY(main.BApply->isEnabled());
        main.BApply->click();
        QTRY_VERIFY_WITH_TIMEOUT(!main.BApply->isEnabled() && !program->ConfigSync().TransferRunning(), kTimeout);

        // "Abbrechen" reads the whole configuration again: the adapter holds the new name.
        main.ELocalName->setText("x");
        QVERIFY(main.BReadBack->isEnabled());
        main.BReadBack->click();
        QTRY_VERIFY_WITH_TIMEOUT(program->ConfigSync().PendingAnswers() == 0 && !program->ConfigSync().TransferRunning(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(main.ELocalName->text(), kName, kTimeout);
        QVERIFY(!main.BApply->isEnabled() && !main.BReadBack->isEnabled());
        QVERIFY2(user.boxes.empty(), qPrintable(user.boxes.empty() ? QString() : user.boxes.front().text));

        // A width other than the stored one, so that what is read after the close was written by
        // this run.
        QSettings before("Tavrix", "Kalvora");
        const int storedWidth = ReadWindowPlacement(before, "MainWin", {}).width;
        const int width = form->minimumWidth() + (storedWidth == form->minimumWidth() + 37 ? 41 : 37);
        form->resize(width, form->minimumHeight() + 23);
        QTRY_COMPARE(form->width(), width);
        const TWindowPlacement placement = PlacementOfWindow(*form);
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QSettings stored("Tavrix", "Kalvora");
        const TWindowPlacement saved = ReadWindowPlacement(stored, "MainWin", {});
        QVERIFY2(saved == placement, qPrintable(QString("saved %1x%2 at %3,%4, the window %5x%6 at %7,%8")
                                                    .arg(saved.width)
                                                    .arg(saved.height)
                                                    .arg(saved.left)
                                                    .arg(saved.top)
                                                    .arg(placement.width)
                                                    .arg(placement.height)
                                                    .arg(placement.left)
                                                    .arg(placement.top)));

        // Going, the window ends the configuration session and lets the port go.
        program.reset();
        QVERIFY(user.boxes.empty());
    }
};

QTEST_MAIN(WineProgramTest)
#include "WineProgramTest.moc"
