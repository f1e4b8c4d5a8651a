#ifndef TESSARLINK_TESTS_SUPPORT_SETTINGSSANDBOX_H
#define TESSARLINK_TESTS_SUPPORT_SETTINGSSANDBOX_H

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// The program's settings in a directory of their own, gone after the test. On Windows they
// live in the registry, which no path moves: there the user's key is set aside, emptied for the
// test and put back as it was afterwards (tests that use it must not run side by side).
class TSettingsSandbox {
public:
    TSettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
#ifdef Q_OS_WIN
        QSettings settings("Tavrix", "Kalvora");
        for (const QString& key : settings.allKeys())
            kept_.insert(key, settings.value(key));
        settings.clear();
#endif
    }
#ifdef Q_OS_WIN
    ~TSettingsSandbox() {
        QSettings settings("Tavrix", "Kalvora");
        settings.clear();
        for (auto it = kept_.cbegin(); it != kept_.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
#endif
    TSettingsSandbox(const TSettingsSandbox&) = delete;
    TSettingsSandbox& operator=(const TSettingsSandbox&) = delete;

    bool Valid() const { return dir_.isValid(); }
    // Where the settings files are written.
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
#ifdef Q_OS_WIN
    QVariantMap kept_;
#endif
};

// The program's settings as stored.
inline QSettings StoredSettings() {
    return QSettings("Tavrix", "Kalvora");
}

#endif
