// Pictures of the windows for a look at their layouts: the environment page with devices and
// their services, the settings page at the window's minimum and at its default size, the info
// page, the RS232 and AT dialogs filled with the values the simulated adapter reports, the device
// and service details dialogs, the device and service icons at both sizes, and both discovery
// dialogs while they ask and after a failure, the paired devices page, the PIN dialog for a known
// device, an unknown one and one with a long name, and the connection test.
// Usage: forms-screenshots <output directory>
#include "core/bt/ClassOfDevice.h"
#include "core/bt/ServiceRecord.h"
#include "core/bt/Uuid.h"
#include "core/devices/DeviceList.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlFrames.h"
#include "gui/base/LocalText.h"
#include "gui/base/Strings.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/environment/CoDIcons.h"
#include "gui/environment/TEnvironment.h"
#include "gui/environment/TFDevDetails.h"
#include "gui/environment/TFServiceDetails.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFSDP2.h"
#include "gui/services/TFTestCon.h"
#include "tests/support/WindowControls.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The minimum follows the help text's lines at the width the window has, so settle twice.
void ShrinkToMinimum(QWidget& window) {
    // Each pass shows the window, lets pending layout run, then resizes it to its current minimum
    // and lets that settle. The first resize changes the width the help text wraps at, so the
    // minimum read on the second pass already reflects the narrower width.
    for (int pass = 0; pass < 2; ++pass) {
        window.show();
        QApplication::processEvents();
        window.resize(window.minimumSize());
        QApplication::processEvents();
    }
}

// Shows the widget and processes events so its layout and painting are done before grab() renders
// it. grab() draws only this widget, not the screen around it. Each path is reported on stderr
// whether or not the write worked. The result is returned so callers can fold it into their ok
// flag with &=.
bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    const QString path = dir.filePath(name);
    const bool saved = widget.grab().save(path, "PNG");
    std::fprintf(stderr, saved ? "%s\n" : "Could not write %s\n", qPrintable(path));
    return saved;
}

// The window texts are set first and the fixed sample values afterwards, so the sample values are
// what the pictures show.
void FillMainWindow(TForm1& form) {
    TForm1Controls ui = Controls(form);
    form.SetMainWindowTexts();
    form.ShowServiceLink();
    ui.ELocalName->setText("Tessarlink");
    ui.EPIN->setText("0000");
    ui.CBEnforceAuthentication->setChecked(true);
    ui.CBScannable->setChecked(true);
    ui.CBPageable->setChecked(true);
    ui.CBPairable->setChecked(true);
    ui.ENameOfSlave->setText("(00-11-22-33-44-55)");
    ui.CBEnableMasterMode->setChecked(true);
    ui.CBConOnDtr->setChecked(true);
    ui.CBDummDoedelMode->setChecked(true);
    ui.LTabSheetHelp->setText(Str(1051));
    ui.EBD_ADDR->setText("AB-CD-EF-12-34-56");
    ui.EEBMRevision->setText("BTM 4.2.1");
    ui.EFirmwareVersion->setText("Orvel_Elektron Tessarlink Revision 2.1");
    form.SetStatusText(0, Str(10003));
    form.SetStatusText(1, "COM1");
    form.SetLinkState(1);
}

// Builds one valid service entry with its own freshly allocated record. The 16-bit class UUID is
// split high byte first into the two bytes UuidFrom16 reads; for example, 0x1105 becomes {0x11,
// 0x05}. The entry is returned by value, so the unique_ptr record moves out with it.
TService ServiceEntry(std::uint8_t kind, std::uint16_t classUuid, const char* name, const char* description) {
    TService service;
    service.valid = true;
    // The query time is stamped with the current clock.
    service.queried = std::chrono::system_clock::now();
    service.record = std::make_unique<ServiceRecord>();
    ServiceRecord& record = *service.record;
    const std::array<std::uint8_t, 2> shortUuid = {static_cast<std::uint8_t>(classUuid >> 8),
                                                   static_cast<std::uint8_t>(classUuid)};
    UuidFrom16(record.classUuid, shortUuid.data());
    record.name = ToLocal(name);
    record.description = ToLocal(description);
    record.provider = ToLocal("Orvel Elektronik");
    record.kind = kind;
    return service;
}

// A few devices in range, one with its services and the installed serial port (drawn bold).
void FillEnvironment(TEnvironment& environment) {
    struct Device {
        BD_ADDR address;
        std::uint32_t classOfDevice;
        const char* name;
    };
    // Besides ordinary devices, the list holds one with class 0 and an empty name and one with a
    // very long name, so the pictures show how the list draws those cases.
    const Device devices[] = {
        {{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}, 0x5A020C, "Telefon Anna"},
        {{0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00}, 0x040680, "Drucker B\xC3\xBCro"},
        {{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00}, 0x3E0104, "Arbeitsplatz-PC"},
        {{0x07, 0x00, 0x3A, 0x0A, 0x00, 0x00}, 0x200404, "Headset"},
        {{0x31, 0x00, 0x3A, 0x0A, 0x00, 0x00}, 0x000000, ""},
        {{0x44, 0x00, 0x3A, 0x0A, 0x00, 0x00},
         0x5A020C,
         "Sehr langer Ger\xC3\xA4tename eines Telefons im B\xC3\xBCro von Frau M\xC3\xBCller im dritten "
         "Stock links"},
    };
    // Each device is first added from an inquiry result and then named separately. Its name is
    // converted from UTF-8, since the literals carry UTF-8 bytes.
    for (const Device& device : devices) {
        TInquiryResult result;
        result.address = device.address;
        result.classOfDevice = device.classOfDevice;
        environment.Devices().AddOrUpdateDevice(result);
        environment.Devices().SetDeviceName(device.address, ToLocal(QString::fromUtf8(device.name)));
    }
    struct Service {
        std::uint16_t uuid;
        const char* name;
        std::uint8_t kind;
    };
    const Service services[] = {
        {0x1101, "Serial Port", SERVICE_KIND_SERIAL},
        {0x1103, "Dial-up Networking", SERVICE_KIND_SERIAL},
        {0x1105, "OBEX Object Push", SERVICE_KIND_OBEX_PUSH},
        {0x1111, "Fax", SERVICE_KIND_SERIAL},
    };
    TServiceList list;
    // The channel is assigned and then incremented, so after the first service it is 2. The check
    // below therefore marks only the first service, Serial Port on channel 1, as installed.
    std::uint8_t channel = 1;
    for (const Service& service : services) {
        auto entry = std::make_unique<TService>();
        entry->record = std::make_unique<ServiceRecord>();
        const std::uint8_t uuid[2] = {static_cast<std::uint8_t>(service.uuid >> 8),
                                      static_cast<std::uint8_t>(service.uuid)};
        UuidFrom16(entry->record->classUuid, uuid);
        entry->record->name = service.name;
        entry->record->kind = service.kind;
        entry->record->psm = 3;
        entry->record->channel = channel++;
        entry->valid = true;
        if (channel == 2)
            entry->installedMark = "installed";
        list.push_back(std::move(entry));
    }
    // All four services go to devices[2], the third device in the table.
    environment.Devices().SetDeviceServices(devices[2].address, list);
}

// Wraps the payload in a frame with TlBuildFrame and copies it into a heap block owned by
// FrameBlock. That block is handed to the session's Dispatch so the windows react as they would to
// a received frame. An empty payload builds a frame from zero bytes.
void Dispatch(TForm1& form, std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const std::vector<std::uint8_t> frame = TlBuildFrame(type, payload.data(), payload.size());
    FrameBlock block(new std::uint8_t[frame.size()]);
    std::copy(frame.begin(), frame.end(), block.get());
    form.Session().Dispatch(std::move(block));
}

// Both discovery dialogs while they ask a device, and after the device failed them: a page
// time-out for the program's own SDP client, an unspecified error for the adapter's search.
bool SaveDiscoveryDialogs(TForm1& form, TFSDP& sdp, TFSDP2& sdp2, const QDir& dir) {
    // The device at index 2 of the list is the one queried. If there is no such device, the
    // function returns false and takes no pictures.
    TDeviceInfo* device = form.Environment().Devices().DeviceAt(2);
    if (!device)
        return false;
    // The failure payload starts with the device address. The two trailing bytes are appended only
    // after the first picture, so that picture shows the dialog still asking.
    std::vector<std::uint8_t> failure(device->address.begin(), device->address.end());
    bool ok = true;

    sdp.StartQuery(*device, true);
    ok &= Save(sdp, dir, "discovery-dialog-query.png");
    failure.insert(failure.end(), {0x00, 0x04});
    Dispatch(form, TL_EV_L2CAP_FAILED, failure);
    ok &= Save(sdp, dir, "discovery-dialog-failed.png");
    // Each dialog is closed before the next one opens, so each picture shows a single dialog.
    sdp.close();

    sdp2.StartQuery(*device, true);
    ok &= Save(sdp2, dir, "adapter-search-dialog-query.png");
    // This payload is four zero bytes, then the device address, then two trailing bytes.
    std::vector<std::uint8_t> completion{0, 0, 0, 0};
    completion.insert(completion.end(), device->address.begin(), device->address.end());
    completion.insert(completion.end(), {0x00, 0x1F});
    Dispatch(form, TL_EV_SERVICE_COMPLETE, completion);
    ok &= Save(sdp2, dir, "adapter-search-dialog-failed.png");
    sdp2.close();
    return ok;
}

// These dialogs are built from standalone data rather than from the environment, so they do not
// depend on the form's state.
bool SaveDetailsDialogs(const QDir& dir) {
    bool ok = true;
    TDeviceInfo device;
    device.address = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
    device.name = ToLocal("Annas Telefon");
    device.classOfDevice = 0x5A020C;
    TFDevDetails deviceDialog(device);
    ok &= Save(deviceDialog, dir, "device-details.png");

    TService push = ServiceEntry(SERVICE_KIND_OBEX_PUSH, UUID_OBEX_OBJECT_PUSH, "OBEX Object Push",
                                 "Visitenkarten und Termine übertragen");
    push.record->psm = kRfcommPsm;
    push.record->channel = 9;
    // The format flags are OR-ed together, so the dialog has four formats to list.
    push.record->formats = FORMAT_VCARD21 | FORMAT_VCARD30 | FORMAT_VCAL10 | FORMAT_VMESSAGE;
    TFServiceDetails pushDialog(push);
    ok &= Save(pushDialog, dir, "service-details-object-push.png");

    TService hcrp = ServiceEntry(SERVICE_KIND_HCRP, UUID_HCRP_PRINT, "Drucken", "Hardcopy Cable Replacement");
    // The same value goes into psm and channel, with a separate control PSM.
    hcrp.record->psm = 0x1001;
    hcrp.record->channel = 0x1001;
    hcrp.record->controlPsm = 0x1003;
    TFServiceDetails hcrpDialog(hcrp);
    ok &= Save(hcrpDialog, dir, "service-details-hcrp.png");
    return ok;
}

// Every picture of the device and service list with its position, at 16 and at 32 pixels.
bool SaveIconSheet(const QDir& dir) {
    constexpr int kColumns = 9;
    constexpr int kCellWidth = 64;
    constexpr int kCellHeight = 64;
    // The row count is rounded up by ceiling division. With, say, 20 icons and 9 columns, (20 + 8)
    // / 9 gives 3 rows, and the last row is partly filled.
    const int rows = (COD_ICON_COUNT + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCellWidth, rows * kCellHeight, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int index = 0; index < COD_ICON_COUNT; ++index) {
        // Index 10, for example, lands in column 1, row 1, at (64, 64). The 32-pixel icon sits at
        // offset 6, the 16-pixel one at 44, so it ends at 60, inside the 64-pixel cell. The number
        // is drawn in the band from 42 to 60.
        const QPoint cell((index % kColumns) * kCellWidth, (index / kColumns) * kCellHeight);
        painter.drawPixmap(cell + QPoint(6, 6), CoDIcon(index).pixmap(32, 32));
        painter.drawPixmap(cell + QPoint(44, 6), CoDIcon(index).pixmap(16, 16));
        painter.drawText(QRect(cell + QPoint(0, 42), QSize(kCellWidth, 18)), Qt::AlignCenter,
                         QString::number(index));
    }
    // Painting is ended before the image is saved, so every drawing operation has reached the
    // image.
    painter.end();
    const QString path = dir.filePath("cod-icons.png");
    const bool saved = sheet.save(path, "PNG");
    std::fprintf(stderr, saved ? "%s\n" : "Could not write %s\n", qPrintable(path));
    return saved;
}

// The pairings the adapter reports, one of them a device the environment knows by name; the PIN
// dialogs of a known and an unknown device; the connection test while it connects.
bool SaveConnectionWindows(TForm1& form, TFTestCon& testCon, const QDir& dir) {
    bool ok = true;
    TForm1Controls ui = Controls(form);
    const TPairedControls paired = PairedControls(form);
    form.SetLinkState(1);
    ui.PageControl1->setCurrentWidget(paired.TSPairedDevices);
    // Three paired-device events are followed by the list end. The second address matches no
    // device added to the environment; the other two do.
    for (const std::vector<std::uint8_t>& address :
         {std::vector<std::uint8_t>{0xA1, 0x2F, 0x14, 0x37, 0x80, 0x00},
          std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00},
          std::vector<std::uint8_t>{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00}})
        Dispatch(form, TL_EV_PAIRED_DEVICE, address);
    Dispatch(form, TL_EV_PAIRED_LIST_END, {});
    paired.SGPaired->setCurrentCell(1, 0);
    form.resize(562, 467);
    ok &= Save(form, dir, "paired-page.png");
    ui.PageControl1->setCurrentWidget(ui.TSSettings);

    // The first PIN request comes from a device in the environment, the second from an unknown
    // address and the third from the long-named device. That order matches the file names below.
    Dispatch(form, TL_EV_PIN_REQUEST, {0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00});
    Dispatch(form, TL_EV_PIN_REQUEST, {0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00});
    Dispatch(form, TL_EV_PIN_REQUEST, {0x44, 0x00, 0x3A, 0x0A, 0x00, 0x00});
    const std::vector<TFAsk4PIN*> pins = form.PinRequests().OpenDialogs();
    // If anything other than three dialogs is open, no PIN pictures are taken and ok becomes
    // false. RefuseAll still runs afterwards, so no request is left open either way.
    if (pins.size() == 3) {
        // keyClicks sends the digits as key events, so the field reacts as it does to typing.
        QTest::keyClicks(Controls(*pins[0]).EPIN, "1234");
        ok &= Save(*pins[0], dir, "pin-dialog.png");
        ok &= Save(*pins[1], dir, "pin-dialog-unknown-device.png");
        ok &= Save(*pins[2], dir, "pin-dialog-long-name.png");
    } else {
        ok = false;
    }
    form.PinRequests().RefuseAll();

    ConnectionTarget target;
    target.address = BD_ADDR{0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00};
    target.psm = 3;
    target.scn = 1;
    testCon.SetTarget(target);
    ok &= Save(testCon, dir, "test-dialog.png");
    // Clicking starts the test so the connecting state can be pictured. BCancelClick then stops it
    // before the dialog is reused.
    Controls(testCon).BTest->click();
    ok &= Save(testCon, dir, "test-dialog-connecting.png");
    testCon.BCancelClick();

    // The screen as the user sees it: the PIN dialog over the modal test, over the main window.
    testCon.SetTarget(target);
    // exec() below only returns when the dialog closes, so the timers must be scheduled before it.
    // After 300 ms the test starts and a PIN request arrives. After 500 ms more the whole screen
    // is grabbed, the PIN requests are refused and the test is cancelled. Using testCon as the
    // context drops the timers if testCon goes away.
    QTimer::singleShot(300, &testCon, [&] {
        Controls(testCon).BTest->click();
        Dispatch(form, TL_EV_PIN_REQUEST, {0x22, 0x4C, 0x0F, 0xDC, 0x1B, 0x00});
        QTimer::singleShot(500, &testCon, [&] {
            // With no primary screen, this picture is skipped and ok is left as it was.
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QString path = dir.filePath("pin-over-test.png");
                const bool saved = screen->grabWindow(0).save(path, "PNG");
                std::fprintf(stderr, saved ? "%s\n" : "Could not write %s\n", qPrintable(path));
                ok &= saved;
            }
            form.PinRequests().RefuseAll();
            testCon.BCancelClick();
        });
    });
    // The test dialog is offset from the main window so both are visible in the screen grab.
    testCon.move(form.pos() + QPoint(120, 140));
    testCon.exec();
    form.SetLinkState(0);
    return ok;
}

} // namespace

// Exits with 2 on wrong usage, 1 if the directory cannot be made or any picture fails, and 0 when
// all pictures are written.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath(".") creates the directory and any missing parents, and also succeeds if it already
    // exists.
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "Cannot create %s\n", argv[1]);
        return 1;
    }

    TAdapterSession session;
    TConfigSync sync(session);
    TForm1 form(sync);
    // The form's timer is stopped so it does not fire while pictures are being taken.
    form.GPTimer()->stop();
    TFSDP sdp(session, &form);
    TFRS232Settings rs232(sync, &form);
    TFATSettings at(sync, &form);
    TFTestCon testCon(session, &form);
    TFSDP2 sdp2(session, &form);
    // Wired as the program wires them.
    form.Environment().SetServiceQueries(&sdp, &sdp2);
    testCon.SetPinRequests(&form.PinRequests());
    // The guard is declared after sdp and sdp2, so it runs before they are destroyed. This clears
    // the environment's pointers to them while both still exist.
    const auto unwire = qScopeGuard([&form] { form.Environment().SetServiceQueries(nullptr, nullptr); });
    FillMainWindow(form);

    bool ok = true;
    TForm1Controls ui = Controls(form);
    QTabWidget* pages = ui.PageControl1;
    {
        TEnvironment& environment = form.Environment();
        FillEnvironment(environment);
        form.SetStatusText(0, Str(10002));
        pages->setCurrentWidget(ui.TSInfo); // coming back shows the page's own help text
        pages->setCurrentWidget(environment.Page());
        form.resize(562, 467);
        ok &= Save(form, dir, "environment-page.png");
    }
    pages->setCurrentWidget(ui.TSSettings);
    ui.LTabSheetHelp->setText(Str(1051));
    // The settings page is pictured at its minimum size with the help shown, then again with
    // CBDummDoedelMode unchecked, and finally with the box checked again at the default size.
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "settings-page-minimum.png");
    ui.CBDummDoedelMode->setChecked(false);
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "settings-page-minimum-no-help.png");
    ui.CBDummDoedelMode->setChecked(true);
    form.resize(562, 467);
    ok &= Save(form, dir, "settings-page.png");
    pages->setCurrentWidget(ui.TSInfo);
    ui.LTabSheetHelp->setText(Str(1052));
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "info-page-minimum.png");
    form.resize(562, 467);
    ok &= Save(form, dir, "info-page.png");
    pages->setCurrentWidget(ui.TSSettings);

    // The defaults are applied first and then the stop bits and both options are changed, so the
    // picture shows those changed values.
    rs232.BDefaultClick();
    Controls(rs232).CBStopBits->setCurrentIndex(0);
    rs232.EnableAckNak();
    rs232.EnableLowLatency();
    ok &= Save(rs232, dir, "rs232-dialog.png");

    at.SetTimeout(250);
    Controls(at).CBEnLocal->setChecked(true);
    ok &= Save(at, dir, "at-dialog.png");

    ok &= form.windowIcon().pixmap(256, 256).save(dir.filePath("icon-256.png"), "PNG");
    ok &= form.windowIcon().pixmap(32, 32).save(dir.filePath("icon-32.png"), "PNG");
    ok &= form.windowIcon().pixmap(16, 16).save(dir.filePath("icon-16.png"), "PNG");

    ok &= SaveDetailsDialogs(dir);
    ok &= SaveDiscoveryDialogs(form, sdp, sdp2, dir);
    ok &= SaveIconSheet(dir);
    // These dialogs were shown by Save and are hidden here so they stay out of the full-screen
    // grab.
    for (QWidget* shown : std::initializer_list<QWidget*>{&rs232, &at, &sdp, &sdp2})
        shown->hide();
    ok &= SaveConnectionWindows(form, testCon, dir);
    // ok is combined with &= at every step, so one failed write gives exit code 1 while all later
    // pictures are still attempted.
    return ok ? 0 : 1;
}
