#ifndef TESSARLINK_TESTS_SUPPORT_FORMSTESTSUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_FORMSTESTSUPPORT_H

#include "core/session/TAdapterSession.h"
#include "tests/support/FrameRecorder.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/SettingsSandbox.h"

#include <QtTest>

// The session's adapter kind for one test: 0 none yet, 1 configuration blocks, 2 parameters.
class TAdapterKind {
public:
    TAdapterKind(TAdapterSession& session, int type) : session_(session) {
        session_.Identity() = TAdapterIdentity{};
        if (type == 1)
            session_.Identity().Parse("Tavrix VEXO PLUG Revision 1.61.2");
        else if (type == 2)
            session_.Identity().Parse("Orvel_Elektron Tessarlink Revision 2.1");
    }
    ~TAdapterKind() { session_.Identity() = TAdapterIdentity{}; }
    TAdapterKind(const TAdapterKind&) = delete;
    TAdapterKind& operator=(const TAdapterKind&) = delete;

private:
    TAdapterSession& session_;
};

// Types text key by key, letters beyond ASCII too (QTest::keyClicks knows only ASCII keys).
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

#endif
