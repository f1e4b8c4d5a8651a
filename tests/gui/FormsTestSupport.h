#ifndef TESSARLINK_TESTS_GUI_FORMSTESTSUPPORT_H
#define TESSARLINK_TESTS_GUI_FORMSTESTSUPPORT_H

#include "protocol/Identity.h"
#include "tests/support/FrameRecorder.h"
#include "tests/support/ScriptedUser.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The adapter's kind for one test: 0 none yet, 1 configuration blocks, 2 parameters.
class TAdapterKind {
public:
    explicit TAdapterKind(int type) {
        ResetAdapterIdentity();
        if (type == 1)
            TlParseIdentity("Tavrix VEXO PLUG Revision 1.61.2");
        else if (type == 2)
            TlParseIdentity("Orvel_Elektron Tessarlink Revision 2.1");
    }
    ~TAdapterKind() { ResetAdapterIdentity(); }
};

// The program's settings in a directory of their own, gone after the test.
class TSettingsSandbox {
public:
    TSettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    bool Valid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

#endif
