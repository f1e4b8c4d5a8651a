/*
 * Keeps the program's one configuration record and carries its contents between the adapter's
 * configuration blocks and the two windows. A received block is stored in configRecord first and
 * then shown in the RS232 dialog and the main window. Collecting and writing go the other way: the
 * controls are turned into items and settings and handed, with the record, to the record's own
 * functions. Each window step does nothing while its window does not exist, and showing also needs
 * FillsWindowsFromConfigBlock to accept the adapter type.
 */
#include "protocol/ConfigBlockSync.h"

#include "ui_TFRS232Settings.h"
#include "ui_TForm1.h"

#include "config/ParameterSync.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "gui/Application.h"
#include "gui/LocalText.h"
#include "protocol/DispatchTargets.h"
#include "protocol/Identity.h"
#include "protocol/TlFrames.h"

namespace {

// Shared by every function here: the show functions read it, and the collect, take and write
// functions hand it on together with the windows' values.
TConfigRecord configRecord;

// An item outside the box's range clears the selection instead of being passed on; with four
// items, both 4 and -2 become -1.
void Select(QComboBox* box, int item) {
    box->setCurrentIndex(item >= 0 && item < box->count() ? item : -1);
}

// Takes the dialog's current indices as they are, so a box with nothing selected gives -1. The
// connected-to choice comes from the dialog itself, not from a control.
TRS232Items ItemsOf(TFRS232Settings& dialog) {
    Ui::TFRS232Settings& ui = dialog.Controls();
    TRS232Items items;
    items.baudRateItem = ui.CBBaudRate->currentIndex();
    items.dataBitsItem = ui.CBDataBits->currentIndex();
    items.parityItem = ui.CBParity->currentIndex();
    items.flowControlItem = ui.CBFlowControl->currentIndex();
    items.connectedToItem = dialog.ConnectedToIndex();
    items.ignoreRpn = ui.CBIgnoreRPN->isChecked();
    items.sendRpn = ui.CBSendRPN->isChecked();
    return items;
}

// The target is not read from a control but from MasterModeDetails, the value ShowMainSettings
// last stored; both texts pass through ToLocal.
TMainSettings MainSettingsOf(const Ui::TForm1& ui) {
    TMainSettings settings;
    settings.localName = ToLocal(ui.ELocalName->text());
    settings.masterMode = ui.CBEnableMasterMode->isChecked();
    settings.target = MasterModeDetails();
    settings.enforceAuthentication = ui.CBEnforceAuthentication->isChecked();
    settings.enforceEncryption = ui.CBEnforceEncryption->isChecked();
    settings.pin = ToLocal(ui.EPIN->text());
    return settings;
}

} // namespace

TConfigRecord& ConfigRecord() {
    return configRecord;
}

void ResetConfigRecord() {
    configRecord = TConfigRecord{};
}

// Stores before showing, so both windows are filled from the block just received.
void OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    configRecord.StoreConfigBlock(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
}

void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    configRecord.StoreConfigBlockExt(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
}

void EnableConnectedToGroup() {
    if (TFRS232Settings* dialog = FRS232Settings()) {
        dialog->Controls().RGConnectedTo->setEnabled(true);
        dialog->update();
    }
}

// Baud rate, parity and data bits are always set. The other controls change only when the
// selection carries a value for them, and otherwise keep what they show.
void ShowRS232Settings() {
    TFRS232Settings* dialog = FRS232Settings();
    if (!dialog || !FillsWindowsFromConfigBlock(AdapterType()))
        return;
    Ui::TFRS232Settings& ui = dialog->Controls();
    const TRS232Selection selection = RS232SelectionFromRecord(configRecord, AdapterVersion());
    Select(ui.CBBaudRate, selection.baudRateItem);
    Select(ui.CBParity, selection.parityItem);
    Select(ui.CBDataBits, selection.dataBitsItem);
    if (selection.flowControlItem)
        Select(ui.CBFlowControl, *selection.flowControlItem);
    if (selection.connectedToItem)
        dialog->SetConnectedToIndex(*selection.connectedToItem);
    if (selection.ignoreRpn)
        ui.CBIgnoreRPN->setChecked(*selection.ignoreRpn);
    if (selection.sendRpn)
        ui.CBSendRPN->setChecked(*selection.sendRpn);
}

void ShowMainSettings() {
    TForm1* form = Form1();
    if (!form || !FillsWindowsFromConfigBlock(AdapterType()))
        return;
    Ui::TForm1& ui = form->Controls();
    const TMainSettings settings = MainSettingsFromRecord(configRecord);
    ui.ELocalName->setText(FromLocal(settings.localName));
    ui.CBEnableMasterMode->setChecked(settings.masterMode);
    // Kept outside the controls so that MainSettingsOf hands the same target back; the slave field
    // shows only its address, in parentheses.
    MasterModeDetails() = settings.target;
    ui.ENameOfSlave->setText(
        QString("(%1)").arg(QString::fromLatin1(BdAddrToText(settings.target.Address()))));
    ui.CBEnforceAuthentication->setChecked(settings.enforceAuthentication);
    ui.CBEnforceEncryption->setChecked(settings.enforceEncryption);
    ui.EPIN->setText(FromLocal(settings.pin));
    // The windows show what the adapter holds: nothing to apply or read back.
    ui.BApply->setEnabled(false);
    ui.BReadBack->setEnabled(false);
}

// Calls the two-argument overload with the record and the main window's values; without a main
// window nothing is collected.
void CollectMainSettings() {
    if (TForm1* form = Form1())
        ::CollectMainSettings(configRecord, MainSettingsOf(form->Controls()));
}

void CollectRS232Settings() {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::CollectRS232Settings(configRecord, ItemsOf(*dialog));
}

void TakeRS232Dialog() {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::TakeRS232Dialog(configRecord, ItemsOf(*dialog));
}

// Returns true in every case, also when a window is missing and nothing is sent. The local name
// goes first, then the extended block if the write has one, then the base block, with each block
// followed by the same ProcessMessagesFor pause.
bool WriteConfigBlocks() {
    TForm1* form = Form1();
    TFRS232Settings* dialog = FRS232Settings();
    if (!form || !dialog)
        return true;
    const TConfigWrite write =
        PrepareConfigWrite(configRecord, ItemsOf(*dialog), MainSettingsOf(form->Controls()));
    TlHciChangeLocalName(write.localNameUtf8.c_str());
    if (write.extBlock) {
        TlWriteConfigExt(write.extBlock->data());
        ProcessMessagesFor(kConfigBlockWritePauseMs);
    }
    TlWriteConfig(write.block.data());
    ProcessMessagesFor(kConfigBlockWritePauseMs);
    return true;
}
