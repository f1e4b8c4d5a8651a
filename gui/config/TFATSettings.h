#ifndef TESSARLINK_GUI_CONFIG_TFATSETTINGS_H
#define TESSARLINK_GUI_CONFIG_TFATSETTINGS_H

#include "core/config/TParameterView.h"
#include "gui/config/TConfigSync.h"

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TFATSettings;
}

// The adapter's AT command interpreter: accepted locally, accepted from the remote side,
// and the data timeout. The dialog only holds the values; the main window's apply button
// sends them. GUI thread only.
class TFATSettings : public QDialog, public TParameterView {
    Q_OBJECT

public:
    // The dialog attaches itself to sync, which hands it the parameters it holds.
    explicit TFATSettings(TConfigSync& sync, QWidget* parent = nullptr);
    ~TFATSettings() override;

    // ATCMD_LOCAL_ENABLE, ATCMD_REMOTE_ENABLE, ATCMD_DATA_TIMEOUT.
    std::optional<TParameterValue> ParameterValue(std::uint16_t id) const override;
    void ShowParameter(const TParameterReply& reply) override;
    // The main window's button disables the dialog as a whole.
    void MarkParameterUnsupported(std::uint16_t) override {}

    std::uint8_t LocalEnable() const;
    void SetLocalEnable(unsigned value);
    std::uint8_t RemoteEnable() const;
    void SetRemoteEnable(unsigned value);

    // The stored timeout in milliseconds; it, not the edit text, is what gets sent.
    int Timeout() const { return timeout_; }
    // Takes a value of at_data_timeout's range in the settings table, 1 to 9999 (stored and shown
    // in the edit); any other value changes nothing.
    void SetTimeout(int value);

    void FormShow();
    void SettingsChanged();
    void OnOkClick();
    void OnCancelClick();

private:
    void showEvent(QShowEvent* e) override;

    std::unique_ptr<Ui::TFATSettings> ui_;
    TConfigSync& sync_;
    int timeout_ = 0;
};

#endif
