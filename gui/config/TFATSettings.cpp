/*
 * Edits the adapter's AT command settings: two enable check boxes and a data timeout, which reach
 * the adapter as numbered parameters. The dialog attaches itself to the TConfigSync when it is
 * built and detaches when it is destroyed. In between, the sync hands it replies through
 * ShowParameter and asks it for values to write through ParameterValue. Only SetTimeout and
 * SettingsChanged change timeout_; the edit's text is parsed into it on each change and written
 * back from it whenever the program shows the dialog.
 */
#include "gui/config/TFATSettings.h"

#include "ui_TFATSettings.h"

#include "core/common/Trace.h"
#include "core/config/ParameterTable.h"
#include "core/config/TAdapterConfig.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/config/TConfigSync.h"

#include <QShowEvent>

namespace {

// The data timeout's range in milliseconds, as the settings table states it.
TSettingLimits TimeoutLimits() {
    return SettingLimits("at_data_timeout").value();
}

// The edit holds as many characters as the largest timeout has digits.
int DigitsOf(std::int64_t number) {
    return static_cast<int>(QString::number(number).size());
}

} // namespace

TFATSettings::TFATSettings(TConfigSync& sync, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFATSettings>()), sync_(sync) {
    ui_->setupUi(this);
    sync_.AttachATDialog(*this);
    ui_->BCancel->setText(Str(1501));
    // A maximum of 9999, for example, gives 4 characters.
    ui_->EDataTimeout->setMaxLength(DigitsOf(TimeoutLimits().max));

    connect(ui_->CBEnLocal, &QCheckBox::toggled, this, &TFATSettings::SettingsChanged);
    connect(ui_->CBEnRemote, &QCheckBox::toggled, this, &TFATSettings::SettingsChanged);
    connect(ui_->EDataTimeout, &QLineEdit::textChanged, this, &TFATSettings::SettingsChanged);
    connect(ui_->BOk, &QPushButton::clicked, this, &TFATSettings::OnOkClick);
    connect(ui_->BCancel, &QPushButton::clicked, this, &TFATSettings::OnCancelClick);
}

TFATSettings::~TFATSettings() {
    sync_.DetachATDialog(*this);
}

std::uint8_t TFATSettings::LocalEnable() const {
    return ui_->CBEnLocal->isChecked() ? 1 : 0;
}

void TFATSettings::SetLocalEnable(unsigned value) {
    ui_->CBEnLocal->setChecked(value != 0);
}

std::uint8_t TFATSettings::RemoteEnable() const {
    return ui_->CBEnRemote->isChecked() ? 1 : 0;
}

void TFATSettings::SetRemoteEnable(unsigned value) {
    ui_->CBEnRemote->setChecked(value != 0);
}

void TFATSettings::SetTimeout(int value) {
    const TSettingLimits limits = TimeoutLimits();
    // Out-of-range values leave both timeout_ and the edit untouched.
    if (value < limits.min || value > limits.max)
        return;
    timeout_ = value;
    ui_->EDataTimeout->setText(QString::number(value));
}

std::optional<TParameterValue> TFATSettings::ParameterValue(std::uint16_t id) const {
    switch (id) {
    case ATCMD_LOCAL_ENABLE:
        return TParameterValue{LocalEnable(), {}};
    case ATCMD_REMOTE_ENABLE:
        return TParameterValue{RemoteEnable(), {}};
    case ATCMD_DATA_TIMEOUT:
        return TParameterValue{static_cast<std::uint32_t>(Timeout()), {}};
    default:
        return std::nullopt;
    }
}

void TFATSettings::ShowParameter(const TParameterReply& reply) {
    const std::uint32_t value = reply.value;
    switch (reply.id) {
    case ATCMD_LOCAL_ENABLE:
        SetLocalEnable(value != 0 ? 1 : 0);
        break;
    case ATCMD_REMOTE_ENABLE:
        SetRemoteEnable(value != 0 ? 1 : 0);
        break;
    case ATCMD_DATA_TIMEOUT:
        // Values that would turn negative as int become 0, which SetTimeout ignores unless 0 is
        // within the range.
        SetTimeout(static_cast<int>(value > 0x7FFFFFFF ? 0 : value));
        break;
    default:
        break;
    }
}

void TFATSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only program-driven shows (show(), exec()) refresh the edit; a spontaneous show from the
    // window system, such as restoring a minimised dialog, keeps what the user typed.
    if (!e->spontaneous())
        FormShow();
}

void TFATSettings::FormShow() {
    // Whatever was left in the edit, it shows the stored value again.
    SetTimeout(timeout_);
}

void TFATSettings::SettingsChanged() {
    const QString text = ui_->EDataTimeout->text();
    // This runs on each check box toggle as well as on text edits; an empty edit leaves timeout_
    // as it was.
    if (text.isEmpty())
        return;
    int result = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        Trace("Buf %d = 0x%x\n", i, static_cast<unsigned>(c));
        if (c < u'0' || c > u'9') {
            result = -1;
            break;
        }
        // For "250" the loop gives 2, 25, 250; any non-digit, as in "25a", ends it with -1.
        result = result * 10 + (c - u'0');
    }
    if (result == -1) {
        MessageBox("Invalid Data Timeout", "ERROR", MbButtons::Ok);
        return;
    }
    // The edit holds no more digits than the largest timeout has, so this is 0 to 9999.
    timeout_ = result;
}

void TFATSettings::OnOkClick() {
    accept();
}

void TFATSettings::OnCancelClick() {
    // The values stay as they are: they only reach the adapter with the next apply.
    reject();
}
