#ifndef TESSARLINK_GUI_CONFIG_CONFIGBACKUPACTIONS_H
#define TESSARLINK_GUI_CONFIG_CONFIGBACKUPACTIONS_H

#include "core/config/TAdapterConfig.h"

#include <functional>

class QWidget;
class TConfigSync;

// The settings page's "Sichern…" and "Wiederherstellen…": the companion's backup file and its
// verification (ConfigBackup.h) over the program's link, with the program's parameter walk and
// block write. Each runs as one configuration transfer (nothing happens while another runs);
// file dialogs and message boxes go through their seams. Each asks its questions, then starts
// its job on the configuration exchange and returns; what the job found is told when it is
// over. GUI thread only.
//
// sync: the configuration of the session that is read or written.
// identity: who the adapter is, as the main window learnt it (type, identity text, version,
// address, module); the configuration fields are ignored.

// Asks for a file, reads what the adapter holds (leaving the windows and their unapplied edits
// as they are) and writes it into a new file that only its owner may read.
void BackupConfiguration(TConfigSync& sync, QWidget* parent, const TAdapterConfig& identity,
                         bool unappliedEdits);

// Asks for a file and refuses a damaged one or one of the other adapter type before anything is
// written; applies the clone rule with this adapter's own address, writes, reads back into the
// windows and shows what the verification found. written runs once the adapter was written to.
void RestoreConfiguration(TConfigSync& sync, QWidget* parent, const TAdapterConfig& identity,
                          bool unappliedEdits, std::function<void()> written = {});

#endif
