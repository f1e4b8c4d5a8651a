#ifndef TESSARLINK_TESTS_E2E_E2EPROGRAM_H
#define TESSARLINK_TESTS_E2E_E2EPROGRAM_H

#include "E2eSupport.h"
#include "tests/support/WindowControls.h"

#include "core/wire/Identity.h"
#include "core/wire/TlDecode.h"
#include "gui/base/Strings.h"
#include "gui/config/ConfigBlockSync.h"
#include "gui/config/ParameterSync.h"
#include "gui/config/TConfigReceiver.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

// The program's windows on one simulated adapter, as the program entry creates them, with the
// settings kept out of the user's files. With search, the program finds the adapter on COM1 by
// its search; otherwise it opens the simulator's port as its one argument. beforeStart runs
// once the settings are sandboxed, before the program starts (to store program settings).
struct TE2eProgram {
    explicit TE2eProgram(TSimScenario scenario, bool search = false,
                         const std::function<void()>& beforeStart = {})
        : sim(std::move(scenario)) {
        ResetApplicationTerminating();
        ResetAdapterIdentity();
        ResetFirstVersionCheck();
        ResetConfigRecord();
        TlResetDispatchState();
        QVERIFY(sandbox.Valid());
        QVERIFY(sim.Start());
        if (beforeStart)
            beforeStart();
        form = std::make_unique<TForm1>();
        auto* sdp = new TFSDP(form.get());
        new TFRS232Settings(form.get());
        new TFATSettings(form.get());
        testCon = new TFTestCon(form.get());
        auto* sdp2 = new TFSDP2(form.get());
        Environment()->SetServiceQueries(sdp, sdp2);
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
        form.reset();
        QString name = QCoreApplication::applicationName();
        if (QTest::currentTestFunction())
            name += QLatin1Char('.') + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            name += QLatin1Char('.') +
                    QString::fromLatin1(QTest::currentDataTag())
                        .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
        KeepFrameLog(sim, name.toLatin1().constData());
    }

    // Found, the configuration read, the first search and its names done.
    bool Ready() const {
        return form->StatusText(0) == Str(10002) && SearchButton()->isEnabled() &&
               ConfigExchangeIdle();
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
    std::unique_ptr<TForm1> form;
    TFTestCon* testCon = nullptr;
    QTreeWidget* tree = nullptr;
};

#endif
