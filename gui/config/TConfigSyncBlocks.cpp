// The configuration blocks of the older adapters between the record and the windows: received
// blocks fill the main window and the RS232 dialog, applying writes both blocks back.
#include "gui/config/TConfigSync.h"

#include "gui/config/TFRS232Settings.h"

// Stored first so that both Show calls read the block just received; the RS232 dialog is filled
// before the main window.
void TConfigSync::OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    session_.ConfigRecord().StoreConfigBlock(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
}

void TConfigSync::OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    session_.ConfigRecord().StoreConfigBlockExt(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
    // Only the extended block enables the dialog's connected-to group; with no dialog attached
    // there is nothing to enable.
    if (rs232Dialog_)
        rs232Dialog_->EnableConnectedTo();
}

void TConfigSync::ShowRS232Settings() {
    if (rs232Dialog_ && FillsWindowsFromConfigBlock(session_.AdapterType()))
        rs232Dialog_->ShowRS232Selection(
            RS232SelectionFromRecord(session_.ConfigRecord(), session_.AdapterVersion()));
}

void TConfigSync::ShowMainSettings() {
    if (!mainWindow_ || !FillsWindowsFromConfigBlock(session_.AdapterType()))
        return;
    // Showing also sets the session's master-mode target from the record, so without a main
    // window, or for an adapter type that does not fill windows from the block, the target keeps
    // its old value.
    const TMainSettings settings = MainSettingsFromRecord(session_.ConfigRecord());
    session_.MasterModeTarget() = settings.target;
    mainWindow_->ShowMainSettings(settings);
}

void TConfigSync::TakeRS232Dialog() {
    // Qualified with :: so the call reaches the free function of the same name and not this
    // member.
    if (rs232Dialog_)
        ::TakeRS232Dialog(session_.ConfigRecord(), rs232Dialog_->RS232Items());
}

void TConfigSync::WriteConfigBlocks(TConfigExchange::Completion done) {
    // On false, BeginJob has already run done(false), so nothing is queued.
    if (!BeginJob({mainWindow_, rs232Dialog_}, done))
        return;
    QueueConfigWrite(exchange_, session_.Frames(),
                     PrepareConfigWrite(session_.ConfigRecord(), rs232Dialog_->RS232Items(),
                                        mainWindow_->MainSettings()));
    StartJob(std::move(done));
}
