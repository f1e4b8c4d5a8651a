#ifndef TESSARLINK_CONFIG_TFATSETTINGS_H
#define TESSARLINK_CONFIG_TFATSETTINGS_H

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TFATSettings;
}

// The adapter's AT command interpreter: accepted locally, accepted from the remote side,
// and the data timeout. The dialog only holds the values; the main window's apply button
// sends them. GUI thread only.
class TFATSettings : public QDialog {
    Q_OBJECT

public:
    explicit TFATSettings(QWidget* parent = nullptr);
    ~TFATSettings() override;

    Ui::TFATSettings& Controls() { return *ui_; }

    std::uint8_t LocalEnable() const;
    void SetLocalEnable(unsigned value);
    std::uint8_t RemoteEnable() const;
    void SetRemoteEnable(unsigned value);

    // The stored timeout in milliseconds; it, not the edit text, is what gets sent.
    int Timeout() const { return timeout_; }
    // Takes 1 to 9999 (stored and shown in the edit); any other value changes nothing.
    void SetTimeout(int value);

    void FormShow();
    void SettingsChanged();
    void OnOkClick();
    void OnCancelClick();

private:
    void showEvent(QShowEvent* e) override;

    std::unique_ptr<Ui::TFATSettings> ui_;
    int timeout_ = 0;
};

// The program's AT dialog, or nullptr while it does not exist.
TFATSettings* FATSettings();

#endif
