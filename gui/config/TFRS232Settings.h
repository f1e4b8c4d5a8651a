#ifndef TESSARLINK_GUI_CONFIG_TFRS232SETTINGS_H
#define TESSARLINK_GUI_CONFIG_TFRS232SETTINGS_H

#include "core/config/ConfigBlock.h"
#include "core/config/TParameterView.h"
#include "core/session/TAdapterSession.h"
#include "gui/config/TConfigSync.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>

class QButtonGroup;

namespace Ui {
class TFRS232Settings;
}

// The adapter's serial side: line settings, what it is connected to, how it treats the
// remote side's port settings, and the two latency options. Created once at start and
// shown modally from the main window; the parameter and configuration block code reads
// and fills it through the accessors below. GUI thread only.
class TFRS232Settings : public QDialog, public TParameterView {
    Q_OBJECT

public:
    // The dialog shows the configuration of sync's session; it attaches itself to sync.
    explicit TFRS232Settings(TConfigSync& sync, QWidget* parent = nullptr);
    ~TFRS232Settings() override;

    // The configuration block's view of the dialog (older adapters).
    void ShowRS232Selection(const TRS232Selection& selection);
    TRS232Items RS232Items() const;
    // The block's "connected to" field has arrived: the choice is offered.
    void EnableConnectedTo();

    // The serial group of the numbered parameters (newer adapters).
    std::optional<TParameterValue> ParameterValue(std::uint16_t id) const override;
    void ShowParameter(const TParameterReply& reply) override;
    void MarkParameterUnsupported(std::uint16_t id) override;

    // Item of RGConnectedTo: 0 auto detect, 1 modem, 2 PC; -1 when none is chosen.
    int ConnectedToIndex() const;
    void SetConnectedToIndex(int index);

    // Setters select an item or check a box; they never send anything. Check boxes and the
    // radio group run their handlers when their state changes, the combo boxes do not.
    std::uint8_t RS232Mode() const;
    void SetRS232Mode(unsigned value);
    // None while no rate is selected: no code stands for that.
    std::optional<std::uint8_t> BaudRateCode() const;
    void SetBaudRateCode(unsigned code);
    std::uint8_t Parity() const;
    void SetParity(unsigned value);
    std::uint8_t StopBits() const;
    void SetStopBits(unsigned value);
    void SetDataBits(unsigned value);
    std::uint8_t FlowControl() const;
    void SetFlowControl(unsigned value);
    std::uint8_t RpnMode() const;
    void SetRpnMode(unsigned value);
    void EnableRpn();
    std::uint8_t AckNak() const;
    void SetAckNak(unsigned value);
    void EnableAckNak();
    std::uint8_t LowLatency() const;
    void SetLowLatency(unsigned value);
    void EnableLowLatency();

    void FormShow();
    void SettingsChanged();
    void CBBaudRateClick();
    void ModeChanged(int item);
    void OnOkClick();
    void OnCancelClick();
    void BDefaultClick();

    // Escape and the close button end the dialog as Cancel does.
    void reject() override;

private:
    void showEvent(QShowEvent* e) override;

    std::unique_ptr<Ui::TFRS232Settings> ui_;
    TConfigSync& sync_;
    TAdapterSession& session_;
    QButtonGroup* connectedTo_ = nullptr;
};

#endif
