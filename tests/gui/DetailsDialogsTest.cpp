// The device and service details dialogs: what each field shows for a device and for each
// kind of service, the fixed texts, and that every text stands whole in its fixed-size dialog.
#include "tests/support/WindowControls.h"

#include "core/bt/ServiceRecord.h"
#include "core/devices/DeviceList.h"
#include "gui/base/LocalText.h"
#include "gui/environment/TFDevDetails.h"
#include "gui/environment/TFServiceDetails.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace {

// Stored lowest byte first: the device dialog shows it reversed, so these bytes read back as
// AB-CD-EF-12-34-56 in the address field that deviceFields checks.
constexpr BD_ADDR kAddress = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};

// Builds the one device each device test shows: the fixed address, the name converted with
// ToLocal, and the raw class of device that the dialog splits into its major, minor and service
// texts.
TDeviceInfo Device(const QString& name, std::uint32_t classOfDevice) {
    TDeviceInfo device;
    device.address = kAddress;
    device.name = ToLocal(name);
    device.classOfDevice = classOfDevice;
    return device;
}

// The QDateTime is built from a local date and time, so its milliseconds since the epoch give the
// instant that the dialog must show again as that same local wall time.
std::chrono::system_clock::time_point LocalTime(const QDateTime& time) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

// The record values that change between rows; every other part of the record is fixed in Service,
// so a row names only what it is about.
struct TRecordFields {
    std::uint8_t kind = SERVICE_KIND_UNKNOWN;
    std::uint16_t psm = 0;
    std::uint16_t channel = 0;
    std::uint16_t controlPsm = 0;
    std::uint32_t formats = 0;
};

// The entry is valid only for a known kind. The name, description, provider, 16-bit class and
// query time never change, so each row of serviceChannels differs only in its TRecordFields.
TService Service(const TRecordFields& fields) {
    TService service;
    service.valid = fields.kind != SERVICE_KIND_UNKNOWN;
    service.queried = LocalTime(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));
    service.record = std::make_unique<ServiceRecord>();
    ServiceRecord& record = *service.record;
    record.address = kAddress;
    // The two bytes are taken high byte first; serviceChannels expects this 16-bit id widened into
    // the full Bluetooth base UUID.
    UuidFrom16(record.classUuid, std::array<std::uint8_t, 2>{0x11, 0x01}.data());
    record.name = ToLocal("Serielle Schnittstelle");
    record.description = ToLocal("Kabelersatz für COM-Ports");
    record.provider = ToLocal("Orvel Elektronik");
    record.kind = fields.kind;
    record.psm = fields.psm;
    record.channel = fields.channel;
    record.controlPsm = fields.controlPsm;
    record.formats = fields.formats;
    return service;
}

const QString kPsmLabel = "PSM (Protocol Service Multiplexer):";
const QString kScnLabel = "SCN (Server Channel No.):";
// Two spaces follow each format except the last: the vCard 2.1 and vCal 1.0 row ends in two
// spaces, while vMessage alone has none.
const QString kAllFormats = "vCard 2.1  vCard 3.0  vCal 1.0  iCal 2.0  vNote  vMessage";

// Every label shows its whole text and every edit its whole content, in a dialog as it is shown.
void VerifyTextsWhole(QDialog& dialog) {
    // Sizes and visibility are settled only once the dialog is shown and exposed; before that,
    // widths and size hints would not match the layout the user sees.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        // A label narrower or lower than its size hint would clip its text. The object name in the
        // message tells which label failed.
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(label->objectName()));
    }
    for (const QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
        if (!edit->isVisible())
            continue;
        const int text = edit->fontMetrics().horizontalAdvance(edit->text());
        // Strictly wider than the text's pixel advance, measured with the edit's own font, so the
        // last character is never cut at the frame.
        QVERIFY2(edit->contentsRect().width() > text, qPrintable(edit->objectName()));
    }
    const QGroupBox* box = dialog.findChild<QGroupBox*>();
    // The group box title is measured against the box's full width, as the title is drawn inside
    // the box.
    QVERIFY(box->width() >= box->fontMetrics().horizontalAdvance(box->title()));
}

} // namespace

// Registers the struct with Qt's meta-type system, so that QTest::addColumn and QFETCH can carry
// it through a data row.
Q_DECLARE_METATYPE(TRecordFields)

class DetailsDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a name and a raw class with the texts expected from it. The raw class is
    // printed as three hex byte pairs, high first: 0x5A020C gives 5A-02-0C.
    void deviceFields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::uint32_t>("classOfDevice");
        QTest::addColumn<QString>("rawClass");
        QTest::addColumn<QString>("major");
        QTest::addColumn<QString>("minor");
        QTest::addColumn<QString>("service");

        QTest::newRow("named smartphone") << "Anna's Telefon" << std::uint32_t(0x5A020C) << "5A-02-0C"
                                          << "Phone"
                                          << "Smartphone"
                                          << "Networking, Capturing, Object Transfer, Telephony";
        // An empty name must reach the name field as an empty text, with the other fields still
        // filled from the class.
        QTest::newRow("without a name") << "" << std::uint32_t(0x120104) << "12-01-04"
                                        << "Computer"
                                        << "Desktop"
                                        << "Networking, Object Transfer";
        // A class whose major and minor texts are both Unclassified and that has no service bits
        // leaves the service field empty.
        QTest::newRow("unclassified") << "Küchenradio" << std::uint32_t(0x001F00) << "00-1F-00"
                                      << "Unclassified"
                                      << "Unclassified"
                                      << "";
        // Several minor bits at once are joined with a comma and a space, in the order Display,
        // Camera, Scanner, Printer.
        QTest::newRow("imaging bits") << "Drucker im Büro" << std::uint32_t(0x0406F0) << "04-06-F0"
                                      << "Imaging"
                                      << "Display, Camera, Scanner, Printer"
                                      << "Rendering";
    }

    void deviceFields() {
        QFETCH(QString, name);
        QFETCH(std::uint32_t, classOfDevice);
        const TDeviceInfo device = Device(name, classOfDevice);
        // The dialog fills its fields in the constructor, so the fields can be read without
        // showing it; VerifyTextsWhole shows it last.
        TFDevDetails dialog(device);
        TDevDetailsControls ui = Controls(dialog);

        QCOMPARE(ui.EName->text(), name);
        QCOMPARE(ui.EBD_ADDR->text(), QString("AB-CD-EF-12-34-56"));
        QTEST(ui.ECoD->text(), "rawClass");
        QTEST(ui.EMajorDC->text(), "major");
        QTEST(ui.EMinorDC->text(), "minor");
        QTEST(ui.EServiceClass->text(), "service");
        VerifyTextsWhole(dialog);
    }

    // Checks the fixed German and English captions, which edits are bold and read-only, and that
    // the class fields sit inside the group box.
    void deviceDialogTexts() {
        const TDeviceInfo device = Device("", 0);
        TFDevDetails dialog(device);
        TDevDetailsControls ui = Controls(dialog);
        QCOMPARE(dialog.windowTitle(), QString("Geräte Details"));
        QCOMPARE(ui.Label1->text(), QString("Bluetooth Adresse"));
        QCOMPARE(ui.LCoD->text(), QString("Geräteklasse"));
        QCOMPARE(ui.GBServiceInfo->title(), QString("Type ..."));
        QCOMPARE(ui.LMajorDC->text(), QString("Major Device Class:"));
        QCOMPARE(ui.LMinorDC->text(), QString("Minor Device Class:"));
        QCOMPARE(ui.LServiceClass->text(), QString("Service Class:"));
        QCOMPARE(ui.BOK->text(), QString("OK"));
        QVERIFY(ui.EName->font().bold());
        QVERIFY(!ui.EBD_ADDR->font().bold());
        for (QLineEdit* edit : {ui.EName, ui.EBD_ADDR, ui.ECoD, ui.EMajorDC, ui.EMinorDC, ui.EServiceClass})
            QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
        // The group box, not the dialog, is the parent of both the first class label and the last
        // class edit, so the class texts move with the box.
        for (QWidget* child : {static_cast<QWidget*>(ui.LMajorDC), static_cast<QWidget*>(ui.EServiceClass)})
            QCOMPARE(child->parentWidget(), static_cast<QWidget*>(ui.GBServiceInfo));

        // The dialog is shown so that clicking OK can end it. The OK button must both accept and
        // hide it.
        dialog.show();
        ui.BOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    // The labels and texts depend on the record kind. A PSM is shown as 0x and four upper-case hex
    // digits. A serial channel is shown in decimal from its low byte only, so 0x0207 gives 7. For
    // HCRP the labels change, channel becomes the data PSM and controlPsm the control PSM, while
    // psm and formats are ignored.
    void serviceChannels_data() {
        QTest::addColumn<TRecordFields>("fields");
        QTest::addColumn<QString>("psmLabel");
        QTest::addColumn<QString>("scnLabel");
        QTest::addColumn<QString>("psm");
        QTest::addColumn<QString>("scn");
        QTest::addColumn<bool>("formatsShown");
        QTest::addColumn<QString>("formats");

        QTest::newRow("kind 0 with a PSM")
            << TRecordFields{SERVICE_KIND_UNKNOWN, 0x0003, 5, 0, 0} << kPsmLabel << kScnLabel << "0x0003"
            << "" << false << "";
        // With a PSM of zero, the PSM field stays empty rather than showing 0x0000, and kind 0
        // never shows the channel.
        QTest::newRow("kind 0 without a PSM")
            << TRecordFields{SERVICE_KIND_UNKNOWN, 0, 5, 0, 0} << kPsmLabel << kScnLabel << ""
            << "" << false << "";
        QTest::newRow("serial, channel in the low byte")
            << TRecordFields{SERVICE_KIND_SERIAL, 0x0003, 0x0207, 0, 0} << kPsmLabel << kScnLabel << "0x0003"
            << "7" << false << "";
        QTest::newRow("serial, two-digit channel")
            << TRecordFields{SERVICE_KIND_SERIAL, 0x00ab, 30, 0, 0} << kPsmLabel << kScnLabel << "0x00AB"
            << "30" << false << "";
        QTest::newRow("HCRP") << TRecordFields{SERVICE_KIND_HCRP, 0x0001, 0x1001, 0x1003, 0x1005}
                              << "HCRP Data PSM:"
                              << "HCRP Control PSM:"
                              << "0x1001"
                              << "0x1003" << false << "";
        // Unlike the kind 0 rows, HCRP shows a zero control PSM as 0x0000, and 0xbeef is printed
        // in upper case.
        QTest::newRow("HCRP, hex letters and zero")
            << TRecordFields{SERVICE_KIND_HCRP, 0, 0xbeef, 0, 0} << "HCRP Data PSM:"
            << "HCRP Control PSM:"
            << "0xBEEF"
            << "0x0000" << false << "";
        QTest::newRow("object push, vCard 2.1 and vCal 1.0")
            << TRecordFields{SERVICE_KIND_OBEX_PUSH, 0x0003, 9, 0, FORMAT_VCARD21 | FORMAT_VCAL10}
            << kPsmLabel << kScnLabel << "0x0003"
            << "9" << true << "vCard 2.1  vCal 1.0  ";
        QTest::newRow("object push, any format")
            << TRecordFields{SERVICE_KIND_OBEX_PUSH, 0x0003, 9, 0, FORMAT_ANY} << kPsmLabel << kScnLabel
            << "0x0003"
            << "9" << true << kAllFormats;
        QTest::newRow("object push, vMessage alone")
            << TRecordFields{SERVICE_KIND_OBEX_PUSH, 0x0003, 9, 0, FORMAT_VMESSAGE} << kPsmLabel << kScnLabel
            << "0x0003"
            << "9" << true << "vMessage";
        // Only the low byte of formats counts: 0xFF00 still shows the formats field, but with an
        // empty text.
        QTest::newRow("object push, only bits above the low byte")
            << TRecordFields{SERVICE_KIND_OBEX_PUSH, 0x0003, 9, 0, 0xFF00} << kPsmLabel << kScnLabel
            << "0x0003"
            << "9" << true << "";
        // File transfer shows neither PSM nor channel, even with both set, and hides the formats.
        QTest::newRow("file transfer") << TRecordFields{SERVICE_KIND_OBEX_FILES, 0x0003, 10, 0, FORMAT_ANY}
                                       << kPsmLabel << kScnLabel << ""
                                       << "" << false << "";
        // A kind above the known ones is treated like an unknown one: every channel field stays
        // empty.
        QTest::newRow("kind beyond the known ones")
            << TRecordFields{9, 0x0003, 10, 0x0005, 0} << kPsmLabel << kScnLabel << ""
            << "" << false << "";
    }

    void serviceChannels() {
        QFETCH(TRecordFields, fields);
        const TService service = Service(fields);
        TFServiceDetails dialog(service);
        TServiceDetailsControls ui = Controls(dialog);

        QTEST(ui.Label6->text(), "psmLabel");
        QTEST(ui.Label5->text(), "scnLabel");
        QTEST(ui.EPSM->text(), "psm");
        QTEST(ui.ESCN->text(), "scn");
        // Uses isHidden rather than isVisible because the dialog is not yet shown; isHidden
        // reflects only the dialog's own hide or show of the field.
        QTEST(!ui.EObjPushFormats->isHidden(), "formatsShown");
        QTEST(ui.EObjPushFormats->text(), "formats");
        // The class id is printed as its 16 bytes in hex, each followed by a space, including a
        // trailing one.
        QCOMPARE(ui.EUUID->text(), QString("00 00 11 01 00 00 10 00 80 00 00 80 5F 9B 34 FB "));
        VerifyTextsWhole(dialog);
    }

    void serviceTexts() {
        // A serial record on PSM 3 and channel 1; the fixed texts do not depend on these values.
        const TService service = Service({SERVICE_KIND_SERIAL, 3, 1, 0, 0});
        TFServiceDetails dialog(service);
        TServiceDetailsControls ui = Controls(dialog);
        QCOMPARE(dialog.windowTitle(), QString("Dienst Details"));
        QCOMPARE(ui.Label1->text(), QString("Dienst Name:"));
        QCOMPARE(ui.Label2->text(), QString("Dienst Beschreibung:"));
        QCOMPARE(ui.Label3->text(), QString("Hersteller Name:"));
        QCOMPARE(ui.Label4->text(), QString("Zuletzt erfragt:"));
        QCOMPARE(ui.GBDetails->title(), QString("Details"));
        QCOMPARE(ui.Label7->text(), QString("UUID"));
        QCOMPARE(ui.Label7->toolTip(), QString("Universally Unique Identifier"));
        QCOMPARE(ui.EUUID->toolTip(), QString("Universally Unique Identifier"));

        QCOMPARE(ui.ESN->text(), QString("Serielle Schnittstelle"));
        QCOMPARE(ui.ESD->text(), QString("Kabelersatz für COM-Ports"));
        QCOMPARE(ui.EPN->text(), QString("Orvel Elektronik"));
        // The user's own short date, then the long time (with seconds).
        const QLocale locale = QLocale::system();
        QCOMPARE(ui.ETimeStamp->text(), locale.toString(QDate(2024, 3, 9), QLocale::ShortFormat) + " " +
                                            locale.toString(QTime(14, 5, 7), QLocale::LongFormat));
        // Windows takes the formats from the user's regional settings, not from the language.
#ifndef Q_OS_WIN
        if (locale.language() == QLocale::German)
            QVERIFY2(ui.ETimeStamp->text().startsWith("09.03.24 14:05:07"),
                     qPrintable(ui.ETimeStamp->text()));
#endif

        // Every edit is read-only and uses the button colour as its background, so the fields read
        // as plain text rather than as inputs.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
            QCOMPARE(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Button));
        }

        // Clicking OK must set the result to Accepted.
        dialog.show();
        ui.BOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void serviceWithoutTexts() {
        // The name and provider are emptied by reset, while the description is set to an empty
        // string; both ways must give an empty field.
        TService service = Service({SERVICE_KIND_SERIAL, 3, 1, 0, 0});
        service.record->name.reset();
        service.record->description = "";
        service.record->provider.reset();
        TFServiceDetails dialog(service);
        TServiceDetailsControls ui = Controls(dialog);
        QCOMPARE(ui.ESN->text(), QString());
        QCOMPARE(ui.ESD->text(), QString());
        QCOMPARE(ui.EPN->text(), QString());
        // The serial channel still shows, since it does not depend on the texts.
        QCOMPARE(ui.ESCN->text(), QString("1"));

        // An entry that lost its record shows no more than its query time.
        service.record.reset();
        // A second dialog over the same entry after the record is gone; only the query time, which
        // lives on the entry itself, remains to show.
        TFServiceDetails bare(service);
        TServiceDetailsControls bareUi = Controls(bare);
        QVERIFY(!bareUi.ETimeStamp->text().isEmpty());
        for (QLineEdit* edit : {bareUi.ESN, bareUi.EPSM, bareUi.ESCN, bareUi.EUUID})
            QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        QVERIFY(bareUi.EObjPushFormats->isHidden());
    }
};

// Creates the application object that the widgets need and runs each private slot, once per data
// row where a _data slot exists.
QTEST_MAIN(DetailsDialogsTest)
#include "DetailsDialogsTest.moc"
