/*
 * Received configuration blocks are stored in the session's record, then shown in the RS232 dialog
 * and the main window. The collect and take functions copy those windows back into the same
 * record. WriteConfigBlocks builds both blocks from the record and the windows and runs them as
 * one job of the configuration exchange. Every function fetches its windows itself and does
 * nothing with one that is absent.
 */
#include "gui/config/ConfigBlockSync.h"

#include "gui/base/Application.h"
#include "gui/config/ParameterSync.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"

void OnConfigBlock(TAdapterSession& session, const std::uint8_t* payload, std::size_t length) {
    session.ConfigRecord().StoreConfigBlock(payload, length);
    ShowRS232Settings(session);
    ShowMainSettings(session);
}

void OnConfigBlockExt(TAdapterSession& session, const std::uint8_t* payload, std::size_t length) {
    session.ConfigRecord().StoreConfigBlockExt(payload, length);
    ShowRS232Settings(session);
    ShowMainSettings(session);
    // The dialog's "connected to" choice is enabled only after the extended block has been stored
    // and shown.
    if (TFRS232Settings* dialog = FRS232Settings())
        dialog->EnableConnectedTo();
}

void ShowRS232Settings(TAdapterSession& session) {
    TFRS232Settings* dialog = FRS232Settings();
    // Does nothing for an adapter type that FillsWindowsFromConfigBlock rejects.
    if (dialog && FillsWindowsFromConfigBlock(session.AdapterType()))
        dialog->ShowRS232Selection(
            RS232SelectionFromRecord(session.ConfigRecord(), session.AdapterVersion()));
}

void ShowMainSettings(TAdapterSession& session) {
    TForm1* form = Form1();
    if (!form || !FillsWindowsFromConfigBlock(session.AdapterType()))
        return;
    const TMainSettings settings = MainSettingsFromRecord(session.ConfigRecord());
    // The session's master-mode target is overwritten with the record's before the window shows
    // the settings.
    session.MasterModeTarget() = settings.target;
    form->ShowMainSettings(settings);
}

void CollectMainSettings(TAdapterSession& session) {
    if (TForm1* form = Form1())
        ::CollectMainSettings(session.ConfigRecord(), form->MainSettings());
}

void CollectRS232Settings(TAdapterSession& session) {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::CollectRS232Settings(session.ConfigRecord(), dialog->RS232Items());
}

void TakeRS232Dialog(TAdapterSession& session) {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::TakeRS232Dialog(session.ConfigRecord(), dialog->RS232Items());
}

void WriteConfigBlocks(TAdapterSession& session, TConfigExchange::Completion done) {
    TForm1* form = Form1();
    TFRS232Settings* dialog = FRS232Settings();
    // Short-circuit order matters: a missing window fails before BeginConfigJob, so no job is
    // begun and left unstarted. Either failure reports done(false) and sends nothing.
    if (!form || !dialog || !BeginConfigJob(session)) {
        if (done)
            done(false);
        return;
    }
    // Queued between BeginConfigJob and StartConfigJob; done moves into the job and runs when it
    // ends.
    QueueConfigWrite(ConfigExchange(), session.Frames(),
                     PrepareConfigWrite(session.ConfigRecord(), dialog->RS232Items(), form->MainSettings()));
    StartConfigJob(std::move(done));
}
