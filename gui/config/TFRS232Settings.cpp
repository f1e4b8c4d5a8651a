/*
 * Edits the adapter's serial-port settings and passes them between the windows and TConfigSync by
 * two routes. For adapters that use numbered parameters, the sync calls ShowParameter with each
 * reply, ParameterValue for each value to write, and MarkParameterUnsupported when a get fails.
 * For older adapters it fills the dialog from the configuration record with ShowRS232Selection and
 * reads it back with RS232Items. Getters and setters map between a combo item or check state and
 * the wire value through free mapping functions. OK writes the serial group by the adapter's route
 * and Cancel reads it back; after a program-driven show, OK stays disabled until some change
 * signal arrives.
 */
#include "gui/config/TFRS232Settings.h"

#include "ui_TFRS232Settings.h"

#include "core/common/Trace.h"
#include "core/config/ParameterTable.h"
#include "core/config/TAdapterConfig.h"
#include "core/wire/Identity.h"
#include "core/wire/TlFrames.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/config/TConfigSync.h"

#include <QButtonGroup>
#include <QShowEvent>

namespace {

void SelectItem(QComboBox* box, int item) {
    // An item outside 0 to count()-1 selects kNoItem instead, so an unknown code clears the box
    // rather than keeping a stale choice.
    box->setCurrentIndex(item >= 0 && item < box->count() ? item : kNoItem);
}

// A choice of numbers as its combo box lists it; the item numbers are those the codes map.
QStringList NumberItems(const char* key) {
    QStringList items;
    for (const std::int64_t number : SettingChoices(key).numbers)
        items << QString::number(number);
    return items;
}

} // namespace

TFRS232Settings::TFRS232Settings(TConfigSync& sync, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFRS232Settings>()), sync_(sync), session_(sync.Session()) {
    ui_->setupUi(this);
    sync_.AttachRS232Dialog(*this);

    setWindowTitle(Str(1340));
    ui_->LBaudRate->setText(Str(1359));
    ui_->LDataBits->setText(Str(1360));
    ui_->LParity->setText(Str(1361));
    ui_->LStopBits->setText(Str(1362));
    ui_->LFlowControl->setText(Str(1363));
    ui_->RGConnectedTo->setTitle(Str(1344));
    ui_->GBRPN->setTitle(Str(1351));
    ui_->CBIgnoreRPN->setText(Str(1345));
    ui_->CBIgnoreRPN->setToolTip(Str(1347));
    ui_->CBSendRPN->setText(Str(1346));
    ui_->CBSendRPN->setToolTip(Str(1348));
    ui_->CBLowLatency->setText(Str(1365));
    ui_->CBAckNak->setText(Str(1357));
    ui_->BCancel->setText(Str(1501));
    ui_->BDefault->setText(Str(1538));

    ui_->CBBaudRate->addItems(NumberItems("baud_rate"));
    // The baud box starts on item 1; the other boxes start empty until a reply or the record
    // selects an item.
    ui_->CBBaudRate->setCurrentIndex(1);
    ui_->CBDataBits->addItems(NumberItems("data_bits"));
    ui_->CBDataBits->setCurrentIndex(kNoItem);
    ui_->CBParity->addItems({"None", "Odd", "Even"});
    ui_->CBParity->setCurrentIndex(kNoItem);
    ui_->CBStopBits->addItems(NumberItems("stop_bits"));
    ui_->CBStopBits->setCurrentIndex(kNoItem);
    ui_->CBFlowControl->addItems({"Hardware", "None"});
    ui_->CBFlowControl->setCurrentIndex(kNoItem);

    connectedTo_ = new QButtonGroup(this);
    connectedTo_->addButton(ui_->RGConnectedToAuto, 0);
    connectedTo_->addButton(ui_->RGConnectedToModem, 1);
    connectedTo_->addButton(ui_->RGConnectedToPC, 2);
    // Auto starts checked, so ConnectedToIndex returns a button id from here on; this setChecked
    // comes before the connect below and does not reach ModeChanged.
    ui_->RGConnectedToAuto->setChecked(true);

    // Combo boxes react to the user's choice only; check boxes and the radio group to every
    // real change, also one made by the program.
    connect(ui_->CBBaudRate, &QComboBox::activated, this, &TFRS232Settings::CBBaudRateClick);
    for (QComboBox* box : {ui_->CBDataBits, ui_->CBParity, ui_->CBStopBits, ui_->CBFlowControl})
        connect(box, &QComboBox::activated, this, &TFRS232Settings::SettingsChanged);
    for (QCheckBox* box : {ui_->CBIgnoreRPN, ui_->CBSendRPN, ui_->CBLowLatency, ui_->CBAckNak})
        connect(box, &QCheckBox::toggled, this, &TFRS232Settings::SettingsChanged);
    // idToggled fires both for the button turned off and for the one turned on; only the latter is
    // passed on.
    connect(connectedTo_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            ModeChanged(id);
    });
    connect(ui_->BOk, &QPushButton::clicked, this, &TFRS232Settings::OnOkClick);
    connect(ui_->BCancel, &QPushButton::clicked, this, &TFRS232Settings::OnCancelClick);
    connect(ui_->BDefault, &QPushButton::clicked, this, &TFRS232Settings::BDefaultClick);
}

TFRS232Settings::~TFRS232Settings() {
    sync_.DetachRS232Dialog(*this);
}

void TFRS232Settings::ShowRS232Selection(const TRS232Selection& selection) {
    SelectItem(ui_->CBBaudRate, selection.baudRateItem);
    SelectItem(ui_->CBParity, selection.parityItem);
    SelectItem(ui_->CBDataBits, selection.dataBitsItem);
    // Optional fields that the selection leaves empty keep the current control state; the stop-bit
    // box is not touched here.
    if (selection.flowControlItem)
        SelectItem(ui_->CBFlowControl, *selection.flowControlItem);
    if (selection.connectedToItem)
        SetConnectedToIndex(*selection.connectedToItem);
    // These setChecked calls emit toggled when the state changes, which enables OK; the SelectItem
    // calls above do not, since activated fires only for the user's choice.
    if (selection.ignoreRpn)
        ui_->CBIgnoreRPN->setChecked(*selection.ignoreRpn);
    if (selection.sendRpn)
        ui_->CBSendRPN->setChecked(*selection.sendRpn);
}

TRS232Items TFRS232Settings::RS232Items() const {
    TRS232Items items;
    items.baudRateItem = ui_->CBBaudRate->currentIndex();
    items.dataBitsItem = ui_->CBDataBits->currentIndex();
    items.parityItem = ui_->CBParity->currentIndex();
    items.flowControlItem = ui_->CBFlowControl->currentIndex();
    // Combo indices may be kNoItem when nothing is selected; the items carry that value as it is.
    items.connectedToItem = ConnectedToIndex();
    items.ignoreRpn = ui_->CBIgnoreRPN->isChecked();
    items.sendRpn = ui_->CBSendRPN->isChecked();
    return items;
}

void TFRS232Settings::EnableConnectedTo() {
    ui_->RGConnectedTo->setEnabled(true);
    update();
}

// RS232_DATA_BITS has no case here: the dialog shows it from replies but offers no value to write.
std::optional<TParameterValue> TFRS232Settings::ParameterValue(std::uint16_t id) const {
    auto number = [](std::uint32_t value) {
        return std::optional<TParameterValue>(TParameterValue{value, {}});
    };
    switch (id) {
    case RS232_MODE:
        return number(RS232Mode());
    case RS232_BAUD_RATE:
        // With no rate selected there is no code to send; the adapter keeps its own.
        if (const std::optional<std::uint8_t> code = BaudRateCode())
            return number(*code);
        return std::nullopt;
    case RS232_PARITY:
        return number(Parity());
    case RS232_STOP_BITS:
        return number(StopBits());
    case RS232_FLOW_CTRL:
        return number(FlowControl());
    case RPN_MODE:
        return number(RpnMode());
    case ACK_NAK_ON_RECEIVE:
        return number(AckNak());
    case LOW_LATENCY:
        return number(LowLatency());
    default:
        return std::nullopt;
    }
}

void TFRS232Settings::ShowParameter(const TParameterReply& reply) {
    const std::uint32_t value = reply.value;
    switch (reply.id) {
    case RS232_MODE:
        Trace("Got RS232 Mode %d\n", static_cast<int>(value));
        SetRS232Mode(value);
        break;
    case RS232_BAUD_RATE:
        Trace("Got RS232 br %d\n", static_cast<int>(value));
        SetBaudRateCode(value);
        break;
    case RPN_MODE:
        Trace("Got RPN MODE %d\n", static_cast<int>(value));
        // A reply for one of these three parameters shows that the adapter supports it, so its
        // controls are enabled before the value is set; MarkParameterUnsupported does the reverse.
        EnableRpn();
        SetRpnMode(value);
        break;
    case RS232_PARITY:
        Trace("Got RS232 Parity %d\n", static_cast<int>(value));
        SetParity(value);
        break;
    case RS232_STOP_BITS:
        Trace("Got RS232 StopBits %d\n", static_cast<int>(value));
        SetStopBits(value);
        break;
    case RS232_DATA_BITS:
        Trace("Got RS232 Data Bits %d\n", static_cast<int>(value));
        SetDataBits(value);
        break;
    case RS232_FLOW_CTRL:
        Trace("Got RS232 Flow Control %d\n", static_cast<int>(value));
        Trace(value == 1 ? " HW Checked true\n" : " HW Checked false\n");
        SetFlowControl(value);
        break;
    case ACK_NAK_ON_RECEIVE:
        Trace("Got ACK NAK MODE %d\n", static_cast<int>(value));
        EnableAckNak();
        SetAckNak(value != 0 ? 1 : 0);
        break;
    case LOW_LATENCY:
        Trace("Got Low Latency %d\n", static_cast<int>(value));
        EnableLowLatency();
        SetLowLatency(value != 0 ? 1 : 0);
        break;
    default:
        break;
    }
}

void TFRS232Settings::MarkParameterUnsupported(std::uint16_t id) {
    // Besides disabling the control, stop bits, data bits, ACK/NAK and low latency are set to a
    // fixed value so the dialog shows a defined state; baud rate, parity and flow control keep
    // whatever item they had.
    switch (id) {
    case RS232_BAUD_RATE:
        ui_->CBBaudRate->setEnabled(false);
        break;
    case RS232_PARITY:
        ui_->CBParity->setEnabled(false);
        break;
    case RS232_STOP_BITS:
        ui_->CBStopBits->setEnabled(false);
        // The 0 here and the 3 below pass through the value-to-item mappings like any reply value.
        SetStopBits(0);
        break;
    case RS232_DATA_BITS:
        ui_->CBDataBits->setEnabled(false);
        SetDataBits(3);
        break;
    case RS232_FLOW_CTRL:
        ui_->CBFlowControl->setEnabled(false);
        break;
    case ACK_NAK_ON_RECEIVE:
        ui_->CBAckNak->setEnabled(false);
        SetAckNak(0);
        break;
    case LOW_LATENCY:
        ui_->CBLowLatency->setEnabled(false);
        SetLowLatency(0);
        break;
    default:
        break;
    }
}

int TFRS232Settings::ConnectedToIndex() const {
    // The result is -1 only when no button is checked; the constructor checks Auto, and the
    // exclusive group keeps one checked after that.
    return connectedTo_->checkedId();
}

void TFRS232Settings::SetConnectedToIndex(int index) {
    // An index with no button, such as one a mapping cannot place, changes nothing.
    if (QAbstractButton* button = connectedTo_->button(index))
        button->setChecked(true);
}

std::uint8_t TFRS232Settings::RS232Mode() const {
    return ConnectedToValueFromItem(ConnectedToIndex());
}

void TFRS232Settings::SetRS232Mode(unsigned value) {
    SetConnectedToIndex(ConnectedToItemFromValue(value));
}

std::optional<std::uint8_t> TFRS232Settings::BaudRateCode() const {
    // The result is nullopt when BaudRateCodeFromItem has no code for the current item;
    // ParameterValue then offers nothing for the rate.
    return BaudRateCodeFromItem(ui_->CBBaudRate->currentIndex());
}

void TFRS232Settings::SetBaudRateCode(unsigned code) {
    SelectItem(ui_->CBBaudRate, BaudRateItemFromCode(code));
}

std::uint8_t TFRS232Settings::Parity() const {
    return ParityValueFromItem(ui_->CBParity->currentIndex());
}

void TFRS232Settings::SetParity(unsigned value) {
    SelectItem(ui_->CBParity, ParityItemFromValue(value));
}

std::uint8_t TFRS232Settings::StopBits() const {
    return StopBitsValueFromItem(ui_->CBStopBits->currentIndex());
}

void TFRS232Settings::SetStopBits(unsigned value) {
    SelectItem(ui_->CBStopBits, StopBitsItemFromValue(value));
}

void TFRS232Settings::SetDataBits(unsigned value) {
    SelectItem(ui_->CBDataBits, DataBitsItemFromValue(value));
}

std::uint8_t TFRS232Settings::FlowControl() const {
    return FlowControlValueFromItem(ui_->CBFlowControl->currentIndex());
}

void TFRS232Settings::SetFlowControl(unsigned value) {
    SelectItem(ui_->CBFlowControl, FlowControlItemFromValue(value));
}

std::uint8_t TFRS232Settings::RpnMode() const {
    // The two check boxes combine into one RPN mode value; SetRpnMode splits it back through
    // RpnControlsFrom.
    return RpnModeFrom(ui_->CBIgnoreRPN->isChecked(), ui_->CBSendRPN->isChecked());
}

void TFRS232Settings::SetRpnMode(unsigned value) {
    const TRpnControls rpn = RpnControlsFrom(value);
    ui_->CBIgnoreRPN->setChecked(rpn.ignoreRpn);
    ui_->CBSendRPN->setChecked(rpn.sendRpn);
}

void TFRS232Settings::EnableRpn() {
    ui_->GBRPN->setEnabled(true);
    ui_->CBIgnoreRPN->setEnabled(true);
    ui_->CBSendRPN->setEnabled(true);
}

std::uint8_t TFRS232Settings::AckNak() const {
    return ui_->CBAckNak->isChecked() ? 1 : 0;
}

void TFRS232Settings::SetAckNak(unsigned value) {
    ui_->CBAckNak->setChecked(value != 0);
}

void TFRS232Settings::EnableAckNak() {
    ui_->CBAckNak->setEnabled(true);
}

std::uint8_t TFRS232Settings::LowLatency() const {
    return ui_->CBLowLatency->isChecked() ? 1 : 0;
}

void TFRS232Settings::SetLowLatency(unsigned value) {
    ui_->CBLowLatency->setChecked(value != 0);
}

void TFRS232Settings::EnableLowLatency() {
    ui_->CBLowLatency->setEnabled(true);
}

void TFRS232Settings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only program-driven shows reset OK; restoring the dialog from the window system keeps its
    // state.
    if (!e->spontaneous())
        FormShow();
}

void TFRS232Settings::FormShow() {
    // Nothing to confirm until something changes.
    ui_->BOk->setEnabled(false);
}

void TFRS232Settings::SettingsChanged() {
    // Every change signal lands here, including toggled signals raised by ShowRS232Selection,
    // ShowParameter and BDefaultClick, so the program can enable OK as well as the user.
    ui_->BOk->setEnabled(true);
}

void TFRS232Settings::CBBaudRateClick() {
    SettingsChanged();
}

void TFRS232Settings::ModeChanged(int item) {
    // Item 1 is the Modem button. This also runs for program changes, so a reply or record that
    // selects Modem through SetConnectedToIndex shows the message as well.
    if (item == 1)
        MessageBox(Str(1354), Str(1355), MbButtons::Ok, MbIcon::Information);
    SettingsChanged();
}

void TFRS232Settings::OnOkClick() {
    // The write goes by the route the adapter type uses and returns at once; when another job
    // runs, the write is dropped with done(false) while the dialog still closes.
    if (UsesParameterMessages(session_.AdapterType()))
        sync_.WriteSerialParameters();
    else
        sync_.WriteConfigBlocks();
    accept();
}

void TFRS232Settings::OnCancelClick() {
    // Bring the dialog back to what the adapter holds; not while a transfer is filling it.
    if (UsesParameterMessages(session_.AdapterType()))
        sync_.ReadSerialParameters();
    else if (!sync_.TransferRunning())
        session_.Frames().ReadConfig();
    // This calls QDialog::reject rather than reject, because the override below calls back into
    // this method.
    QDialog::reject();
}

void TFRS232Settings::reject() {
    // Escape and the window's close button call reject(), so they take the same path as the Cancel
    // button.
    OnCancelClick();
}

void TFRS232Settings::BDefaultClick() {
    // Defaults go through the same calls a reply would: baud code 7 through the code mapping, the
    // rest as item indices. setCurrentIndex raises no activated signal, so only the check boxes
    // and the connected-to group enable OK, and only where they actually change; the stop-bit box
    // is not reset.
    SetBaudRateCode(7);
    ui_->CBParity->setCurrentIndex(0);
    SetConnectedToIndex(0);
    ui_->CBIgnoreRPN->setChecked(false);
    ui_->CBSendRPN->setChecked(false);
    ui_->CBAckNak->setChecked(false);
    ui_->CBLowLatency->setChecked(false);
    ui_->CBDataBits->setCurrentIndex(1);
    ui_->CBFlowControl->setCurrentIndex(0);
}
