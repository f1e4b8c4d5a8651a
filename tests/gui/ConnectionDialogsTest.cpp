// The PIN dialog, the connection test and the paired devices page, driven with the adapter's
// frames and checked on the bytes the program answers with.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/FrameRecorder.h"
#include "tests/support/HexBytes.h"
#include "tests/support/QuietMainWindow.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/WindowControls.h"

#include "gui/base/Strings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFTestCon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shown as 00-0A-3A-12-34-56 and 00-0A-3A-12-34-57.
const BD_ADDR kFirst{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// Differs from kFirst only in its first byte, so the two devices differ only in the last pair
// shown, 56 against 57.
const BD_ADDR kSecond{0x57, 0x34, 0x12, 0x3A, 0x0A, 0x00};
// The same six bytes in the order they stand in a frame, so they can be pasted into payloads and
// expected frame texts.
const std::string kFirstHex = "56 34 12 3A 0A 00";
const std::string kSecondHex = "57 34 12 3A 0A 00";

// Builds a frame of the given type around the payload and hands it to the session as if the
// adapter had sent it; the tests check its effects right after it returns.
void Receive(const TSessionForm& form, std::uint16_t type, const std::string& payloadHex) {
    form.Session().Dispatch(FrameBlockOf(TlBuildFrame(type, Hex(payloadHex))));
}

// The frames the program wrote, one hexadecimal text each.
std::vector<std::string> Frames(const TFrameRecorder& recorder) {
    // Cuts the recorded bytes into frames by their 4-byte header, whose bytes 2 and 3 hold the
    // payload length high byte first. For example, "07 E7 00 06 …" is 4 + 6 = 10 bytes long, and
    // "00 0D 00 00" is a frame of 4 bytes with no payload.
    std::vector<std::string> frames;
    const auto& bytes = recorder.Bytes();
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        // The shift is done on the promoted int, so a length byte of 0x01 0x10 gives 272, and the
        // frame spans 276 bytes.
        const std::size_t size = 4 + (bytes[at + 2] << 8 | bytes[at + 3]);
        // A last frame whose length runs past the recording is kept only up to the end of the
        // buffer, and fewer than 4 trailing bytes are dropped.
        frames.push_back(HexText(bytes.data() + at, std::min(size, bytes.size() - at)));
        at += size;
    }
    return frames;
}

// Builds the expected text of the PIN reply: type 00 06, payload length 0x18 = 24, made of 1 flag
// byte, the 6 address bytes and a 17-byte PIN field. The flag is written as one digit, so only 0
// to 9 can be given; the tests use 1 for given and 0 for refused.
std::string PinReply(int flag, const std::string& addressHex, const std::string& pin) {
    std::string field;
    for (std::size_t i = 0; i < 17; ++i) {
        char hex[4];
        // The PIN's bytes go in first and are padded with 00 up to 17, so even a 16-byte PIN ends
        // with one zero. Any bytes beyond the 17th are ignored. A PIN from QString::toStdString is
        // counted in UTF-8 bytes.
        std::snprintf(hex, sizeof hex, " %02X", i < pin.size() ? static_cast<unsigned char>(pin[i]) : 0u);
        field += hex;
    }
    return std::string("00 06 00 18 0") + char('0' + flag) + " " + addressHex + field;
}

// Runs dialog modally for real: script runs inside its event loop and must end it (or the
// dialog ends itself).
int RunModal(QDialog& dialog, const std::function<void()>& script) {
    // The dialog is the timer's context, so the script fires only once exec() has entered the
    // dialog's own loop. It does not fire if the dialog is gone first. The return value is
    // exec()'s result, Accepted or Rejected.
    QTimer::singleShot(0, &dialog, script);
    return dialog.exec();
}

// The device is entered as an inquiry result so the environment knows its address. A name is set
// only when one is given, so an empty name leaves the device without one.
TSessionForm FormWithDevice(const BD_ADDR& address, const std::string& name) {
    auto form = QuietMainWindow();
    TInquiryResult result;
    result.address = address;
    form->Environment().Devices().AddOrUpdateDevice(result);
    if (!name.empty())
        form->Environment().Devices().SetDeviceName(address, name);
    return form;
}

// The test dialog wired to the window as the program wires it; let go of again when the
// returned guard goes.
[[nodiscard]] auto Wire(TSessionForm& form, TFTestCon& dialog) {
    // Gives the test dialog the same service installation and PIN requests the window uses. It is
    // then registered as the window's test dialog, with nothing in the other place.
    dialog.SetServiceInstallation(&form->PlugServices());
    dialog.SetPinRequests(&form->PinRequests());
    form->SetDialogs(nullptr, &dialog);
    // The guard holds the form by reference, so it must be destroyed before the form; each test
    // declares it after the form for that reason.
    return qScopeGuard([&form] { form->SetDialogs(nullptr, nullptr); });
}

} // namespace

class ConnectionDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Two PIN requests open two dialogs at once: one for a device with a known name, and one for
    // an address the environment does not know. The second carries two extra payload bytes, which
    // still open a dialog.
    void pinDialogNamesTheDevice() {
        auto form = FormWithDevice(kFirst, "Waage");
        TFrameRecorder recorder(form.Session());
        Receive(form, TL_EV_PIN_REQUEST, kFirstHex);
        Receive(form, TL_EV_PIN_REQUEST, kSecondHex + " 00 00");
        const std::vector<TFAsk4PIN*> dialogs = form->PinRequests().OpenDialogs();
        QCOMPARE(dialogs.size(), std::size_t(2));

        const TAsk4PINControls named = Controls(*dialogs[0]);
        QCOMPARE(dialogs[0]->windowTitle(), QString::fromUtf8("Bluetooth: PIN eingeben"));
        QVERIFY(dialogs[0]->isVisible());
        QVERIFY(dialogs[0]->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(named.EName->text(), QString("Waage"));
        QVERIFY(named.LNIL->isHidden());
        QCOMPARE(named.Label2->text(), QString::fromUtf8("möchte mit Ihnen eine PIN austauschen."));
        QCOMPARE(named.Label1->text(), QString("PIN"));
        QCOMPARE(named.EPIN->echoMode(), QLineEdit::Password);
        QCOMPARE(named.EPIN->maxLength(), 16);
        QCOMPARE(named.BOK->text(), QString("OK"));
        QCOMPARE(named.BCancel->text(), QString("Abbrechen"));

        const TAsk4PINControls unknown = Controls(*dialogs[1]);
        QCOMPARE(unknown.EName->text(), QString("00-0A-3A-12-34-57"));
        QVERIFY(!unknown.LNIL->isHidden());
        QCOMPARE(unknown.LNIL->text(), QString("(Name nicht vorhanden)"));
        // Opening and showing the dialogs sends nothing; a reply goes out only when a dialog is
        // answered.
        QVERIFY(recorder.Bytes().empty());
        // Answers every dialog still open, so none is left waiting when the form goes at the end
        // of the test.
        form->PinRequests().RefuseAll();
    }

    void pinDialogShowsTheStartOfALongName() {
        // The name is 130 characters long, far wider than the edit, so only its start or its end
        // can be seen.
        const std::string name = "Anfang" + std::string(120, 'x') + "Ende";
        auto form = FormWithDevice(kFirst, name);
        Receive(form, TL_EV_PIN_REQUEST, kFirstHex);
        TFAsk4PIN* dialog = form->PinRequests().OpenDialogs().at(0);
        QLineEdit* shown = Controls(*dialog).EName;
        QCOMPARE(shown->text(), QString::fromStdString(name));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        shown->repaint();
        // The text is drawn from its first character on: the cursor before it stands at the left.
        const QRect cursor = shown->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // A cursor in the left quarter shows that the edit was not scrolled to the end of the
        // text.
        QVERIFY2(cursor.left() < shown->width() / 4, qPrintable(QString::number(cursor.left())));
        form->PinRequests().RefuseAll();
    }

    // Each way of ending sends exactly one reply, for the dialog's own address.
    void pinDialogAnswersOnce_data() {
        // way is how the dialog is ended, typed is what the user types, and flag and pin are what
        // the reply must carry.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("pin");
        QTest::newRow("OK with a 4-digit PIN") << "ok"
                                               << "1234" << 1 << "1234";
        QTest::newRow("OK with an empty PIN") << "ok"
                                              << "" << 1 << "";
        QTest::newRow("OK with 16 characters") << "ok"
                                               << "ABCDEFGHIJKLMNOP" << 1 << "ABCDEFGHIJKLMNOP";
        // The edit's limit of 16 keeps the 17th character out, so the reply carries the first 16.
        QTest::newRow("typed beyond 16") << "ok"
                                         << "ABCDEFGHIJKLMNOPQ" << 1 << "ABCDEFGHIJKLMNOP";
        // Counted in bytes of UTF-8, as the reply's field holds them: eight umlauts fill it.
        QTest::newRow("umlauts beyond 16 bytes")
            << "ok" << QString::fromUtf8("ÄÖÜäöüßÄÖÜ") << 1 << QString::fromUtf8("ÄÖÜäöüßÄ");
        QTest::newRow("Cancel") << "cancel"
                                << "1234" << 0 << "";
        QTest::newRow("close box") << "close"
                                   << "1234" << 0 << "";
        QTest::newRow("Escape") << "escape"
                                << "1234" << 0 << "";
        // The form is destroyed while both dialogs are open.
        QTest::newRow("program ends") << "end"
                                      << "1234" << 0 << "";
    }
    // Two dialogs are opened and the second one is ended. This checks that exactly one reply goes
    // out, carrying the second device's address, and that the first dialog still answers for its
    // own device afterwards.
    void pinDialogAnswersOnce() {
        QFETCH(QString, way);
        QFETCH(QString, typed);
        QFETCH(int, flag);
        QFETCH(QString, pin);
        auto form = QuietMainWindow();
        TFrameRecorder recorder(form.Session());
        Receive(form, TL_EV_PIN_REQUEST, kFirstHex);
        Receive(form, TL_EV_PIN_REQUEST, kSecondHex);
        QCOMPARE(form->PinRequests().OpenDialogs().size(), std::size_t(2));
        // A QPointer, so the test can see the dialog delete itself without touching a freed
        // object.
        QPointer<TFAsk4PIN> second = form->PinRequests().OpenDialogs()[1];
        const TAsk4PINControls controls = Controls(*second);
        TypeText(controls.EPIN, typed);
        // What the edit keeps is what goes out: nothing typed is cut on the way.
        if (way == "ok")
            QCOMPARE(controls.EPIN->text(), pin);
        // Only a "*" is shown for each character.
        QCOMPARE(controls.EPIN->displayText(), QString(controls.EPIN->text().size(), '*'));

        // Each branch ends the dialog the way a user or the program would: the OK button, the
        // Cancel button, a close() as from the close box, the Escape key, or destroying the main
        // window.
        if (way == "ok")
            QTest::mouseClick(controls.BOK, Qt::LeftButton);
        else if (way == "cancel")
            QTest::mouseClick(controls.BCancel, Qt::LeftButton);
        else if (way == "close")
            second->close();
        else if (way == "escape")
            QTest::keyClick(second, Qt::Key_Escape);
        else
            form.reset(); // the main window goes: every open dialog refuses

        const std::vector<std::string> expected{PinReply(flag, kSecondHex, pin.toStdString())};
        // In the "end" case the form is gone, so the checks on the remaining dialog only apply to
        // the other ways.
        if (way != "end") {
            QCOMPARE(Frames(recorder), expected);
            // The dialog frees itself; nothing more is sent for it.
            QTRY_VERIFY(second.isNull());
            QCOMPARE(Frames(recorder), expected);
            // The other dialog still waits and answers for its own device.
            QCOMPARE(form->PinRequests().OpenDialogs().size(), std::size_t(1));
            // Cancelling the first dialog must add exactly one refusal, addressed to kFirst with
            // an empty PIN, which makes two frames in all.
            Controls(*form->PinRequests().OpenDialogs()[0]).BCancel->click();
            QCOMPARE(Frames(recorder).back(), PinReply(0, kFirstHex, ""));
            QCOMPARE(Frames(recorder).size(), std::size_t(2));
            QVERIFY(form->PinRequests().OpenDialogs().empty());
        } else {
            // Destroying the window refuses both dialogs in the order they were opened, first
            // kFirst and then kSecond, each with flag 0 and an empty PIN.
            const std::vector<std::string> frames = Frames(recorder);
            QCOMPARE(frames.size(), std::size_t(2));
            QCOMPARE(frames[0], PinReply(0, kFirstHex, ""));
            QCOMPARE(frames[1], PinReply(0, kSecondHex, ""));
            // The dialogs went with the window.
            QVERIFY(second.isNull());
        }
    }

    // The test dialog waits modally for the connection; the PIN it causes must still be given.
    void pinDialogIsUsableAboveTheModalTest() {
        // The test dialog runs really modal while a PIN request arrives for the connection it
        // started. The PIN dialog must still take typed keys and a click, and then the test
        // completes.
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 3;
        target.scn = 1;
        dialog.SetTarget(target);
        TScriptedUser user;
        bool pinShown = false;
        RunModal(dialog, [&] {
            Controls(dialog).BTest->click();
            Receive(form, TL_EV_PIN_REQUEST, kFirstHex);
            // The test dialog stays the active modal widget while the PIN dialog is shown, so the
            // PIN dialog works under an active modal window.
            QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(&dialog));
            TFAsk4PIN* pin = form->PinRequests().OpenDialogs().at(0);
            pinShown = pin->isVisible();
            QTest::keyClicks(Controls(*pin).EPIN, "0815");
            // A click as the window system delivers it, through the modality rules.
            QPushButton* ok = Controls(*pin).BOK;
            QVERIFY(QTest::qWaitForWindowExposed(pin));
            const QPoint at = ok->mapTo(pin, ok->rect().center());
            // The press and release go through the window handle, so the platform's modality rules
            // decide whether the click arrives. A click on the widget itself would bypass those
            // rules.
            QTest::mousePress(pin->windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(pin->windowHandle(), Qt::LeftButton, {}, at, 20);
            // Waits until the click has been taken and the dialog has answered.
            QTRY_VERIFY(form->PinRequests().OpenDialogs().empty());
            // The connection succeeds, which lets the test dialog end with its success box.
            Receive(form, TL_EV_RFCOMM_CONNECTED, kFirstHex + " 00 40");
        });
        QVERIFY(pinShown);
        const std::vector<std::string> frames = Frames(recorder);
        // The three frames are the connect request from Testen, the PIN reply with flag 1 and
        // "0815", and the closing frame 00 0D 00 00.
        QCOMPARE(frames.size(), std::size_t(3));
        QCOMPARE(frames[1], PinReply(1, kFirstHex, "0815"));
        QCOMPARE(frames[2], std::string("00 0D 00 00"));
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QCOMPARE(user.boxes[0].caption, QString("Test erfolgreich"));
    }

    // However the test ends, the PIN dialog of its connection is answered as refused and gone
    // before any box; another device's PIN dialog stays, and stays usable under a later modal
    // window.
    void testEndRefusesItsPinDialog_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("box");
        QTest::newRow("Abbrechen") << "cancel"
                                   << "";
        QTest::newRow("Escape") << "escape"
                                << "";
        QTest::newRow("success") << "success"
                                 << "Test erfolgreich";
        QTest::newRow("failure") << "failure"
                                 << "Keine PIN";
    }
    // Two PIN dialogs are open, one for the tested device and one for another device. The test is
    // then ended in one of four ways.
    void testEndRefusesItsPinDialog() {
        QFETCH(QString, end);
        QFETCH(QString, box);
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        std::vector<std::size_t> openAtBox;
        // Records how many PIN dialogs are open at the moment a box is shown.
        user.onBox = [&](const MessageBoxRequest&) {
            openAtBox.push_back(form->PinRequests().OpenDialogs().size());
        };
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 3;
        target.scn = 1;
        dialog.SetTarget(target);
        RunModal(dialog, [&] {
            Controls(dialog).BTest->click();
            Receive(form, TL_EV_PIN_REQUEST, kFirstHex);
            Receive(form, TL_EV_PIN_REQUEST, kSecondHex);
            QCOMPARE(form->PinRequests().OpenDialogs().size(), std::size_t(2));
            if (end == "cancel")
                Controls(dialog).BCancel->click();
            else if (end == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (end == "success")
                Receive(form, TL_EV_RFCOMM_CONNECTED, kFirstHex + " 00 40");
            else {
                // A failure keeps the dialog open, so the script ends it as the close box would.
                Receive(form, TL_EV_L2CAP_FAILED, kFirstHex + " 00 06");
                QVERIFY(dialog.isVisible());
                dialog.reject();
            }
        });
        if (!box.isEmpty()) {
            QCOMPARE(user.boxes.size(), std::size_t(1));
            QCOMPARE(user.boxes[0].caption, box);
            // Only one dialog is open at the box, the other device's, so the tested device's
            // dialog was answered before the box appeared.
            QCOMPARE(openAtBox, std::vector<std::size_t>{1});
        }
        const std::vector<std::string> frames = Frames(recorder);
        // The tested device is refused exactly once, whichever way the test ended.
        QCOMPARE(std::count(frames.begin(), frames.end(), PinReply(0, kFirstHex, "")), 1);

        // The other device's dialog is still there, and a modal window opened after it does
        // not make it deaf.
        QCOMPARE(form->PinRequests().OpenDialogs().size(), std::size_t(1));
        TFAsk4PIN* other = form->PinRequests().OpenDialogs()[0];
        QCOMPARE(other->Address(), kSecond);
        // A new modal dialog is opened above the window after the PIN dialog exists.
        QDialog later(form.get());
        RunModal(later, [&] {
            // Ends the modal window also when a check fails.
            const auto closeLater = qScopeGuard([&] { later.accept(); });
            QVERIFY(QTest::qWaitForWindowExposed(other));
            QPushButton* cancel = Controls(*other).BCancel;
            const QPoint at = cancel->mapTo(other, cancel->rect().center());
            // Clicked as the window system delivers it, through the modality rules, until the
            // click is taken (a deaf dialog never takes it).
            const auto click = [&] {
                // Reports success once the dialog has answered, so later retries stop clicking.
                if (form->PinRequests().OpenDialogs().empty())
                    return true;
                QTest::mousePress(other->windowHandle(), Qt::LeftButton, {}, at);
                QTest::mouseRelease(other->windowHandle(), Qt::LeftButton, {}, at, 20);
                return form->PinRequests().OpenDialogs().empty();
            };
            // Retries the delivered click for up to two seconds, since the first one may arrive
            // before the window is ready.
            QTRY_VERIFY_WITH_TIMEOUT(click(), 2000);
        });
        QCOMPARE(Frames(recorder).back(), PinReply(0, kSecondHex, ""));
    }

    // An RFCOMM connection stands for the target's delay while the dialog stays usable. Whatever
    // ends the wait, the connection is closed once; only the delay running out is a success.
    void anRfcommConnectionStandsForItsDelayAndIsClosedOnce_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("box");
        QTest::newRow("the delay runs out") << "delay"
                                            << "Test erfolgreich";
        QTest::newRow("a disconnection is reported") << "disconnected"
                                                     << "Test erfolgreich";
        QTest::newRow("Abbrechen") << "cancel"
                                   << "";
        QTest::newRow("the close box") << "close"
                                       << "";
    }
    void anRfcommConnectionStandsForItsDelayAndIsClosedOnce() {
        QFETCH(QString, end);
        QFETCH(QString, box);
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 3;
        target.scn = 1;
        // The connection stands for this delay; the test waits 100 ms after the dialog ends.
        target.delay = 60;
        dialog.SetTarget(target);
        const std::string disconnect = "00 0D 00 00";
        // Counts the closing frames recorded so far. Each outcome must reach exactly one.
        const auto disconnects = [&] {
            const std::vector<std::string> frames = Frames(recorder);
            return std::count(frames.begin(), frames.end(), disconnect);
        };
        bool waited = false;
        RunModal(dialog, [&] {
            Controls(dialog).BTest->click();
            Receive(form, TL_EV_RFCOMM_CONNECTED, kFirstHex + " 00 40");
            // Taken right after the connection is reported: the dialog is still open, its delay
            // timer runs, and no closing frame or box has come yet. For the "delay" case the
            // script does nothing more, so the timer's expiry ends the dialog.
            waited = dialog.isVisible() && dialog.RfcommDelay().isActive() && disconnects() == 0 &&
                     user.boxes.empty();
            if (end == "disconnected")
                Receive(form, TL_EV_RFCOMM_DISCONNECTED, kFirstHex);
            else if (end == "cancel")
                Controls(dialog).BCancel->click();
            else if (end == "close")
                dialog.reject();
        });
        QVERIFY(waited);
        QCOMPARE(disconnects(), 1);
        // The two success cases end the dialog as Accepted; Abbrechen and the close box end it as
        // Rejected.
        QCOMPARE(dialog.result(), int(box.isEmpty() ? QDialog::Rejected : QDialog::Accepted));
        // Nothing more once the delay would have run out.
        QTest::qWait(100);
        // The timer must not send a second closing frame after the wait has already ended.
        QCOMPARE(disconnects(), 1);
        QCOMPARE(user.boxes.size(), std::size_t(box.isEmpty() ? 0 : 1));
        if (!box.isEmpty())
            QCOMPARE(user.boxes[0].caption, box);
        QVERIFY(!dialog.Test().RfcommStands());
    }

    // Escape is Abbrechen in every state of the test: the disconnection goes out each time.
    void escapeCancelsInEveryState_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("before a test") << "idle";
        QTest::newRow("while connecting") << "connecting";
        QTest::newRow("after a failure") << "failed";
    }
    // Escape ends the dialog as Rejected in each state, and the last frame is always the closing
    // frame.
    void escapeCancelsInEveryState() {
        QFETCH(QString, state);
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 3;
        target.scn = 1;
        dialog.SetTarget(target);
        const int result = RunModal(dialog, [&] {
            if (state != "idle")
                Controls(dialog).BTest->click();
            if (state == "failed")
                Receive(form, TL_EV_L2CAP_FAILED, kFirstHex + " 00 04");
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(Frames(recorder).back(), std::string("00 0D 00 00"));
        // Before a test only the closing frame goes out. In the other two states the connect
        // request from Testen comes first, making two frames.
        QCOMPARE(Frames(recorder).size(), std::size_t(state == "idle" ? 1 : 2));
    }

    void testDialogTexts() {
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        QCOMPARE(dialog.windowTitle(), QString("Teste Verbindung"));
        const TTestConControls controls = Controls(dialog);
        // The label's text comes from the program's string table under 9101.
        QCOMPARE(controls.Label1->text(), Str(9101));
        QVERIFY(controls.Label1->wordWrap());
        QCOMPARE(controls.BTest->text(), QString("Testen"));
        QCOMPARE(controls.BCancel->text(), QString("Abbrechen"));
    }

    // Starts the test the way the window does, through TestConnection. The scripted user runs the
    // shown dialog really modal and lets the connection succeed.
    void rfcommTestSucceedsAndCloses() {
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        // Started from the service installation: address, PSM, channel, authentication.
        Controls(*form).CBEnforceAuthentication->setChecked(true);
        // Called when the program shows a dialog; it runs that dialog's loop with the script.
        user.onDialog = [&](QDialog& shown) {
            return RunModal(shown, [&] {
                QVERIFY(Controls(dialog).BTest->isEnabled());
                Controls(dialog).BTest->click();
                QVERIFY(!Controls(dialog).BTest->isEnabled());
                QVERIFY(dialog.Connecting());
                // Another device's answer changes nothing.
                Receive(form, TL_EV_L2CAP_FAILED, kSecondHex + " 00 04");
                QVERIFY(user.boxes.empty());
                Receive(form, TL_EV_RFCOMM_CONNECTED, kFirstHex + " 00 40");
            });
        };
        form->TestConnection(kFirst, 3, 1);
        QCOMPARE(user.dialogs, std::vector<QString>{"TFTestCon"});
        // A PSM of 3 with channel 1 gives the connect frame of type 00 0C followed by the closing
        // frame 00 0D 00 00.
        QCOMPARE(Frames(recorder),
                 (std::vector<std::string>{"00 0C 00 11 00 03 01 " + kFirstHex + " 00 00 00 00 00 00 01 01",
                                           "00 0D 00 00"}));
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QCOMPARE(user.boxes[0].text, QString("Es wurde erfolgreich eine Verbindung aufgebaut."));
        QCOMPARE(user.boxes[0].caption, QString("Test erfolgreich"));
        QCOMPARE(user.boxes[0].icon, MbIcon::Information);
        QVERIFY(!dialog.isVisible());
        // After success the dialog is hidden and its test has no target left.
        QVERIFY(!dialog.Test().HasTarget());
    }

    void l2capTestClosesTheReportedChannel() {
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        user.onDialog = [&](QDialog& shown) {
            return RunModal(shown, [&] {
                Controls(dialog).BTest->click();
                Receive(form, TL_EV_L2CAP_CONNECTED, kFirstHex + " 00 41");
            });
        };
        // Channel 0 with PSM 0x1001 takes the other path, whose connect frame has type 00 01.
        form->TestConnection(kFirst, 0x1001, 0);
        // The closing frame 00 03 00 02 carries the channel reported in the connected event, 00
        // 41, as its two payload bytes.
        QCOMPARE(Frames(recorder),
                 (std::vector<std::string>{"00 01 00 10 10 01 " + kFirstHex + " 00 00 00 00 00 00 01 00",
                                           "00 03 00 02 00 41"}));
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QVERIFY(!dialog.isVisible());
    }

    // A failure shows its box and re-enables Testen with the dialog still open. A second try sends
    // the same connect frame, and Abbrechen then sends the closing frame.
    void failureShowsItsReasonAndAllowsAnotherTry() {
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 3;
        target.scn = 2;
        dialog.SetTarget(target);
        const int result = RunModal(dialog, [&] {
            Controls(dialog).BTest->click();
            Receive(form, TL_EV_L2CAP_FAILED, kFirstHex + " 00 06");
            QVERIFY(Controls(dialog).BTest->isEnabled());
            QVERIFY(dialog.isVisible());
            // A second failure without a test under way shows nothing.
            Receive(form, TL_EV_L2CAP_FAILED, kFirstHex + " 00 06");
            Controls(dialog).BTest->click();
            // No answer: the user gives up, and the pending connect is taken back.
            Controls(dialog).BCancel->click();
        });
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QCOMPARE(user.boxes[0].caption, QString("Keine PIN"));
        // The box text is the string table's 1531.
        QCOMPARE(user.boxes[0].text, Str(1531));
        const std::vector<std::string> frames = Frames(recorder);
        QCOMPARE(frames.size(), std::size_t(3));
        // The retry repeats the first connect request byte for byte.
        QCOMPARE(frames[0], frames[1]);
        QCOMPARE(frames[2], std::string("00 0D 00 00"));
    }

    // The dialog is closed before any answer arrives. The closing frame then carries 10 01, the
    // target's PSM 0x1001, since no channel was reported.
    void closeBoxDuringAPendingL2capTestTakesItBack() {
        auto form = QuietMainWindow();
        TFTestCon dialog(form.Session(), form.get());
        const auto wired = Wire(form, dialog);
        TFrameRecorder recorder(form.Session());
        ConnectionTarget target;
        target.address = kFirst;
        target.psm = 0x1001;
        dialog.SetTarget(target);
        RunModal(dialog, [&] {
            Controls(dialog).BTest->click();
            dialog.close();
        });
        QCOMPARE(Frames(recorder).back(), std::string("00 03 00 02 10 01"));
        // The answer that comes late finds no test.
        Receive(form, TL_EV_L2CAP_CONNECTED, kFirstHex + " 00 41");
        // A late connected event sends nothing more: only the connect request and the closing
        // frame are recorded.
        QCOMPARE(Frames(recorder).size(), std::size_t(2));
    }

    // Covers the paired-devices tab: its texts, the list request, the grid filling on the
    // end-of-list event, and deletion after a Yes/No box.
    void pairedPageListsAndDeletes() {
        auto form = FormWithDevice(kFirst, "Waage");
        TFrameRecorder recorder(form.Session());
        TScriptedUser user;
        const TPairedControls paired = PairedControls(*form);
        QTabWidget* pages = Controls(*form).PageControl1;
        QCOMPARE(pages->indexOf(paired.TSPairedDevices), 2);
        QCOMPARE(pages->tabText(2), QString::fromUtf8("Gekoppelte Geräte"));
        QCOMPARE(paired.SGPaired->horizontalHeaderItem(0)->text(), QString("Name"));
        QCOMPARE(paired.SGPaired->horizontalHeaderItem(1)->text(), QString("Bluetooth Adresse"));
        QVERIFY(!paired.BDeletePairing->isEnabled());

        // Each showing asks anew.
        form->SetLinkState(1);
        pages->setCurrentWidget(paired.TSPairedDevices);
        pages->setCurrentIndex(0);
        pages->setCurrentWidget(paired.TSPairedDevices);
        QCOMPARE(Frames(recorder), (std::vector<std::string>{"07 E4 00 00", "07 E4 00 00"}));
        QCOMPARE(Controls(*form).LTabSheetHelp->text(),
                 QString::fromUtf8("Hier können Sie Koppelungen löschen"));

        Receive(form, TL_EV_PAIRED_DEVICE, kSecondHex);
        Receive(form, TL_EV_PAIRED_DEVICE, kFirstHex);
        // Entries are collected and reach the grid only when the end-of-list event comes.
        QCOMPARE(paired.SGPaired->rowCount(), 0); // nothing before the end of the list
        Receive(form, TL_EV_PAIRED_LIST_END, "");
        // Rows keep the order of arrival: kSecond first without a name, then kFirst with its known
        // name.
        QCOMPARE(paired.SGPaired->rowCount(), 2);
        QCOMPARE(paired.SGPaired->item(0, 0)->text(), QString());
        QCOMPARE(paired.SGPaired->item(0, 1)->text(), QString("00-0A-3A-12-34-57"));
        QCOMPARE(paired.SGPaired->item(1, 0)->text(), QString("Waage"));
        QCOMPARE(paired.SGPaired->item(1, 1)->text(), QString("00-0A-3A-12-34-56"));
        QVERIFY(paired.BDeletePairing->isEnabled());

        // A click into the address column marks the row by its name cell.
        paired.SGPaired->setCurrentCell(0, 1);
        // Selecting a cell in the address column moves the current cell to the name column of that
        // row.
        QCOMPARE(paired.SGPaired->currentColumn(), 0);
        user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::No; });
        paired.BDeletePairing->click();
        QCOMPARE(user.boxes.back().caption, QString::fromUtf8("Kopplung löschen"));
        QCOMPARE(user.boxes.back().text,
                 QString::fromUtf8("Wollen Sie die Kopplung für \"00-0A-3A-12-34-57 \" wirklich löschen?"));
        QCOMPARE(user.boxes.back().buttons, MbButtons::YesNo);
        // Answering No sends nothing: still the two list requests.
        QCOMPARE(Frames(recorder).size(), std::size_t(2));

        paired.SGPaired->setCurrentCell(1, 0);
        user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Yes; });
        paired.BDeletePairing->click();
        QCOMPARE(user.boxes.back().text,
                 QString::fromUtf8("Wollen Sie die Kopplung für \"Waage \" wirklich löschen?"));
        const std::vector<std::string> frames = Frames(recorder);
        QCOMPARE(frames.size(), std::size_t(4));
        // Yes sends the delete frame 07 E7 with length 6 and the row's address, then asks for the
        // list again.
        QCOMPARE(frames[2], "07 E7 00 06 " + kFirstHex);
        QCOMPARE(frames[3], std::string("07 E4 00 00"));
        // The grid changes when the new list comes: empty now.
        QCOMPARE(paired.SGPaired->rowCount(), 2);
        Receive(form, TL_EV_PAIRED_LIST_END, "");
        // An empty list leaves one blank row and disables the delete button.
        QCOMPARE(paired.SGPaired->rowCount(), 1);
        QCOMPARE(paired.SGPaired->item(0, 0)->text(), QString());
        QCOMPARE(paired.SGPaired->item(0, 1)->text(), QString());
        QVERIFY(!paired.BDeletePairing->isEnabled());
    }

    // 51 entries arrive while another tab is showing. The grid keeps 50 of them, and the next list
    // replaces the old one.
    void pairedListKeepsFiftyAndCollectsOnAnyPage() {
        auto form = QuietMainWindow();
        const TPairedControls paired = PairedControls(*form);
        for (int i = 0; i < 51; ++i) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%02X 00 00 00 00 01", i);
            Receive(form, TL_EV_PAIRED_DEVICE, hex);
        }
        Receive(form, TL_EV_PAIRED_LIST_END, "");
        QCOMPARE(paired.SGPaired->rowCount(), 50);
        // Row 49 is the entry sent with first byte 0x31 = 49; it is shown reversed as
        // 01-00-00-00-00-31.
        QCOMPARE(paired.SGPaired->item(49, 1)->text(), QString("01-00-00-00-00-31"));
        // The next list starts empty.
        Receive(form, TL_EV_PAIRED_DEVICE, "AA 00 00 00 00 01");
        Receive(form, TL_EV_PAIRED_LIST_END, "");
        QCOMPARE(paired.SGPaired->rowCount(), 1);
        QCOMPARE(paired.SGPaired->item(0, 1)->text(), QString("01-00-00-00-00-AA"));
    }
};

QTEST_MAIN(ConnectionDialogsTest)
#include "ConnectionDialogsTest.moc"
