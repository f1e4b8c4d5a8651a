// Frames reaching the main window: the info page and the old-firmware warning, and every
// frame block freed exactly once whatever its type.
#include "gui/main/TForm1.h"
#include "tests/support/FrameRecorder.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/WindowControls.h"

#include "core/session/TAdapterSession.h"
#include "gui/base/ErrorText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "tests/support/FrameBlocks.h"

#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

// Frame blocks are arrays of bytes; the test counts how often each one is released.
// GCC sees the replaced allocation functions below inlined into one another and takes the
// pairing of malloc with delete[] for a mistake; here it is the point.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Stays null outside everyBlockIsReleasedExactlyOnce, so the replaced delete[] counts nothing in
// other tests. While it is set, only addresses already entered in the map are counted.
std::map<void*, int>* releasedBlocks = nullptr;
}

// Every array allocation of this test program goes through malloc, so the delete[] below can
// release it with free. A size of zero still asks for one byte, so either a pointer comes back or
// bad_alloc is thrown.
void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Counts a release only for an address the counting test registered, then frees it as usual.
void operator delete[](void* p) noexcept {
    if (p && releasedBlocks && releasedBlocks->count(p))
        ++(*releasedBlocks)[p];
    std::free(p);
}

// The sized form forwards to the plain one, so a release is counted whichever form is called.
void operator delete[](void* p, std::size_t) noexcept {
    operator delete[](p);
}

namespace {

// Six address bytes used as a payload. The expected text in localAddressFromEitherMessage shows
// them with the last byte first.
const std::string kAddress("\x56\x34\x12\xEF\xCD\xAB", 6);

} // namespace

class TlDispatchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TAdapterSession> session;
    // In init the sync is built on the session and the form on the sync, so each depends on the
    // one before it.
    std::unique_ptr<TConfigSync> sync;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TScriptedUser> user;

    // Wraps the payload into a frame block of the given type and hands it to the session, the same
    // path the counting test uses.
    void Dispatch(std::uint16_t type, const std::string& payload) {
        session->Dispatch(FrameBlockOf(type, payload));
    }

private slots:
    // Runs before every test slot, so each starts with a new session, sync, window and scripted
    // user. GPTimer is stopped so that only the dispatched frames act on the window.
    void init() {
        user = std::make_unique<TScriptedUser>();
        session = std::make_unique<TAdapterSession>();
        sync = std::make_unique<TConfigSync>(*session);
        form = std::make_unique<TForm1>(*sync);
        form->GPTimer()->stop();
    }

    // Objects are reset in reverse order of creation: the window before the sync it uses, and the
    // sync before the session.
    void cleanup() {
        form.reset();
        sync.reset();
        session.reset();
        user.reset();
    }

    void localAddressFromEitherMessage() {
        Dispatch(TL_EV_LOCAL_BD_ADDR, kAddress);
        QCOMPARE(Controls(*form).EBD_ADDR->text(), QString("AB-CD-EF-12-34-56"));

        // Read_BD_ADDR answered by HCI Command Complete: only a status of 0 counts.
        const std::string other("\x01\x02\x03\x04\x05\x06", 6);
        // The two frames differ only in their sixth byte. With it nonzero the field keeps its
        // value; with it zero the address from the answer is shown.
        Dispatch(TL_EV_HCI_EVENT, std::string("\x0E\x0A\x01\x09\x10\x01", 6) + other);
        QCOMPARE(Controls(*form).EBD_ADDR->text(), QString("AB-CD-EF-12-34-56"));
        Dispatch(TL_EV_HCI_EVENT, std::string("\x0E\x0A\x01\x09\x10\x00", 6) + other);
        QCOMPARE(Controls(*form).EBD_ADDR->text(), QString("06-05-04-03-02-01"));
    }

    void moduleVersionAndLocalName() {
        Dispatch(TL_EV_HCI_EVENT,
                 std::string("\x0E\x0A\x01\x0F\xFC\x00", 6) + "1.2\r\n" + std::string(1, '\0'));
        QCOMPARE(Controls(*form).EEBMRevision->text(), QString("1.2"));
        Dispatch(TL_EV_HCI_EVENT,
                 std::string("\x0E\x0A\x01\x14\x0C\x00", 6) + "Drucker B\xC3\xBCro" + std::string(1, '\0'));
        QCOMPARE(Controls(*form).ELocalName->text(), QString::fromUtf8("Drucker B\xC3\xBCro"));
    }

    void oldFirmwareWarnedOnceForTheFirstIdentity() {
        Dispatch(TL_EV_IDENTITY, std::string("Tavrix VEXO PLUG Revision 1.60.3") + '\0');
        QCOMPARE(Controls(*form).EFirmwareVersion->text(), QString("Tavrix VEXO PLUG Revision 1.60.3"));
        QCOMPARE(session->AdapterType(), 1);
        QCOMPARE(session->AdapterVersion(), 0x013C0300u);
        QCOMPARE(user->boxes.size(), std::size_t(1));
        QCOMPARE(user->boxes[0].text, Str(1352));
        QCOMPARE(user->boxes[0].caption, Str(1353));
        QVERIFY(user->boxes[0].buttons == MbButtons::Ok && user->boxes[0].icon == MbIcon::Information);

        // A second identity, even one with an older revision, brings no second box.
        Dispatch(TL_EV_IDENTITY, "Tavrix VEXO PLUG Revision 1.60.2");
        QCOMPARE(user->boxes.size(), std::size_t(1));
    }

    void currentOrNewerAdaptersAreNotWarned_data() {
        QTest::addColumn<QString>("identity");
        QTest::newRow("type 1, 1.61.b") << "Tavrix VEXO PLUG Revision 1.61.b";
        QTest::newRow("type 2, 2.1") << "Orvel_Elektron Tessarlink Revision 2.1";
        QTest::newRow("no marker") << "Some adapter Revision 0.1";
    }
    void currentOrNewerAdaptersAreNotWarned() {
        QFETCH(QString, identity);
        TFrameRecorder adapter(*session); // answers the parameter read of a type 2 adapter at once
        Dispatch(TL_EV_IDENTITY, identity.toStdString());
        QVERIFY(user->boxes.empty());
    }

    // Each row lists the identity texts to dispatch in order, and how many full parameter reads of
    // 22 frames must follow.
    void parametersAreReadOnlyAfterAWholeIdentity_data() {
        QTest::addColumn<QStringList>("identities");
        QTest::addColumn<int>("reads");
        const QString whole = "Orvel_Elektron Tessarlink Revision 2.1";
        QTest::newRow("type 2") << QStringList{whole} << 1;
        QTest::newRow("type 2 without a revision") << QStringList{"Orvel_Elektron Tessarlink 2.1"} << 0;
        QTest::newRow("type 1") << QStringList{"Tavrix VEXO PLUG Revision 1.61.2"} << 0;
        // Once a type 2 adapter is known, a later text the parse gives up on reads nothing.
        QTest::newRow("then no marker") << QStringList{whole, "Some adapter Revision 2.1"} << 1;
        QTest::newRow("then no revision") << QStringList{whole, "Orvel_Elektron Tessarlink"} << 1;
        QTest::newRow("then type 2 again") << QStringList{whole, whole} << 2;
    }
    void parametersAreReadOnlyAfterAWholeIdentity() {
        QFETCH(QStringList, identities);
        QFETCH(int, reads);
        TFrameRecorder sent(*session);
        for (const QString& identity : identities) {
            Dispatch(TL_EV_IDENTITY, identity.toStdString());
            // Each identity's transfer must finish before the next identity is dispatched.
            QTRY_VERIFY(!sync->TransferRunning());
        }
        const std::vector<std::uint16_t> types = sent.Types();
        const auto gets = std::count(types.begin(), types.end(), TL_PARAMETER_GET);
        // For example, the row "then type 2 again" reads twice: 2 * 22 = 44 parameter read frames.
        QCOMPARE(gets, reads * 22);
    }

    void errorTextBoxes_data() {
        QTest::addColumn<unsigned>("code");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // The rows cover a code with a name, a grouped code, an adapter code and a code with no
        // entry; the last is written as three hex digits after 0x.
        QTest::newRow("0x05 by name") << 0x05u << Str(1534) << "AUTHENTIFICATION_FAILURE";
        QTest::newRow("0x04 grouped") << 0x04u << Str(1526) << Str(1527);
        QTest::newRow("0x139 adapter") << 0x139u << Str(1520) << Str(1521);
        QTest::newRow("0x2A unknown") << 0x2Au << Str(1534) << "Unbekannter Fehler 0x02A aufgetreten.";
    }
    void errorTextBoxes() {
        QFETCH(unsigned, code);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        // ErrorText shows its box through the scripted user, which records the caption, text,
        // buttons and icon compared below.
        ErrorText(code);
        QCOMPARE(user->boxes.size(), std::size_t(1));
        QCOMPARE(user->boxes[0].caption, caption);
        QCOMPARE(user->boxes[0].text, text);
        QVERIFY(user->boxes[0].buttons == MbButtons::Ok && user->boxes[0].icon == MbIcon::Information);
    }

    void everyBlockIsReleasedExactlyOnce() {
        // Every adapter-to-host type, ignored ones and unknown ones included, with an empty,
        // a short and a long payload.
        const std::vector<std::uint16_t> types{1001, 1002, 1003, 1004, 1005, 1008, 1016, 1017, 1024,
                                               1025, 1026, 1500, 1501, 1502, 1504, 2001, 2002, 2003,
                                               2004, 2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012,
                                               2021, 2022, 2102, 2103, 0,    7,    65535};
        // Three payloads per type: empty, one byte, and 46 bytes (the six address bytes plus 40
        // filler bytes).
        const std::vector<std::string> payloads{std::string(), std::string("\x01", 1),
                                                kAddress + std::string(40, '\x35')};
        std::map<void*, int> released;
        std::vector<void*> blocks;
        releasedBlocks = &released;
        for (std::uint16_t type : types) {
            for (const std::string& payload : payloads) {
                FrameBlock block = FrameBlockOf(type, payload);
                blocks.push_back(block.get());
                // The address is entered with a count of 0 before the block is handed over, so the
                // replaced delete[] counts its release.
                released[block.get()] = 0;
                session->Dispatch(std::move(block));
                // The block is gone before the next one is made, so no address repeats.
                QCOMPARE(released[blocks.back()], 1);
            }
        }
        // Cleared before released goes out of scope, so later releases anywhere in the program do
        // not write into a destroyed map.
        releasedBlocks = nullptr;
        // A final pass over all blocks: 34 types times 3 payloads is 102 blocks, each released
        // exactly once.
        for (void* p : blocks)
            QCOMPARE(released[p], 1);
    }
};

QTEST_MAIN(TlDispatchTest)
#include "TlDispatchTest.moc"
