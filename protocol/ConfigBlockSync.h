#ifndef TESSARLINK_PROTOCOL_CONFIGBLOCKSYNC_H
#define TESSARLINK_PROTOCOL_CONFIGBLOCKSYNC_H

#include "config/ConfigBlock.h"

// The configuration blocks of the older adapters between the adapter and the windows:
// received blocks fill the main window and the RS232 dialog, applying writes both blocks
// back. OnConfigBlock, OnConfigBlockExt, ShowRS232Settings, TakeRS232Dialog and
// WriteConfigBlocks are declared with the dispatcher's targets (protocol/DispatchTargets.h).
// GUI thread only.

// The program's one configuration record.
TConfigRecord& ConfigRecord();
void ResetConfigRecord();

void ShowMainSettings();
void CollectMainSettings();
void CollectRS232Settings();

#endif
