// The service search the adapter runs, driven by frames through the environment page's query:
// what the dialog shows while it runs and after, what reaches the device list, records from
// attribute lists, and frames that come when no query runs.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/HexBytes.h"
#include "tests/support/QuietMainWindow.h"
#include "tests/support/WindowControls.h"

#include "core/wire/ErrorTexts.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Strings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TForm1.h"
#include "gui/services/TFSDP2.h"

#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

const BD_ADDR kModem{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}; // AB-CD-EF-12-34-56
const std::string kModemHex = "56 34 12 EF CD AB";
// The same address as kModem except for its least significant byte.
const std::string kOtherHex = "57 34 12 EF CD AB";

// A compact serial port record with the given name and SCN.
std::string SerialRecord(const std::string& name, int scn, const std::string& addressHex = kModemHex) {
    char tail[48];
    // The tail is "00", the name's length as two hex digits, the quoted name, four zero bytes and
    // the SCN. For SerialRecord("COM1", 1) that is "00 04 'COM1' 00 00 00 00 01". The fixed parts
    // take 23 characters plus the terminator, so names of up to 24 characters fit the buffer.
    std::snprintf(tail, sizeof tail, "00 %02zX '%s' 00 00 00 00 %02X", name.size(), name.c_str(), scn);
    return "00 01 00 00 " + addressHex + " 00 00 11 01 00 00 10 00 80 00 00 80 5F 9B 34 FB 00 03 00 01 " +
           tail;
}

// The status is two bytes, and "00 04" is read as status 4, as
// aFailedSearchKeepsTheDevicesServices shows.
std::string Completion(const std::string& statusHex, const std::string& addressHex = kModemHex) {
    return "00 00 00 00 " + addressHex + " " + statusHex;
}

// The main window with its environment page, the adapter-run search chosen, one device in the
// list and the dialog registered as the page's adapter query.
struct TQueryPage {
    // Order matters here: the dialog must exist before it is registered, and the device must be
    // added before FindDevice returns a pointer to it.
    TQueryPage() {
        env = &form->Environment();
        dialog = std::make_unique<TFSDP2>(form.Session(), form.get());
        // Only the second slot is set, the first query being left empty.
        env->SetServiceQueries(nullptr, dialog.get());
        Dispatch(TL_EV_SEARCH_MODE, "01");
        Dispatch(TL_EV_INQUIRY_RESULT, kModemHex + " 01 00 00 00 02 02 00 00");
        device = env->Devices().FindDevice(kModem);
    }
    // The dialog is unregistered while it still exists. Members are then destroyed in reverse
    // order, so dialog goes before sent and form.
    ~TQueryPage() {
        if (env)
            env->SetServiceQueries(nullptr, nullptr);
    }

    // An adapter's frame, as the window takes it.
    void Dispatch(std::uint16_t type, const std::string& payloadHex) {
        // The payload text is turned into bytes and wrapped in a frame of the given type before
        // the session handles it.
        form.Session().Dispatch(FrameBlockOf(TlBuildFrame(type, Hex(payloadHex))));
    }

    // One query as the page runs it, waited for until the page is ready again; meanwhile,
    // whileRunning plays the adapter.
    void Query(bool interactive, const std::function<void()>& whileRunning) {
        // whileRunning runs once the event loop next turns. That happens inside QueryServices if
        // it waits for the query, or inside qWaitFor otherwise.
        QTimer::singleShot(0, form.get(), whileRunning);
        env->QueryServices(device, interactive);
        QVERIFY(QTest::qWaitFor([this] { return !env->QueryRunning(); }));
    }

    QStringList ServiceTexts() const {
        QStringList texts;
        for (const auto& service : device->services)
            texts << QString::fromStdString(service->record->name.value_or("(none)"));
        return texts;
    }

    // The service search requests sent, as hexadecimal text.
    QStringList Requests() const {
        QStringList requests;
        const std::vector<std::uint8_t>& bytes = sent.Bytes();
        // Each frame is a big-endian type and a big-endian length, followed by that many payload
        // bytes. Frames of other types are skipped by their length, and the loop stops when fewer
        // than four bytes remain.
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            // For example, "00 14 00 17" is a frame of type 0x0014 and length 0x17 (23), so 27
            // bytes in all, as the expected request shows.
            const std::size_t length = static_cast<std::size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
            if ((bytes[at] << 8 | bytes[at + 1]) == TL_SERVICE_SEARCH)
                requests << QString::fromStdString(HexText(bytes.data() + at, 4 + length));
            at += 4 + length;
        }
        return requests;
    }

    TSettingsSandbox settings;
    TScriptedUser user;
    TSessionForm form = QuietMainWindow();
    // Declared after form, so the form's session exists when the recorder is built.
    TFrameRecorder sent{form.Session()};
    std::unique_ptr<TFSDP2> dialog; // before the form goes, which owns it as a window
    TEnvironment* env = nullptr;
    TDeviceInfo* device = nullptr;
};

} // namespace

class AdapterSearchTest : public QObject {
    Q_OBJECT

private slots:
    void theDialogAsCreated() {
        TQueryPage p;
        const TSDP2Controls c = Controls(*p.dialog);
        QCOMPARE(p.dialog->windowTitle(), QString::fromUtf8("Fremdes Gerät"));
        QCOMPARE(c.BClose->text(), QString("Abbrechen"));
        QVERIFY(c.LStatus->wordWrap());
        QVERIFY(!c.Animate1->pixmap().isNull());
        QVERIFY(!p.dialog->isVisible() && !p.dialog->IsBusy());
    }

    void anInteractiveQueryShowsItsProgressAndHandsTheServicesOver() {
        TQueryPage p;
        p.env->Devices().SetDeviceName(kModem, "Modem");
        const TSDP2Controls c = Controls(*p.dialog);
        QString status, panel;
        bool shown = false, animating = false, searchLocked = false;
        // Everything read inside the lambda is the state while the query runs; the checks after
        // Query see the state once it has ended.
        p.Query(true, [&] {
            shown = p.dialog->isVisible();
            animating = p.dialog->Animating();
            status = c.LStatus->text();
            panel = c.StatusBar1->currentMessage();
            searchLocked = !p.form->findChild<QPushButton*>("BSearchDevices")->isEnabled();
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM1", 1));
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM9", 9, kOtherHex)); // not the modem's
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM2", 2));
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        });
        QVERIFY(shown && animating && searchLocked);
        QCOMPARE(status, Str(8018));
        QCOMPARE(panel, QString("Modem (AB-CD-EF-12-34-56)"));
        // A single request is sent. Its last byte is 00 because the device has a name here,
        // compared with 01 for an unnamed device in the next test.
        QCOMPARE(p.Requests(),
                 QStringList{"00 14 00 17 56 34 12 EF CD AB 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "00 00 00 00"});

        // COM9 names another address and is dropped; the others keep their order of arrival.
        QCOMPARE(p.ServiceTexts(), (QStringList{"COM1", "COM2"}));
        QVERIFY(p.device->services[0]->valid);
        QCOMPARE(p.env->NodeOf(*p.device)->childCount(), 2);
        QCOMPARE(c.LStatus->text(), QString::fromUtf8("Das abgefragte Gerät bietet 2 Dienst(e) an."));
        QVERIFY(!p.dialog->IsBusy() && !p.dialog->Animating());
        QVERIFY(p.form->findChild<QPushButton*>("BSearchDevices")->isEnabled());
        // QTRY_VERIFY polls, because the dialog closes some time after the query ends.
        QTRY_VERIFY(!p.dialog->isVisible());
    }

    void nothingFoundLeavesTheDialogOpenWithAnOkButton() {
        TQueryPage p;
        const TSDP2Controls c = Controls(*p.dialog);
        p.Query(true, [&] { p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00")); });
        QCOMPARE(p.Requests().size(), 1);
        QVERIFY2(p.Requests()[0].endsWith("01"), "the device has no name yet: the adapter asks for it");
        QCOMPARE(c.LStatus->text(), Str(8001));
        QCOMPARE(c.BClose->text(), QString("OK"));
        QVERIFY(c.BClose->isEnabled());
        // The short wait shows the dialog does not close by itself when nothing was found.
        QTest::qWait(20);
        QVERIFY(p.dialog->isVisible());
        QVERIFY(p.device->services.empty());

        // The keypad's Enter presses OK.
        QTest::keyClick(p.dialog.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!p.dialog->isVisible());

        // The next query starts with the cancel button again, which Return does not press.
        QString caption;
        bool stayed = false;
        // While a query runs, the button reads "Abbrechen" again, and Return neither presses it
        // nor closes the dialog.
        p.Query(true, [&] {
            caption = c.BClose->text();
            QTest::keyClick(p.dialog.get(), Qt::Key_Return);
            stayed = p.dialog->isVisible();
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        });
        QCOMPARE(caption, QString("Abbrechen"));
        QVERIFY(stayed);
        QTest::keyClick(p.dialog.get(), Qt::Key_Return);
        QVERIFY(!p.dialog->isVisible());
    }

    void aFailedSearchKeepsTheDevicesServices() {
        TQueryPage p;
        const TSDP2Controls c = Controls(*p.dialog);
        // This first query only seeds the device with the service "Old".
        p.Query(true, [&] {
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("Old", 1));
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        });
        QTRY_VERIFY(!p.dialog->isVisible());

        // Status 4 after two services: the count shows, the dialog closes, nothing is handed over.
        p.Query(true, [&] {
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("New1", 1));
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("New2", 2));
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 04"));
        });
        // Status 4 after two responses still reports their count, but the device keeps its old
        // services.
        QCOMPARE(c.LStatus->text(), QString::fromUtf8("Das abgefragte Gerät bietet 2 Dienst(e) an."));
        QCOMPARE(p.ServiceTexts(), QStringList{"Old"});
        QTRY_VERIFY(!p.dialog->isVisible());

        // Status 4 and nothing received: the error's text, and the dialog stays.
        p.Query(true, [&] { p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 04")); });
        // Without any response, status 4 shows the HCI error text for 4.
        QCOMPARE(c.LStatus->text(), QString::fromStdString(HciErrorText(4)));
        QCOMPARE(c.BClose->text(), QString("OK"));
        QCOMPARE(p.ServiceTexts(), QStringList{"Old"});
        QVERIFY(p.dialog->isVisible());
    }

    void recordsFromAttributeLists() {
        TQueryPage p;
        p.Query(false, [&] {
            p.Dispatch(TL_EV_RECORD_DATA, "09 0100 25 04 'Lost'"); // no record started: dropped
            p.Dispatch(TL_EV_RECORD_COMPLETE, "");
            p.Dispatch(TL_EV_RECORD_START, kModemHex);
            // These two data frames belong to the record started above and are combined into one
            // record. The last element of the protocol list, 08 05, gives the channel 5 checked
            // below.
            p.Dispatch(TL_EV_RECORD_DATA,
                       "09 0001 35 03 19 1101 09 0004 35 0C 35 03 19 0100 35 05 19 0003 08 05");
            p.Dispatch(TL_EV_RECORD_DATA, "09 0100 25 0B 'Serial Port'");
            p.Dispatch(TL_EV_RECORD_COMPLETE, "");
            // A whole record in one frame, with its address at the front.
            p.Dispatch(TL_EV_SERVICE_RECORD, kOtherHex + " 09 0001 35 03 19 1105 09 0100 25 04 'Push'");
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        });
        // A whole record is not checked for its address.
        QCOMPARE(p.ServiceTexts(), (QStringList{"Serial Port", "Push"}));
        // The services keep their order of arrival: the attribute-list record comes first, the
        // whole record second.
        const ServiceRecord& serial = *p.device->services[0]->record;
        QCOMPARE(int(serial.kind), int(SERVICE_KIND_SERIAL));
        QCOMPARE(int(serial.channel), 5);
        QCOMPARE(int(p.device->services[1]->record->kind), int(SERVICE_KIND_OBEX_PUSH));
    }

    void anAutomaticQueryShowsNothing() {
        TQueryPage p;
        // Starts true, so the check only passes if the lambda actually ran and saw a hidden
        // dialog.
        bool shown = true;
        p.Query(false, [&] {
            shown = p.dialog->isVisible();
            p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM1", 1));
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        });
        QVERIFY(!shown && !p.dialog->Animating());
        QCOMPARE(p.ServiceTexts(), QStringList{"COM1"});
        QVERIFY(Controls(*p.dialog).LStatus->text().isEmpty());
    }

    void framesOutsideAQueryAreNotTaken() {
        TQueryPage p;
        // No query runs yet, so none of these frames is taken.
        p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("Early", 1));
        p.Dispatch(TL_EV_SERVICE_RECORD, kModemHex + " 09 0100 25 05 'Early'");
        p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        QVERIFY(!p.dialog->IsBusy());
        QCOMPARE(p.dialog->Search().Count(), 0);

        p.Query(false, [&] {
            p.dialog->StartQuery(*p.device, true); // a second start while one runs
            // The completion names kOther, not the modem.
            p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00", kOtherHex));
        });
        QCOMPARE(p.Requests().size(), 1);
        QVERIFY2(!p.dialog->isVisible(), "the refused start changed nothing");
        // Only one request was sent, so the second start sent nothing.
        QVERIFY2(!p.dialog->IsBusy(), "a completion naming another device still ends the query");

        // After the query ends, a response is dropped and the device stays empty.
        p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("Late", 1));
        QCOMPARE(p.dialog->Search().Count(), 0);
        QVERIFY(p.device->services.empty());
    }

    void closingTheDialogDoesNotEndTheQuery() {
        TQueryPage p;
        const TSDP2Controls c = Controls(*p.dialog);
        // returnedEarly starts true, so it only becomes false if the delayed lambda runs.
        bool busyAfterClose = false, returnedEarly = true;
        bool queryEnded = false;
        p.Query(true, [&] {
            QTest::mouseClick(c.BClose, Qt::LeftButton);
            busyAfterClose = p.dialog->IsBusy() && !p.dialog->isVisible();
            // The frames arrive 30 ms after the close. queryEnded is set only after Query returns,
            // so a false returnedEarly shows Query was still waiting when they came.
            QTimer::singleShot(30, p.form.get(), [&] {
                returnedEarly = queryEnded;
                p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM1", 1));
                p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
            });
        });
        // Set after Query returns, for the check on returnedEarly.
        queryEnded = true;
        QVERIFY(busyAfterClose);
        QVERIFY(!returnedEarly);
        QCOMPARE(p.ServiceTexts(), QStringList{"COM1"});
    }

    void aDialogThatWentAwayTakesNoFrames() {
        TQueryPage p;
        // The dialog is unregistered before it is deleted. The destructor of TQueryPage then
        // unregisters again, which needs no dialog.
        p.env->SetServiceQueries(nullptr, nullptr);
        // With the dialog gone, the frames below reach no query, and the device keeps no services.
        p.dialog.reset();
        p.Dispatch(TL_EV_SERVICE_RESPONSE, SerialRecord("COM1", 1));
        p.Dispatch(TL_EV_SERVICE_COMPLETE, Completion("00 00"));
        QVERIFY(p.device->services.empty());
    }
};

QTEST_MAIN(AdapterSearchTest)
#include "AdapterSearchTest.moc"
