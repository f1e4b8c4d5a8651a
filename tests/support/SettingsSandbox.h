#ifndef TESSARLINK_TESTS_SUPPORT_SETTINGSSANDBOX_H
#define TESSARLINK_TESTS_SUPPORT_SETTINGSSANDBOX_H

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

// The program's settings in a directory of their own, gone after the test.
class TSettingsSandbox {
public:
    TSettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }
    bool Valid() const { return dir_.isValid(); }
    // Where the settings files are written.
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The program's settings as stored.
inline QSettings StoredSettings() {
    return QSettings("Tavrix", "Kalvora");
}

#endif
