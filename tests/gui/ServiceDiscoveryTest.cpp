// The service query the program runs itself: the progress dialog driven by the adapter's
// connection events, what reaches the device list, how each failure ends for a query the user
// asked for and for one that runs by itself, and the channel closed exactly once.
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
#include "gui/services/TFSDP.h"

#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The address bytes are held in the reverse of the order in which it is displayed. kModemHex is
// the same six bytes in frame order.
const BD_ADDR kModem{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}; // AB-CD-EF-12-34-56
const std::string kModemHex = "56 34 12 EF CD AB";
// The channel the fake adapter reports on connecting. The dialog's data and disconnect frames
// carry it, as in "00 03 00 02 00 40".
constexpr std::uint16_t kChannel = 0x0040;

// Four upper-case hex digits of the low 16 bits: 1 gives "0001" and 0x10000 gives "0000".
std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// A data element sequence around inner (hexadecimal text).
std::string Seq(const std::string& inner) {
    // The length byte counts bytes, not characters, of the inner text. Seq("19 1101") gives "35 03
    // 19 1101".
    char head[8];
    std::snprintf(head, sizeof head, "35 %02zX ", Hex(inner).size());
    return head + inner;
}

// The length after the channel is the parameters plus 5 bytes (the PDU id, the 2-byte transaction
// id and the 2-byte parameter length). Params "0003" give "0040 0007 01 0001 0002 0003" for id 1
// and tid 1.
std::string ResponsePayload(std::uint8_t id, std::uint16_t tid, const std::string& paramsHex) {
    const std::size_t params = Hex(paramsHex).size();
    char head[32];
    std::snprintf(head, sizeof head, "%04X %04zX %02X %04X %04zX ", kChannel, params + 5, id, tid, params);
    return head + paramsHex;
}

// One service of the remote device: attribute id to value.
using TRemoteRecord = std::map<std::uint16_t, std::string>;
// Each value is the data element text returned for that attribute. The 0x0004 protocol list ends
// in "08 09", which the query test expects as channel 9. Object Push also has a provider, which
// Serial Port lacks.
const TRemoteRecord kSerialPort{{0x0001, Seq("19 1101")},
                                {0x0004, Seq(Seq("19 0100") + Seq("19 0003 08 05"))},
                                {0x0100, "25 0B 'Serial Port'"}};
const TRemoteRecord kObjectPush{{0x0001, Seq("19 1105")},
                                {0x0004, Seq(Seq("19 0100") + Seq("19 0003 08 09") + Seq("19 0008"))},
                                {0x0100, "25 10 'OBEX Object Push'"},
                                {0x0102, "25 06 'Tavrix'"}};

// The adapter with a remote SDP server behind it: it answers each frame the program sends a
// moment later, as the reader would deliver it. Records get the handles 0x00010000 on.
class TRemoteSdpServer : public TFrameRecorder {
public:
    explicit TRemoteSdpServer(TAdapterSession& session) : TFrameRecorder(session), session_(session) {}

    // The frame is recorded first, then answered when answering is on and the write holds at least
    // a 4-byte header. Start turns answering off for tests that play the adapter by hand.
    int WriteData(int count, const std::uint8_t* data) override {
        const int written = TFrameRecorder::WriteData(count, data);
        if (answering && count >= 4)
            Answer(std::vector<std::uint8_t>(data, data + count));
        return written;
    }

    // Frames of one type sent so far.
    std::vector<std::vector<std::uint8_t>> Sent(std::uint16_t type) const {
        std::vector<std::vector<std::uint8_t>> frames;
        const std::vector<std::uint8_t>& bytes = Bytes();
        for (std::size_t at = 0; at + 4 <= bytes.size();) {
            const std::size_t length = static_cast<std::size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
            if (TlFrameType(bytes.data() + at) == type)
                frames.emplace_back(bytes.begin() + static_cast<long>(at),
                                    bytes.begin() + static_cast<long>(at + 4 + length));
            at += 4 + length;
        }
        return frames;
    }
    int Disconnects() const { return static_cast<int>(Sent(TL_L2CAP_DISCONNECT).size()); }

    bool answering = true;
    // With false, a disconnect is never confirmed, so the dialog is left waiting for the adapter.
    bool confirmDisconnect = true;
    // Record i is served under handle 0x0001 followed by i in 16 bits, so the first is 0x00010000.
    std::vector<TRemoteRecord> records;

private:
    // Data frames carry the request after 8 bytes: the 4-byte frame header, the 2-byte channel and
    // a 2-byte length.
    void Answer(const std::vector<std::uint8_t>& frame) {
        switch (TlFrameType(frame.data())) {
        case TL_L2CAP_CONNECT:
            Later(TL_EV_L2CAP_CONNECTED, kModemHex + Hex16(kChannel));
            break;
        case TL_L2CAP_DISCONNECT:
            if (confirmDisconnect)
                Later(TL_EV_L2CAP_DISCONNECTED, Hex16(kChannel));
            break;
        case TL_L2CAP_DATA:
            AnswerRequest(frame.data() + 8, frame.size() - 8);
            break;
        default:
            break;
        }
    }

    // A search (0x02) is answered with 0x03, giving the total and current counts and then every
    // record's handle. An attribute request (0x04) is answered only at exactly 17 bytes, with the
    // handle's low half at bytes 7–8 and the one asked attribute id at 14–15. An unknown handle or
    // attribute yields an empty sequence "35 00". The trailing "00" in both answers is the
    // continuation state.
    void AnswerRequest(const std::uint8_t* pdu, std::size_t size) {
        const std::uint16_t tid = static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]);
        if (pdu[0] == 0x02) {
            std::string params =
                Hex16(static_cast<unsigned>(records.size())) + Hex16(static_cast<unsigned>(records.size()));
            for (std::size_t i = 0; i < records.size(); ++i)
                params += "0001" + Hex16(static_cast<unsigned>(i));
            Later(TL_EV_L2CAP_DATA, ResponsePayload(0x03, tid, params + "00"));
        } else if (pdu[0] == 0x04 && size == 17) {
            const std::size_t index = static_cast<std::size_t>(pdu[7] << 8 | pdu[8]);
            const std::uint16_t attribute = static_cast<std::uint16_t>(pdu[14] << 8 | pdu[15]);
            std::string list;
            if (index < records.size() && records[index].count(attribute))
                list = "09 " + Hex16(attribute) + " " + records[index].at(attribute);
            const std::string sequence = Seq(list);
            Later(TL_EV_L2CAP_DATA,
                  ResponsePayload(0x05, tid,
                                  Hex16(static_cast<unsigned>(Hex(sequence).size())) + sequence + "00"));
        }
    }

    // Posts the answer to the event loop instead of dispatching inside WriteData, so the program's
    // write returns first. Using context_ as the receiver drops calls still queued when the server
    // is destroyed.
    void Later(std::uint16_t type, const std::string& payloadHex) {
        const std::vector<std::uint8_t> frame = TlBuildFrame(type, Hex(payloadHex));
        QTimer::singleShot(0, &context_, [this, frame] { session_.Dispatch(FrameBlockOf(frame)); });
    }

    TAdapterSession& session_;
    QObject context_;
};

// The main window with its environment page, the host query chosen, the modem in the list and
// the dialog registered as the page's host query, its time measured on a clock the test steps.
struct TQueryPage {
    // The order matters. The clock and the registration come first, then the inquiry result puts
    // the modem into the device list so FindDevice can return it.
    TQueryPage() {
        env = &form->Environment();
        dialog = std::make_unique<TFSDP>(form.Session(), form.get());
        dialog->SetClock([this] { return now; });
        env->SetServiceQueries(dialog.get(), nullptr);
        // Page scan repetition mode 1, period mode 0, page scan mode 2.
        Dispatch(TL_EV_INQUIRY_RESULT, kModemHex + " 01 00 02 00 02 02 00 00");
        device = env->Devices().FindDevice(kModem);
        server.records = {kSerialPort, kObjectPush};
    }
    // Unregisters the dialog while both it and the environment still exist; the dialog itself is
    // destroyed afterwards as a member.
    ~TQueryPage() {
        if (env)
            env->SetServiceQueries(nullptr, nullptr);
    }

    // The adapter's frames, as the window takes them.
    void Dispatch(std::uint16_t type, const std::string& payloadHex) {
        // Delivered synchronously: the handlers have run by the time this returns.
        form.Session().Dispatch(FrameBlockOf(TlBuildFrame(type, Hex(payloadHex))));
    }
    void Connected() { Dispatch(TL_EV_L2CAP_CONNECTED, kModemHex + Hex16(kChannel)); }
    void Response(std::uint8_t id, std::uint16_t tid, const std::string& paramsHex) {
        Dispatch(TL_EV_L2CAP_DATA, ResponsePayload(id, tid, paramsHex));
    }
    void Disconnected() { Dispatch(TL_EV_L2CAP_DISCONNECTED, Hex16(kChannel)); }

    // A query as the page runs it, waited for until the page is ready again.
    [[nodiscard]] bool Query(bool interactive) {
        env->QueryServices(device, interactive);
        return QTest::qWaitFor([this] { return !env->QueryRunning(); });
    }
    // A query started without the page's wait, for a test that plays the adapter by hand.
    void Start(bool interactive) {
        server.answering = false;
        dialog->StartQuery(*device, interactive);
    }

    // Time passes on the dialog's clock; the timer looks at it at once.
    void Elapse(std::chrono::milliseconds span) {
        now += span;
        dialog->Timer()->start(0);
        QTest::qWait(1);
    }

    QStringList ServiceNames() const {
        QStringList names;
        for (const auto& service : device->services)
            names << QString::fromStdString(service->record->name.value_or("(none)"));
        return names;
    }
    TSDPControls Ui() const { return Controls(*dialog); }

    // Declared first, so the settings directory exists before the form loads and is removed only
    // after everything else.
    TSettingsSandbox settings;
    TScriptedUser user;
    TSessionForm form = QuietMainWindow();
    // Built after the form, because it records and answers that form's session.
    TRemoteSdpServer server{form.Session()};
    std::unique_ptr<TFSDP> dialog; // before the form goes, which owns it as a window
    TEnvironment* env = nullptr;
    TDeviceInfo* device = nullptr;
    // The fake clock moves only through Elapse or direct additions to now.
    TSdpClient::TimePoint now{std::chrono::hours(1)};
};

} // namespace

class ServiceDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void aQueryFillsTheDeviceAndEndsThePagesWait_data() {
        QTest::addColumn<bool>("interactive");
        QTest::newRow("asked by the user") << true;
        QTest::newRow("by itself") << false;
    }
    void aQueryFillsTheDeviceAndEndsThePagesWait() {
        QFETCH(bool, interactive);
        TQueryPage p;
        // Connect (1), one search and five attribute requests for each of the two records (2,
        // eleven times), then disconnect (3). Object Push lacks one of the five attributes and
        // Serial Port lacks two; each missing one gets an empty sequence.
        QVERIFY(p.Query(interactive));

        // Connect, search, five attributes per record, disconnect; the close waited for the
        // adapter's confirmation.
        QCOMPARE(p.server.Types(), (std::vector<std::uint16_t>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}));
        const Bytes connect = p.server.Sent(TL_L2CAP_CONNECT).at(0);
        QCOMPARE(HexText(connect.data(), connect.size()),
                 "00 01 00 10 00 01 " + kModemHex + " 00 00 01 02 00 00 01 00");
        QCOMPARE(p.ServiceNames(), (QStringList{"OBEX Object Push", "Serial Port"})); // last handle first
        const ServiceRecord& push = *p.device->services[0]->record;
        QCOMPARE(push.kind, std::uint8_t{SERVICE_KIND_OBEX_PUSH});
        QCOMPARE(push.channel, std::uint16_t{9});
        QCOMPARE(push.provider.value_or(""), std::string("Tavrix"));
        // Serial Port is record 0, so its handle is 0x00010000, although it is listed second.
        QCOMPARE(p.device->services[1]->record->handle, 0x00010000u);
        QVERIFY(p.env->NodeOf(*p.device)->childCount() > 0);

        // The same quiet end for both rows: hidden, idle, no message box and no beep.
        QVERIFY(!p.dialog->isVisible());
        QVERIFY(!p.dialog->IsBusy());
        QVERIFY(!p.dialog->AnimationRunning());
        QVERIFY(!p.env->QueryRunning());
        QVERIFY(p.user.boxes.empty());
        QCOMPARE(p.dialog->BeepCount(), 0);
    }

    // The time-out is 35 s while connecting and 20 s once connected. After 5 more seconds it reads
    // 15000, so it counts from the connection.
    void whatTheDialogShowsWhileItRuns() {
        TQueryPage p;
        p.env->Devices().SetDeviceName(kModem, "Modem");
        p.Start(true);
        QVERIFY(p.dialog->isVisible());
        QVERIFY(!p.dialog->isModal());
        QCOMPARE(p.dialog->windowTitle(), Str(8100));
        QCOMPARE(p.Ui().LStatus->text(), Str(8018));
        // A named device shows as the name with its address in brackets. An unnamed one shows only
        // the address, as in aDeviceWithoutServices.
        QCOMPARE(p.Ui().StatusBar1->currentMessage(), QString("Modem (AB-CD-EF-12-34-56)"));
        QVERIFY(!p.Ui().BClose->isEnabled());
        QCOMPARE(p.Ui().BClose->text(), Str(1501));
        QVERIFY(p.dialog->AnimationRunning());
        QVERIFY(p.dialog->IsBusy());
        QVERIFY(p.dialog->Timer()->isActive());
        QCOMPARE(p.dialog->Timer()->interval(), 35000);

        p.now += 2s;
        p.Connected();
        QCOMPARE(p.Ui().LStatus->text(), Str(8004));
        QVERIFY(p.Ui().BClose->isEnabled());
        QCOMPARE(p.dialog->Timer()->interval(), 20000);
        const Bytes search = p.server.Sent(TL_L2CAP_DATA).at(0);
        QCOMPARE(HexText(search.data(), search.size()),
                 std::string("00 02 00 11 00 40 00 0D 02 00 01 00 08 35 03 19 01 00 00 40 00"));

        p.now += 5s;
        p.Response(0x03, 1, "0001 0001 00010000 00");
        QCOMPARE(p.Ui().LStatus->text(), Str(8000));
        // Responses do not restart the time-out.
        QCOMPARE(p.dialog->Timer()->interval(), 15000);
        QVERIFY(p.dialog->IsBusy());
    }

    // Only an interactive query beeps, and only on a failed connection or a remote disconnection.
    // A disconnect is sent only where a channel is open and the dialog ends it itself, that is
    // after an error response or a response time-out. The animation keeps running only while an
    // error response is shown.
    void failures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<int>("disconnects");
        QTest::addColumn<bool>("animation");
        for (const bool interactive : {true, false}) {
            const char* how = interactive ? "asked" : "by itself";
            const int beep = interactive ? 1 : 0;
            QTest::addRow("connect failed, %s", how)
                << "connect failed" << interactive << QString::fromStdString(HciErrorText(0x04)) << beep << 0
                << false;
            QTest::addRow("no connection, %s", how)
                << "connect time-out" << interactive << Str(8003) << 0 << 0 << false;
            QTest::addRow("error response, %s", how)
                << "error response" << interactive << QString("ErrorResponse") << 0 << 1 << true;
            QTest::addRow("disconnected, %s", how)
                << "disconnected" << interactive << Str(8017) << beep << 0 << false;
            QTest::addRow("no answer, %s", how)
                << "response time-out" << interactive << Str(8003) << 0 << 1 << false;
        }
    }
    void failures() {
        QFETCH(QString, failure);
        QFETCH(bool, interactive);
        QFETCH(QString, text);
        QFETCH(int, beeps);
        QFETCH(int, disconnects);
        QFETCH(bool, animation);
        TQueryPage p;
        p.Start(interactive);
        if (failure == "connect failed") {
            p.Dispatch(TL_EV_L2CAP_FAILED, kModemHex + " 0004");
        } else if (failure == "connect time-out") {
            // Exactly the 35 s connect time-out shown in whatTheDialogShowsWhileItRuns.
            p.Elapse(35s);
        } else {
            p.Connected();
            if (failure == "error response") {
                p.Response(0x01, 1, "0003");
            } else if (failure == "disconnected") {
                p.Response(0x03, 1, "0001 0001 00010000 00");
                p.Disconnected();
            } else {
                // The 20 s response time-out, counted from the connection.
                p.Elapse(20s);
            }
        }

        QCOMPARE(p.Ui().LStatus->text(), text);
        QCOMPARE(p.server.Disconnects(), disconnects);
        QCOMPARE(p.dialog->BeepCount(), beeps);
        QVERIFY(p.device->services.empty());
        // An interactive failure waits for a click that accepts the dialog. One that runs by
        // itself closes on its own, which QTRY_VERIFY waits for.
        if (interactive) {
            // The failure stays on screen until the user has read it.
            QTest::qWait(20);
            QVERIFY(p.dialog->isVisible());
            QVERIFY(p.dialog->IsBusy());
            QCOMPARE(p.dialog->AnimationRunning(), animation);
            QCOMPARE(p.Ui().BClose->text(), QString("OK"));
            QVERIFY(p.Ui().BClose->isEnabled());
            QTest::mouseClick(p.Ui().BClose, Qt::LeftButton);
            QCOMPARE(p.dialog->result(), int(QDialog::Accepted));
        }
        QTRY_VERIFY(!p.dialog->isVisible());
        QVERIFY(!p.dialog->IsBusy());
        QVERIFY(!p.dialog->AnimationRunning());
        QCOMPARE(p.server.Disconnects(), disconnects); // closing sends no second one
        QVERIFY(!p.dialog->Timer()->isActive());
    }

    // Return and the keypad's Enter press the button once it is OK, never Abbrechen before.
    void enterPressesOkOnly_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    // Before the failure the key neither closes the dialog nor sends a disconnect. Once the button
    // reads OK, the same key accepts.
    void enterPressesOkOnly() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TQueryPage p;
        p.Start(true);
        p.Connected();
        QTest::keyClick(p.dialog.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(p.dialog->isVisible());
        QVERIFY(p.dialog->IsBusy());
        QCOMPARE(p.server.Disconnects(), 0);

        p.Response(0x01, 1, "0003");
        QCOMPARE(p.Ui().BClose->text(), QString("OK"));
        QTest::keyClick(p.dialog.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!p.dialog->isVisible());
        QCOMPARE(p.dialog->result(), int(QDialog::Accepted));
        QVERIFY(!p.dialog->IsBusy());

        // The next query's Abbrechen is no default button.
        p.Start(true);
        p.Connected();
        QTest::keyClick(p.dialog.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(p.dialog->isVisible());
    }

    void aDeviceWithoutServices_data() {
        QTest::addColumn<bool>("interactive");
        QTest::newRow("asked by the user") << true;
        QTest::newRow("by itself") << false;
    }
    // Zero records: the dialog sends the one search and then disconnects, with no attribute
    // requests. Only an interactive query shows the information box and stays open until the
    // disconnection is confirmed. One that runs by itself closes without that confirmation.
    void aDeviceWithoutServices() {
        QFETCH(bool, interactive);
        TQueryPage p;
        p.Start(interactive);
        QCOMPARE(p.Ui().StatusBar1->currentMessage(), QString("AB-CD-EF-12-34-56"));
        p.Connected();
        p.Response(0x03, 1, "0000 0000 00");
        QCOMPARE(p.server.Disconnects(), 1);
        QCOMPARE(p.server.Sent(TL_L2CAP_DATA).size(), std::size_t{1});
        if (interactive) {
            QCOMPARE(p.user.boxes.size(), std::size_t{1});
            QCOMPARE(p.user.boxes[0].text, Str(8001));
            QCOMPARE(p.user.boxes[0].caption, Str(8002));
            QCOMPARE(p.user.boxes[0].icon, MbIcon::Information);
            QCOMPARE(p.user.boxes[0].buttons, MbButtons::Ok);
            // Open until the adapter confirms the disconnection.
            QTest::qWait(20);
            QVERIFY(p.dialog->isVisible());
            p.Disconnected();
        } else {
            QVERIFY(p.user.boxes.empty());
        }
        QTRY_VERIFY(!p.dialog->isVisible());
        QVERIFY(!p.dialog->IsBusy());
        QCOMPARE(p.server.Disconnects(), 1);
    }

    // Closed while connecting, no channel exists, so only the connect frame is ever sent.
    // Cancelling after the connection rejects the dialog and sends one disconnect, and a later
    // close adds none.
    void closingSendsOneDisconnectOnceThereIsAChannel() {
        TQueryPage p;
        // While connecting the button is disabled; the window can still be closed.
        p.Start(true);
        p.dialog->close();
        QVERIFY(!p.dialog->isVisible());
        QVERIFY(!p.dialog->IsBusy());
        QVERIFY(!p.dialog->AnimationRunning());
        p.Connected(); // too late: the dialog no longer listens
        QCOMPARE(p.server.Types(), std::vector<std::uint16_t>{TL_L2CAP_CONNECT});

        p.Start(true);
        p.Connected();
        QTest::mouseClick(p.Ui().BClose, Qt::LeftButton);
        QCOMPARE(p.dialog->result(), int(QDialog::Rejected));
        p.dialog->close();
        QVERIFY(!p.dialog->isVisible());
        QCOMPARE(p.server.Disconnects(), 1);
        const Bytes disconnect = p.server.Sent(TL_L2CAP_DISCONNECT).at(0);
        QCOMPARE(HexText(disconnect.data(), disconnect.size()), std::string("00 03 00 02 00 40"));
    }

    // One record means a search plus five attribute requests, tids 1 to 6, so the second query's
    // search carries 7. The counter survives between queries. frame[8] is the PDU id, and the
    // three bytes shown are the id and tid.
    void theTransactionIdKeepsCountingAcrossQueries() {
        TQueryPage p;
        p.server.records = {kSerialPort};
        QVERIFY(p.Query(false));
        QVERIFY(p.Query(true));
        QStringList searches;
        for (const Bytes& frame : p.server.Sent(TL_L2CAP_DATA)) {
            if (frame[8] == 0x02)
                searches << QString::fromStdString(HexText(frame.data() + 8, 3));
        }
        QCOMPARE(searches, (QStringList{"02 00 01", "02 00 07"}));
        QCOMPARE(p.ServiceNames(), QStringList{"Serial Port"});
    }

    void anUnconfirmedDisconnectionEndsInTheResponseTimeout_data() {
        QTest::addColumn<bool>("interactive");
        QTest::newRow("asked by the user") << true;
        QTest::newRow("by itself") << false;
    }
    // The services reach the device before the disconnect is confirmed. Without confirmation the
    // 20 s response time-out ends the query, and the services stay.
    void anUnconfirmedDisconnectionEndsInTheResponseTimeout() {
        QFETCH(bool, interactive);
        TQueryPage p;
        p.server.confirmDisconnect = false;
        p.dialog->StartQuery(*p.device, interactive);
        QTRY_COMPARE(p.ServiceNames(), (QStringList{"OBEX Object Push", "Serial Port"}));
        QTest::qWait(20);
        QVERIFY(p.dialog->isVisible()); // waiting for the confirmation
        p.Elapse(20s);
        QCOMPARE(p.Ui().LStatus->text(), Str(8003));
        QCOMPARE(p.Ui().BClose->text(), QString("OK"));
        if (interactive) {
            QTest::qWait(20);
            QVERIFY(p.dialog->isVisible());
            QTest::mouseClick(p.Ui().BClose, Qt::LeftButton);
        }
        QTRY_VERIFY(!p.dialog->isVisible());
        QCOMPARE(p.server.Disconnects(), 1);
        QCOMPARE(p.ServiceNames().size(), 2); // handed over before, kept
    }

    // With no query running, these events make the dialog send nothing and stay hidden. After the
    // dialog is unregistered and destroyed, the window still takes the events and sends nothing.
    void framesOutsideAQueryAreLeftAlone() {
        TQueryPage p;
        p.Connected();
        p.Response(0x03, 0, "0001 0001 00010000 00");
        p.Disconnected();
        QVERIFY(p.server.Types().empty());
        QVERIFY(!p.dialog->isVisible());

        // A dialog that is gone takes nothing any more.
        p.env->SetServiceQueries(nullptr, nullptr);
        p.dialog.reset();
        p.Connected();
        p.Dispatch(TL_EV_L2CAP_FAILED, kModemHex + " 0004");
        QVERIFY(p.server.Types().empty());
    }
};

QTEST_MAIN(ServiceDiscoveryTest)
#include "ServiceDiscoveryTest.moc"
