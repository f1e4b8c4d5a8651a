#include "gui/config/ConfigBlockSync.h"

#include "core/wire/Identity.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/config/ParameterSync.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"

namespace {

TConfigRecord configRecord;

} // namespace

TConfigRecord& ConfigRecord() {
    return configRecord;
}

void ResetConfigRecord() {
    configRecord = TConfigRecord{};
}

void OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    configRecord.StoreConfigBlock(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
}

void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    configRecord.StoreConfigBlockExt(payload, length);
    ShowRS232Settings();
    ShowMainSettings();
    if (TFRS232Settings* dialog = FRS232Settings())
        dialog->EnableConnectedTo();
}

void ShowRS232Settings() {
    TFRS232Settings* dialog = FRS232Settings();
    if (dialog && FillsWindowsFromConfigBlock(AdapterType()))
        dialog->ShowRS232Selection(RS232SelectionFromRecord(configRecord, AdapterVersion()));
}

void ShowMainSettings() {
    TForm1* form = Form1();
    if (!form || !FillsWindowsFromConfigBlock(AdapterType()))
        return;
    const TMainSettings settings = MainSettingsFromRecord(configRecord);
    MasterModeDetails() = settings.target;
    form->ShowMainSettings(settings);
}

void CollectMainSettings() {
    if (TForm1* form = Form1())
        ::CollectMainSettings(configRecord, form->MainSettings());
}

void CollectRS232Settings() {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::CollectRS232Settings(configRecord, dialog->RS232Items());
}

void TakeRS232Dialog() {
    if (TFRS232Settings* dialog = FRS232Settings())
        ::TakeRS232Dialog(configRecord, dialog->RS232Items());
}

void WriteConfigBlocks(TConfigExchange::Completion done) {
    TForm1* form = Form1();
    TFRS232Settings* dialog = FRS232Settings();
    if (!form || !dialog || !ConfigExchange().Begin()) {
        if (done)
            done(false);
        return;
    }
    QueueConfigWrite(ConfigExchange(),
                     PrepareConfigWrite(configRecord, dialog->RS232Items(), form->MainSettings()));
    StartConfigJob(std::move(done));
}
