// Installing a remote service as the master-mode target from the main window's side: refusals,
// the question before a target is replaced, and what the settings page shows afterwards.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/WindowControls.h"

#include "core/config/ServiceInstallation.h"
#include "core/devices/DeviceList.h"
#include "gui/base/LocalText.h"
#include "gui/base/Strings.h"
#include "gui/main/TForm1.h"
#include "gui/services/TPlugServices.h"
#include "tests/support/SessionForm.h"

#include <memory>

namespace {

const BD_ADDR kAddress{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};

// Builds a device with the fixed address kAddress. Every device made here therefore shares it
// unless a test overwrites the field, as the replacement test does for its second device.
TDeviceInfo Device(const std::string& name) {
    TDeviceInfo device;
    device.address = kAddress;
    device.name = name;
    return device;
}

// Builds a serial-kind service whose record the TService owns through a unique_ptr. The test rows
// vary only the PSM and the channel, and these alone decide whether InstallService accepts the
// service.
TService Service(std::uint16_t psm, std::uint16_t channel) {
    TService service;
    service.record = std::make_unique<ServiceRecord>();
    service.record->kind = SERVICE_KIND_SERIAL;
    service.record->psm = psm;
    service.record->channel = channel;
    return service;
}

// Stops the form's GP timer first, so no periodic work runs during the test. Then it sets the main
// window texts, so the captions and strings that the tests compare are in place.
TSessionForm QuietForm() {
    TSessionForm form;
    form->GPTimer()->stop();
    form->SetMainWindowTexts();
    return form;
}

} // namespace

class ServiceInstallationTest : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both edges of the accepted channel range: 1 and 30 are accepted, 0 and 31
    // are refused. The PSM 1 row has a channel of 5, which is inside the range, and is still
    // refused.
    void refusedUnlessRfcommChannelOneToThirty_data() {
        QTest::addColumn<int>("psm");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("installed");
        QTest::newRow("channel 30") << 3 << 30 << true;
        QTest::newRow("channel 1") << 3 << 1 << true;
        QTest::newRow("channel 31") << 3 << 31 << false;
        QTest::newRow("channel 0") << 3 << 0 << false;
        QTest::newRow("PSM 1") << 1 << 5 << false;
    }
    // Each row shows exactly one message box, a success box or an information box. A refusal also
    // leaves no master-mode target and the enable box unchecked.
    void refusedUnlessRfcommChannelOneToThirty() {
        QFETCH(int, psm);
        QFETCH(int, channel);
        QFETCH(bool, installed);
        auto form = QuietForm();
        TScriptedUser user;
        const TDeviceInfo device = Device("Waage");
        const TService service =
            Service(static_cast<std::uint16_t>(psm), static_cast<std::uint16_t>(channel));

        // InstallService returns kInstalledMark on success and an empty string on refusal, which
        // gives the test one value to compare in both cases.
        const std::string mark = form->PlugServices().InstallService(&device, &service);
        QCOMPARE(mark, std::string(installed ? kInstalledMark : ""));
        QCOMPARE(user.boxes.size(), std::size_t(1));
        if (installed) {
            QCOMPARE(user.boxes[0].caption, Str(1315));
            QCOMPARE(user.boxes[0].text, Str(1314));
            QCOMPARE(form.Session().MasterModeTarget().Address(), kAddress);
            QCOMPARE(int(form.Session().MasterModeTarget().psm), psm);
            QCOMPARE(int(form.Session().MasterModeTarget().serverChannel), channel);
        } else {
            QCOMPARE(user.boxes[0].caption, Str(8025));
            QCOMPARE(user.boxes[0].text, Str(8024));
            QVERIFY(user.boxes[0].icon == MbIcon::Information);
            QVERIFY(!form.Session().MasterModeTarget().TargetSet());
            QVERIFY(!Controls(*form).CBEnableMasterMode->isChecked());
        }
    }

    void installingFillsTheMasterModeSettings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << QString::fromUtf8("Küchenwaage") << QString::fromUtf8("Küchenwaage");
        // With an empty name, the form shows the address in parentheses instead. The bytes appear
        // from last to first, joined by dashes.
        QTest::newRow("without a name") << QString() << "(AB-CD-EF-12-34-56)";
    }
    void installingFillsTheMasterModeSettings() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        auto form = QuietForm();
        TScriptedUser user;
        // Starts on the info page, so the later check proves that installing switched the form to
        // the settings page.
        Controls(*form).PageControl1->setCurrentWidget(Controls(*form).TSInfo);
        // ToLocal turns the QString into the form's local text. The empty QString of the unnamed
        // row becomes an empty name.
        const TDeviceInfo device = Device(ToLocal(name));
        const TService service = Service(3, 7);

        QCOMPARE(form->PlugServices().InstallService(&device, &service), std::string(kInstalledMark));
        const TForm1Controls ui = Controls(*form);
        QCOMPARE(ui.ENameOfSlave->text(), shown);
        QVERIFY(ui.CBEnableMasterMode->isChecked());
        QCOMPARE(ui.PageControl1->currentWidget(), ui.TSSettings);
        QCOMPARE(ui.LTabSheetHelp->text(), Str(1051));
        QVERIFY(ui.BApply->isEnabled() && ui.BReadBack->isEnabled());
        QCOMPARE(int(form.Session().MasterModeTarget().serverChannel), 7);
        // Also checks that the form now reports the installed device as the master target.
        QVERIFY(form->PlugServices().IsMasterTarget(device));
    }

    void anExistingTargetIsReplacedOnlyWhenTheUserSaysSo_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the old target") << false;
        QTest::newRow("Yes replaces it") << true;
    }
    // While a target exists, a second install first asks a Yes/No question that names the current
    // target.
    void anExistingTargetIsReplacedOnlyWhenTheUserSaysSo() {
        QFETCH(bool, yes);
        auto form = QuietForm();
        TScriptedUser user;
        const TDeviceInfo first = Device("Erster");
        const TService firstService = Service(3, 1);
        QCOMPARE(form->PlugServices().InstallService(&first, &firstService), std::string(kInstalledMark));
        // Resets the enable box and Apply, and copies the target on the next line. This lets the
        // No branch prove that nothing was touched.
        Controls(*form).CBEnableMasterMode->setChecked(false);
        Controls(*form).BApply->setEnabled(false);
        const TMasterModeDetails before = form.Session().MasterModeTarget();

        TDeviceInfo second = Device("Zweiter");
        // A different address from kAddress, so the Yes branch can tell the new target from the
        // old one.
        second.address = BD_ADDR{1, 2, 3, 4, 5, 6};
        const TService secondService = Service(3, 9);
        // Drops the first install's success box, so that boxes[0] is the question. The scripted
        // answer is used for that box.
        user.boxes.clear();
        user.boxAnswers.push_back(
            [yes](const MessageBoxRequest&) { return yes ? MbResult::Yes : MbResult::No; });
        const std::string mark = form->PlugServices().InstallService(&second, &secondService);

        QVERIFY(!user.boxes.empty());
        QCOMPARE(user.boxes[0].caption, Str(1137));
        // The question text is two strings placed around the current target's name.
        QCOMPARE(user.boxes[0].text, Str(1135) + "Erster" + Str(1136));
        QVERIFY(user.boxes[0].buttons == MbButtons::YesNo && user.boxes[0].icon == MbIcon::Question);
        const TForm1Controls ui = Controls(*form);
        if (yes) {
            QCOMPARE(mark, std::string(kInstalledMark));
            QCOMPARE(ui.ENameOfSlave->text(), QString("Zweiter"));
            QCOMPARE(form.Session().MasterModeTarget().Address(), second.address);
            QCOMPARE(int(form.Session().MasterModeTarget().serverChannel), 9);
        } else {
            QCOMPARE(mark, std::string());
            // With No, exactly one box appears: no success box follows a declined question.
            QCOMPARE(user.boxes.size(), std::size_t(1));
            QCOMPARE(ui.ENameOfSlave->text(), QString("Erster"));
            QVERIFY(!ui.CBEnableMasterMode->isChecked());
            QVERIFY(!ui.BApply->isEnabled());
            QCOMPARE(form.Session().MasterModeTarget().Address(), before.Address());
            QCOMPARE(int(form.Session().MasterModeTarget().serverChannel), int(before.serverChannel));
        }
    }
};

// QTEST_MAIN supplies main and runs each private slot, once per row of its _data slot. The moc
// include is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ServiceInstallationTest)
#include "ServiceInstallationTest.moc"
