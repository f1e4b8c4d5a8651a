// The Bluetooth environment end to end: the simulated adapter's devices appear in the tree with
// their names, the names are asked one at a time, and a service installed from the tree reaches
// the adapter with "Übernehmen", for both adapter kinds.
#include "tests/support/E2eProgram.h"
#include "tests/support/WindowControls.h"

#include "core/bt/Uuid.h"
#include "core/config/ConfigBlockLayout.h"
#include "core/config/ParameterTable.h"
#include "gui/environment/CoDIcons.h"

#include <QMenu>
#include <QTreeWidget>

#include <memory>

namespace {

constexpr int kTimeout = 20000;

// The program on the simulator's port, with the tree's top-level texts at hand.
struct TEnvironmentProgram : TE2eProgram {
    using TE2eProgram::TE2eProgram;
    QStringList TopTexts() const {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(0);
        return texts;
    }
};

// The addresses of the name requests the program sent, in order.
std::vector<BD_ADDR> NameRequests(const TSimAdapter& sim) {
    std::vector<BD_ADDR> addresses;
    for (const TSimLogEntry& frame : sim.FramesToAdapter())
        if (frame.type == TL_HCI_COMMAND && frame.payload.size() >= 10 && frame.payload[0] == 0x04 &&
            frame.payload[1] == 0x19)
            addresses.push_back(BdAddrFromBytes(frame.payload.data() + 4));
    return addresses;
}

std::unique_ptr<TService> SerialService(std::uint8_t channel) {
    auto service = std::make_unique<TService>();
    service->record = std::make_unique<ServiceRecord>();
    const std::uint8_t serialPort[2] = {0x11, 0x01};
    UuidFrom16(service->record->classUuid, serialPort);
    service->record->name = "Serial Port";
    service->record->kind = SERVICE_KIND_SERIAL;
    service->record->psm = 3;
    service->record->channel = channel;
    service->valid = true;
    return service;
}

} // namespace

class EnvironmentTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstSearchShowsEveryDeviceWithItsName() {
        const TSimScenario scenario = TSimScenario::Default();
        TEnvironmentProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);

        QStringList expected;
        std::vector<BD_ADDR> order;
        for (const TSimDevice& device : scenario.devices) {
            expected << QString::fromUtf8(device.name.c_str()) + " (" +
                            QString::fromLatin1(BdAddrToText(device.address).c_str()) + ")";
            order.push_back(device.address);
        }
        QCOMPARE(p.TopTexts(), expected);
        // One request a device, in the order of first report.
        QCOMPARE(NameRequests(p.sim), order);
        QVERIFY(p.user.boxes.empty());
    }

    // While the adapter is searched the port is the search's: the buttons that would send a
    // frame stay off whatever the user selects, and come back once the adapter is found.
    void theButtonsWaitForTheAdapterSearch() {
        TSimScenario silent = TSimScenario::Default();
        silent.fault = TSimFault::Silence; // COM1 is searched until the search gives up on it
        TSimAdapter com1(silent);
        QVERIFY(com1.Start());
        const TSimScenario scenario = TSimScenario::Default();
        TEnvironmentProgram p(scenario, true);
        p.ports.map["COM1"] = com1.PortName();
        p.ports.map["COM2"] = p.sim.PortName();
        QPushButton* query = p.form->findChild<QPushButton*>("BQueryServices");
        QTRY_COMPARE_WITH_TIMEOUT(p.form->StatusText(0), Str(1310) + "(COM1) ...", kTimeout);
        QVERIFY(p.form->AdapterSearchRunning());

        TInquiryResult phone;
        phone.address = scenario.devices[0].address;
        p.form->Environment().Devices().AddOrUpdateDevice(phone);
        p.tree->setCurrentItem(
            p.form->Environment().NodeOf(*p.form->Environment().Devices().FindDevice(phone.address)));
        p.form->Environment().UpdateButtons();
        QVERIFY(!p.SearchButton()->isEnabled() && !query->isEnabled());
        p.form->Environment().BQueryServicesClick(); // as a double click would
        QVERIFY(!p.form->Environment().QueryRunning());
        const std::unique_ptr<QMenu> menu = p.form->Environment().BuildContextMenu();
        QVERIFY(!menu->actions().constFirst()->isEnabled());
        QVERIFY(p.form->AdapterSearchRunning());

        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        QCOMPARE(p.form->StatusText(1), QString("COM2"));
        QVERIFY(query->isEnabled()); // the phone is still selected
        QVERIFY(com1.FramesToAdapter().empty());
    }

    void aDeviceMissedByThreeSearchesIsRemovedAtTheEndOfTheThird() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.devices[1].inquiries = {1}; // the printer is in range for the first search only
        TEnvironmentProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        QCOMPARE(p.tree->topLevelItemCount(), 3);

        for (int search = 2; search <= 4; ++search) {
            p.SearchButton()->click();
            QVERIFY(!p.SearchButton()->isEnabled()); // locked until the names are done
            QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
            // Reported in search 1, missed by 2, 3 and 4: gone at the end of search 4.
            QCOMPARE(p.tree->topLevelItemCount(), search < 4 ? 3 : 2);
        }
        QVERIFY(!p.form->Environment().Devices().FindDevice(scenario.devices[1].address));
        // Its name was asked once, in the first search; the others had theirs by then.
        QCOMPARE(NameRequests(p.sim).size(), std::size_t(3));
    }

    void everyDeviceShowsItsServicesOnBothPaths_data() {
        QTest::addColumn<int>("searchMode");
        QTest::newRow("the program asks by SDP") << 0;
        QTest::newRow("the adapter asks") << 1;
    }
    void everyDeviceShowsItsServicesOnBothPaths() {
        QFETCH(int, searchMode);
        TSimScenario scenario = TSimScenario::Default();
        scenario.searchModeFlag = searchMode;
        TEnvironmentProgram p(scenario);
        // With automatic queries on (the default), the name sequence asks every device.
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), 3 * kTimeout);
        QVERIFY(p.user.boxes.empty());
        for (const TSimDevice& device : scenario.devices) {
            const TDeviceInfo* info = p.form->Environment().Devices().FindDevice(device.address);
            QVERIFY(info);
            QVERIFY2(!info->services.empty(), BdAddrToText(device.address).c_str());
            QTreeWidgetItem* node = p.form->Environment().NodeOf(*info);
            QVERIFY(node->childCount() > 0);
        }
        // The computer offers a serial port: shown with the serial icon and its name.
        const TDeviceInfo* computer = p.form->Environment().Devices().FindDevice(scenario.devices[2].address);
        QTreeWidgetItem* serial = nullptr;
        std::uint8_t channel = 0;
        for (const auto& service : computer->services)
            if (service->record && IsUuid16(service->record->classUuid, 0x1101)) {
                serial = p.form->Environment().NodeOf(*service);
                channel = static_cast<std::uint8_t>(service->record->channel);
            }
        QVERIFY(serial);
        QCOMPARE(serial->icon(0).cacheKey(), CoDIcon(11).cacheKey());

        // The service found is installed and reaches the adapter with "Übernehmen".
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        p.tree->setCurrentItem(serial);
        p.form->Environment().UpdateButtons();
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Ok; });
        p.form->findChild<QPushButton*>("BInstall")->click();
        QVERIFY(serial->text(0).endsWith("(installed)"));
        Controls(*p.form).BApply->click();
        QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
        QCOMPARE(*p.sim.ParameterValue(REMOTE_SCN), (std::vector<std::uint8_t>{0x08, channel}));

        // The program's own SDP client: one disconnect for every channel it opened.
        const std::vector<std::uint16_t> types = FrameTypes(p.sim.FramesToAdapter());
        const auto connects = std::count(types.begin(), types.end(), TL_L2CAP_CONNECT);
        const auto disconnects = std::count(types.begin(), types.end(), TL_L2CAP_DISCONNECT);
        QCOMPARE(disconnects, connects);
        QCOMPARE(connects, searchMode == 0 ? std::ptrdiff_t(scenario.devices.size()) : std::ptrdiff_t(0));
    }

    void aFailedQueryEndsAsItShouldAndTheNextOneWorks() {
        TSimScenario scenario = TSimScenario::Default();
        scenario.devices[0].sdpFault = TSimSdpFault::ConnectFails;
        scenario.devices[0].sdpFaultValue = 0x04; // page time-out
        TEnvironmentProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), 3 * kTimeout);
        // The automatic query of the failing device closed by itself, without a word.
        auto* sdp = p.form->findChild<TFSDP*>();
        QVERIFY(sdp && !sdp->isVisible());
        QVERIFY(p.user.boxes.empty());
        QVERIFY(p.form->Environment().Devices().FindDevice(scenario.devices[0].address)->services.empty());

        // Asked by the user, the failure stays on screen with an OK button and its reason.
        TDeviceInfo* phone = p.form->Environment().Devices().FindDevice(scenario.devices[0].address);
        p.form->Environment().QueryServices(phone, true);
        QTRY_VERIFY_WITH_TIMEOUT(Controls(*sdp).BClose->text().contains("OK"), kTimeout);
        QVERIFY(!Controls(*sdp).LStatus->text().isEmpty());
        QVERIFY(p.form->Environment().QueryRunning()); // until the user has seen it
        Controls(*sdp).BClose->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p.form->Environment().QueryRunning(), kTimeout);
        QVERIFY(!sdp->isVisible());

        // The next query, of another device, works.
        TDeviceInfo* printer = p.form->Environment().Devices().FindDevice(scenario.devices[1].address);
        printer->services.clear();
        p.form->Environment().QueryServices(printer, true);
        QTRY_VERIFY_WITH_TIMEOUT(!p.form->Environment().QueryRunning(), kTimeout);
        QVERIFY(!printer->services.empty());
        const std::vector<std::uint16_t> types = FrameTypes(p.sim.FramesToAdapter());
        // No disconnect for the channels that never opened.
        QCOMPARE(std::count(types.begin(), types.end(), TL_L2CAP_DISCONNECT),
                 std::count(types.begin(), types.end(), TL_L2CAP_CONNECT) - 2);
    }

    void anInstalledServiceReachesTheAdapter_data() {
        QTest::addColumn<int>("adapterType");
        QTest::newRow("parameters") << 2;
        QTest::newRow("configuration blocks") << 1;
    }
    void anInstalledServiceReachesTheAdapter() {
        QFETCH(int, adapterType);
        TSimScenario scenario = TSimScenario::Default();
        scenario.adapterType = adapterType;
        TEnvironmentProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), kTimeout);
        if (adapterType == 2)
            QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);

        // The services arrive as a service search would deliver them.
        const BD_ADDR target = scenario.devices[2].address;
        TServiceList services;
        services.push_back(SerialService(5));
        p.form->Environment().Devices().SetDeviceServices(target, services);
        QTreeWidgetItem* service =
            p.form->Environment().NodeOf(*p.form->Environment().Devices().FindDevice(target))->child(0);
        p.tree->setCurrentItem(service);
        p.form->Environment().UpdateButtons();

        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Yes; }); // replace
        p.user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Ok; });  // installed
        p.form->findChild<QPushButton*>("BInstall")->click();
        QCOMPARE(service->text(0), QString("Serial Port (installed)"));
        QCOMPARE(Controls(*p.form).ENameOfSlave->text(), QString::fromUtf8(scenario.devices[2].name.c_str()));
        QVERIFY(Controls(*p.form).BApply->isEnabled());

        Controls(*p.form).BApply->click();
        if (adapterType == 2) {
            QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
            // A text element of six bytes: 0x25, the length, the address as the adapter keeps it.
            std::vector<std::uint8_t> addressElement(2 + target.size());
            addressElement[0] = 0x25;
            addressElement[1] = static_cast<std::uint8_t>(target.size());
            std::copy(target.begin(), target.end(), addressElement.begin() + 2);
            QCOMPARE(*p.sim.ParameterValue(REMOTE_BD_ADDR), addressElement);
            QCOMPARE(*p.sim.ParameterValue(REMOTE_SCN), (std::vector<std::uint8_t>{0x08, 5}));
            QCOMPARE(*p.sim.ParameterValue(MASTER_MODE), (std::vector<std::uint8_t>{0x08, 1}));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(ConfigExchangeIdle(p.form->ConfigSync()), kTimeout);
            QVERIFY(p.sim.WaitForFrame(TL_WRITE_CONFIG, std::chrono::seconds(5)));
            const std::vector<std::uint8_t> block = p.sim.ConfigBlock();
            using namespace ConfigBlockField;
            QCOMPARE(std::vector<std::uint8_t>(block.begin(), block.begin() + kMasterAddress.size),
                     std::vector<std::uint8_t>(target.begin(), target.end()));
            QCOMPARE(int(block[kMasterMode.offset]), 1);
            QCOMPARE(int(block[kMasterPsm.offset] << 8 | block[kMasterPsm.offset + 1]), 3);
            QCOMPARE(int(block[kMasterServerChannel.offset]), 5);
        }
    }

    // The main window closed as an automatic query's dialog comes up ends the program all the
    // same: the dialog shown must not take back the quit that closing the last window asks for.
    void closingTheMainWindowEndsTheProgramWhateverShowsNext() {
        const TSimScenario scenario = TSimScenario::Default();
        TEnvironmentProgram p(scenario);
        QTRY_VERIFY_WITH_TIMEOUT(p.Ready(), 3 * kTimeout);
        auto* sdp = p.form->findChild<TFSDP*>();
        QVERIFY(sdp && !sdp->isVisible());
        TDeviceInfo* printer = p.form->Environment().Devices().FindDevice(scenario.devices[1].address);
        QVERIFY(printer);
        // The next query starts just after the main window has gone, before the quit is carried out.
        bool shownAfterClose = false;
        const QMetaObject::Connection next = connect(qApp, &QGuiApplication::lastWindowClosed, p.form, [&] {
            QMetaObject::invokeMethod(
                p.form,
                [&] {
                    p.form->Environment().QueryServices(printer, false);
                    shownAfterClose = sdp->isVisible();
                },
                Qt::QueuedConnection);
        });
        bool quit = false;
        const QMetaObject::Connection quitting =
            connect(qApp, &QCoreApplication::aboutToQuit, p.form, [&] { quit = true; });
        QTimer::singleShot(0, p.form, [&] { p.form->close(); });
        // Without the program's own quit the loop would run on with only the dialog shown.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(kTimeout);
        QCOMPARE(QCoreApplication::exec(), 0);
        disconnect(next);
        disconnect(quitting);
        QVERIFY(quit);
        QVERIFY(shownAfterClose);
    }
};

QTEST_MAIN(EnvironmentTest)
#include "EnvironmentTest.moc"
