// The main window's settings page: the adapter's configuration shown as a record (older
// adapters) or parameter by parameter (newer ones), and the buttons that apply, read back,
// back up and restore it.
#include "gui/main/TForm1.h"

#include "ui_TForm1.h"

#include "core/common/Trace.h"
#include "core/config/ParameterTable.h"
#include "core/devices/ConnectionTest.h"
#include "core/wire/Identity.h"
#include "core/wire/TlFrames.h"
#include "gui/base/LocalText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/config/ConfigBackupActions.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/AddressCaption.h"
#include "gui/services/TFTestCon.h"

#include <QPointer>

namespace {

// Where the modal dialogs open, relative to the main window's top left corner.
constexpr QPoint kRS232DialogOffset(16, 16);
constexpr QPoint kATDialogOffset(100, 100);

// Turns a check box into the 0 or 1 that a numbered parameter carries; ParameterValue uses it for
// the boxes that map one to one.
std::uint8_t Checked(const QAbstractButton* box) {
    return box->isChecked() ? 1 : 0;
}

} // namespace

// The apply button's enabled state is the only record of edits not applied yet. ParaChanged,
// BDefaultSettingsClick and an accepted RS-232 dialog enable it. ShowMainSettings and the apply,
// read-back and restore callbacks disable it. A control that changes settings without ParaChanged
// is invisible here, and so to backup, restore and the reconnect path.
bool TForm1::SettingsEdited() const {
    return ui_->BApply->isEnabled();
}

void TForm1::ShowLocalName(const QString& name) {
    ui_->ELocalName->setText(name);
}

void TForm1::ShowMainSettings(const TMainSettings& settings) {
    ui_->ELocalName->setText(FromLocal(settings.localName));
    ui_->CBEnableMasterMode->setChecked(settings.masterMode);
    ShowMasterModeTarget(settings.target.Address());
    ui_->CBEnforceAuthentication->setChecked(settings.enforceAuthentication);
    ui_->CBEnforceEncryption->setChecked(settings.enforceEncryption);
    ui_->EPIN->setText(FromLocal(settings.pin));
    // The page shows what the adapter holds: nothing to apply or read back.
    ui_->BApply->setEnabled(false);
    ui_->BReadBack->setEnabled(false);
}

// The target is taken from the session's master-mode target, not from the text in ENameOfSlave, so
// a target changed through ResetMasterModeTarget is what goes out.
TMainSettings TForm1::MainSettings() const {
    TMainSettings settings;
    settings.localName = ToLocal(ui_->ELocalName->text());
    settings.masterMode = ui_->CBEnableMasterMode->isChecked();
    settings.target = session_.MasterModeTarget();
    settings.enforceAuthentication = ui_->CBEnforceAuthentication->isChecked();
    settings.enforceEncryption = ui_->CBEnforceEncryption->isChecked();
    settings.pin = ToLocal(ui_->EPIN->text());
    return settings;
}

void TForm1::ShowMasterModeTarget(const BD_ADDR& address) {
    ui_->ENameOfSlave->setText(QString("(%1)").arg(AddressCaption(address)));
}

// Gives the value to send for one id. Number parameters carry it in the first field with empty
// text; text parameters carry it in the text with a zero number. nullopt means this page has no
// control for the id.
std::optional<TParameterValue> TForm1::ParameterValue(std::uint16_t id) const {
    auto number = [](std::uint32_t value) {
        return std::optional<TParameterValue>(TParameterValue{value, {}});
    };
    switch (id) {
    case MASTER_MODE:
        return number(Checked(ui_->CBEnableMasterMode));
    case DISCONNECT_REASON_MASTER:
        return number(Checked(ui_->CBDiscOnDtrDrop));
    case CONNECT_REASON:
        // Two boxes packed into one value; ShowParameter unpacks it with
        // ConnectReasonControlsFrom, so the two functions must agree.
        return number(ConnectReasonFrom(ui_->CBConOnDtr->isChecked(), ui_->CBReconn->isChecked()));
    case LOCAL_NAME:
        // The name travels with its zero byte; an empty name is that byte alone.
        return TParameterValue{0, LocalNameForAdapter(ToLocal(ui_->ELocalName->text()))};
    case PIN:
        return TParameterValue{0, PinForAdapter(ToLocal(ui_->EPIN->text()))};
    case SECURITY_MODE:
        // Five boxes packed into one value; SecurityControlsFrom in ShowParameter reverses it.
        return number(SecurityModeFrom(ui_->CBEnforceAuthentication->isChecked(),
                                       ui_->CBEnforceEncryption->isChecked(), ui_->CBScannable->isChecked(),
                                       ui_->CBPageable->isChecked(), ui_->CBPairable->isChecked()));
    case CONFIG_DISABLE:
        return number(Checked(ui_->CBConfigDisable));
    default:
        return std::nullopt;
    }
}

// A reply updates only the controls of its own id, and ids not listed are ignored. LOCAL_NAME and
// PIN change only when the reply carries text, so a reply without text leaves those edits as they
// are.
void TForm1::ShowParameter(const TParameterReply& reply) {
    const std::uint32_t value = reply.value;
    const bool hasText = reply.valueKind == TParameterReply::Text;
    switch (reply.id) {
    case MASTER_MODE:
        ui_->CBEnableMasterMode->setChecked(value != 0);
        break;
    // This id has no case in ParameterValue: the target address is shown from the adapter but not
    // sent from this page.
    case REMOTE_BD_ADDR:
        if (const std::optional<BD_ADDR> address = reply.RemoteAddress())
            ShowMasterModeTarget(*address);
        break;
    case LOCAL_NAME:
        if (hasText) {
            // Cut to the name field's show capacity before it reaches the edit.
            const std::string local = LocalTextFromAdapter(reply.text, kLocalNameShowCapacity);
            Trace("Got Local Name:");
            Trace(" %s", local.c_str());
            ui_->ELocalName->setText(FromLocal(local));
        }
        break;
    // Braces give the local a scope of its own inside the switch.
    case CONNECT_REASON: {
        Trace("Got Connect Reason: %d\n", static_cast<int>(value));
        const TConnectReasonControls reason = ConnectReasonControlsFrom(value);
        ui_->CBConOnDtr->setChecked(reason.connectOnDtr);
        ui_->CBReconn->setChecked(reason.reconnect);
        break;
    }
    case DISCONNECT_REASON_MASTER:
        Trace("Got Disconnect Master Reason: %d\n", static_cast<int>(value));
        ui_->CBDiscOnDtrDrop->setChecked(value != 0);
        break;
    case PIN:
        // A secret: shown in its edit, never traced.
        if (hasText)
            ui_->EPIN->setText(FromLocal(LocalTextFromAdapter(reply.text, kPinShowCapacity)));
        break;
    case SECURITY_MODE: {
        Trace("Got SECURITY mode 0x%x\n", static_cast<unsigned>(value));
        const TSecurityControls security = SecurityControlsFrom(value);
        // Authentication first: its handler sets encryption, which the bit then corrects.
        ui_->CBEnforceAuthentication->setChecked(security.authentication);
        ui_->CBEnforceEncryption->setChecked(security.encryption);
        ui_->CBScannable->setChecked(security.scannable);
        ui_->CBPageable->setChecked(security.pageable);
        ui_->CBPairable->setChecked(security.pairable);
        Trace("    Set SECURITY mode done\n");
        break;
    }
    case CONFIG_DISABLE:
        Trace("Got Config Disable %d\n", static_cast<int>(value));
        ui_->CBConfigDisable->setChecked(value != 0);
        break;
    default:
        break;
    }
}

// The adapter lacks the parameter: its controls are disabled and set to a fixed state. Any one of
// the three AT ids missing disables the whole AT settings button.
void TForm1::MarkParameterUnsupported(std::uint16_t id) {
    switch (id) {
    case CONNECT_REASON:
        ui_->CBConOnDtr->setEnabled(false);
        ui_->CBConOnDtr->setChecked(false);
        ui_->CBReconn->setEnabled(false);
        ui_->CBReconn->setChecked(false);
        break;
    case DISCONNECT_REASON_MASTER:
        ui_->CBDiscOnDtrDrop->setEnabled(false);
        // Unlike the other cases, this box is left checked, not cleared.
        ui_->CBDiscOnDtrDrop->setChecked(true);
        break;
    case CONFIG_DISABLE:
        ui_->CBConfigDisable->setEnabled(false);
        ui_->CBConfigDisable->setChecked(false);
        break;
    case ATCMD_LOCAL_ENABLE:
    case ATCMD_REMOTE_ENABLE:
    case ATCMD_DATA_TIMEOUT:
        ui_->BATSettings->setEnabled(false);
        break;
    default:
        break;
    }
}

// Enabling both buttons is what SettingsEdited later reads.
void TForm1::ParaChanged() {
    Trace("TForm1::ParaChanged\n");
    ui_->BApply->setEnabled(true);
    ui_->BReadBack->setEnabled(true);
}

// Writes parameter by parameter or as configuration blocks, by adapter type. The buttons are reset
// only in the callback, so a click that returns early or a link lost during the write leaves them
// enabled.
void TForm1::BApplyClick() {
    // A click while a transfer or a search runs waits for the user's next one.
    if (sync_.TransferRunning() || linkLost_ || AdapterSearchRunning())
        return;
    // Unlike the reconnect path, which passes SettingsEdited(), the windows are not held back
    // during this transfer.
    sync_.KeepEditedWindows(false);
    // Neither path reports a failure: the buttons go back either way, unless the adapter went
    // away meanwhile, which leaves the edits to be applied when it is back.
    const auto applied = [self = QPointer<TForm1>(this)](bool) {
        if (!self || self->linkLost_)
            return;
        self->ui_->BApply->setEnabled(false);
        self->ui_->BReadBack->setEnabled(false);
    };
    if (UsesParameterMessages(session_.AdapterType()))
        sync_.WriteAllParameters(applied);
    else
        sync_.WriteConfigBlocks(applied);
}

void TForm1::BReadBackClick() {
    if (sync_.TransferRunning() || linkLost_ || AdapterSearchRunning())
        return;
    sync_.KeepEditedWindows(false);
    // Unlike the apply callback, this one does not look at linkLost_.
    const auto readBack = [self = QPointer<TForm1>(this)](bool) {
        if (!self)
            return;
        self->ui_->BApply->setEnabled(false);
        self->ui_->BReadBack->setEnabled(false);
    };
    // The configuration block request goes out for both kinds of adapter; a parameter adapter
    // does not answer it and is read parameter by parameter as well.
    session_.Frames().ReadConfig();
    // For a block adapter the callback runs at once, so the buttons go off before the block reply
    // has arrived.
    if (UsesParameterMessages(session_.AdapterType()))
        sync_.ReadAllParameters(readBack);
    else
        readBack(true);
}

// Only the three boxes and the target are reset; every other control keeps its value, and nothing
// reaches the adapter before an apply.
void TForm1::BDefaultSettingsClick() {
    Trace("TForm1::BDefaultSettings\n");
    ui_->CBEnableMasterMode->setChecked(false);
    ui_->CBEnforceAuthentication->setChecked(false);
    ui_->CBEnforceEncryption->setChecked(false);
    // ENameOfSlave keeps showing the old target until a new one is chosen.
    ResetMasterModeTarget();
    ui_->BApply->setEnabled(true);
    ui_->BReadBack->setEnabled(true);
}

// Combines the session's type and version with the identity text, local address and module version
// held here. The address stays empty while the window has none.
TAdapterConfig TForm1::AdapterIdentity() const {
    TAdapterConfig identity;
    identity.type = session_.AdapterType();
    identity.identity = identityText_;
    identity.version = session_.AdapterVersion();
    identity.address = localAddress_;
    identity.moduleVersion = moduleVersion_;
    return identity;
}

void TForm1::BBackupClick() {
    if (linkLost_ || AdapterSearchRunning())
        return;
    // SettingsEdited() tells the backup whether the windows hold edits not applied yet.
    BackupConfiguration(sync_, this, AdapterIdentity(), SettingsEdited());
}

void TForm1::BRestoreClick() {
    if (linkLost_ || AdapterSearchRunning())
        return;
    sync_.KeepEditedWindows(false);
    // The completion lambda runs after the read-back; like the others it is guarded against the
    // window being gone.
    RestoreConfiguration(sync_, this, AdapterIdentity(), SettingsEdited(),
                         [self = QPointer<TForm1>(this)] {
                             // The read-back filled the windows: they show what the adapter holds.
                             if (!self)
                                 return;
                             self->ui_->BApply->setEnabled(false);
                             self->ui_->BReadBack->setEnabled(false);
                         });
}

// Changes the session's target in place; MainSettings reads this same object, so the reset goes
// out with the next apply.
void TForm1::ResetMasterModeTarget() {
    TMasterModeDetails& target = session_.MasterModeTarget();
    target.SetAddress(BD_ADDR{});
    target.psm = 0;
    target.serverChannel = 0;
}

// Clearing authentication clears and disables encryption. Checking it checks encryption too, which
// a later SECURITY_MODE reply may clear again.
void TForm1::CBEnforceAuthenticationClick() {
    // Encryption needs authentication: it follows the box.
    const bool authentication = ui_->CBEnforceAuthentication->isChecked();
    ui_->CBEnforceEncryption->setEnabled(authentication);
    ui_->CBEnforceEncryption->setChecked(authentication);
    Trace("TForm1::CBEnforceAuthenticationClick\n");
    ParaChanged();
}

// The dialog belongs to sync_; without one nothing opens. The dialog is filled before it is shown
// and taken back only when accepted, and only then are the buttons enabled.
void TForm1::BRS232SettingsClick() {
    TFRS232Settings* dialog = sync_.RS232Dialog();
    if (!dialog)
        return;
    sync_.ShowRS232Settings();
    // Example: with the window at (200, 100), the dialog opens at (216, 116).
    dialog->move(pos() + kRS232DialogOffset);
    if (ExecModal(*dialog) == QDialog::Accepted) {
        sync_.TakeRS232Dialog();
        Trace("TForm1::BRS232SettingsClick\n");
        ui_->BApply->setEnabled(true);
        ui_->BReadBack->setEnabled(true);
    }
}

void TForm1::BATSettingsClick() {
    Trace("TForm1::BATSettingsClick\n");
    TFATSettings* dialog = sync_.ATDialog();
    if (!dialog)
        return;
    // Placed 100 pixels right of and below the window's corner, further out than the RS-232
    // dialog.
    dialog->move(pos() + kATDialogOffset);
    // The values reach the adapter with the next apply; the dialog alone enables nothing.
    if (ExecModal(*dialog) == QDialog::Accepted)
        Trace("AT Settings changed\n");
}

// Without a test dialog set through SetDialogs nothing happens. Only the authentication box adds a
// security flag; the encryption box is not consulted.
void TForm1::TestConnection(const BD_ADDR& address, std::uint16_t psm, std::uint8_t scn) {
    TFTestCon* dialog = connectionTest_;
    if (!dialog)
        return;
    ConnectionTarget target;
    target.address = address;
    target.psm = psm;
    target.scn = scn;
    if (ui_->CBEnforceAuthentication->isChecked())
        target.securityFlags |= kEnforceAuthentication;
    dialog->SetTarget(target);
    // The dialog's result is not used: the test only shows the connection.
    ExecModal(*dialog);
}

bool TForm1::MasterModeEnabled() const {
    return ui_->CBEnableMasterMode->isChecked();
}

void TForm1::EnableMasterMode() {
    ui_->CBEnableMasterMode->setChecked(true);
}

QString TForm1::TargetNameText() const {
    return ui_->ENameOfSlave->text();
}

void TForm1::ShowTargetName(const QString& text) {
    ui_->ENameOfSlave->setText(text);
}

// Switches to the settings page and sets the page's help line from the string table in the same
// step.
void TForm1::ShowSettingsPage() {
    ui_->PageControl1->setCurrentWidget(ui_->TSSettings);
    ui_->LTabSheetHelp->setText(Str(1051));
}
