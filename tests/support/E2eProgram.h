#ifndef TESSARLINK_TESTS_SUPPORT_E2EPROGRAM_H
#define TESSARLINK_TESTS_SUPPORT_E2EPROGRAM_H

#include "tests/support/E2eSupport.h"
#include "tests/support/WindowControls.h"

#include "gui/base/Strings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TProgram.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

// The program on one simulated adapter, made as the program entry makes it, with the
// settings kept out of the user's files. With search, the program finds the adapter on COM1 by
// its search; otherwise it opens the simulator's port as its one argument. beforeStart runs
// once the settings are sandboxed, before the program starts (to store program settings).
struct TE2eProgram {
    explicit TE2eProgram(TSimScenario scenario, bool search = false,
                         const std::function<void()>& beforeStart = {})
        : sim(std::move(scenario)) {
        ResetApplicationTerminating();
        QVERIFY(sandbox.Valid());
        QVERIFY(sim.Start());
        if (beforeStart)
            beforeStart();
        program = std::make_unique<TProgram>();
        form = &program->MainWindow();
        testCon = &program->ConnectionTest();
        if (search) {
            ports.map["COM1"] = sim.PortName();
            form->SetCommandLine({"tessarlink-config"});
        } else {
            form->SetCommandLine({"tessarlink-config", QString::fromStdString(sim.PortName())});
        }
        form->show();
        tree = form->findChild<QTreeWidget*>("TVDevices");
    }
    // Ends the program; with TESSARLINK_E2E_FRAME_LOG the frames it sent are kept under the test's
    // name (program.function[.tag]).
    ~TE2eProgram() {
        End();
        QString name = QCoreApplication::applicationName();
        if (QTest::currentTestFunction())
            name += QLatin1Char('.') + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            name += QLatin1Char('.') +
                    QString::fromLatin1(QTest::currentDataTag())
                        .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        KeepFrameLog(sim, name.toLatin1().constData());
    }

    // The program ends as when its window is destroyed.
    void End() {
        form = nullptr;
        testCon = nullptr;
        program.reset();
    }

    // Found, the configuration read, the first search and its names done.
    bool Ready() const {
        return form->StatusText(0) == Str(10002) && SearchButton()->isEnabled() && ConfigExchangeIdle(form->ConfigSync());
    }
    QPushButton* SearchButton() const { return form->findChild<QPushButton*>("BSearchDevices"); }

    // Runs the test dialog for real when the program opens it: script runs inside its modal loop.
    void OnTestDialog(std::function<void()> script) {
        user.dialogAnswers.push_back([script = std::move(script)](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, script);
            return dialog.exec();
        });
    }

    TSettingsSandbox sandbox;
    TScriptedUser user;
    TPortMap ports;
    TSimAdapter sim;
    std::unique_ptr<TProgram> program;
    TForm1* form = nullptr;
    TFTestCon* testCon = nullptr;
    QTreeWidget* tree = nullptr;
};

#endif
