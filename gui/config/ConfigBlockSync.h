#ifndef TESSARLINK_GUI_CONFIG_CONFIGBLOCKSYNC_H
#define TESSARLINK_GUI_CONFIG_CONFIGBLOCKSYNC_H

#include "core/config/ConfigBlock.h"
#include "core/session/TAdapterSession.h"

#include <cstddef>
#include <cstdint>

// The configuration blocks of the older adapters between the adapter and the windows:
// received blocks fill the main window and the RS232 dialog, applying writes both blocks
// back. The codec itself is ConfigBlock.h; this is what the windows do with it. The record is the
// session's. GUI thread only.

// A block as received (1500, 1504): into the record, then into the windows. The extended block
// also enables the RS232 dialog's "connected to" choice.
void OnConfigBlock(TAdapterSession& session, const std::uint8_t* payload, std::size_t length);
void OnConfigBlockExt(TAdapterSession& session, const std::uint8_t* payload, std::size_t length);

// The record into the windows; nothing for adapter type 2.
void ShowMainSettings(TAdapterSession& session);
void ShowRS232Settings(TAdapterSession& session);
// The windows into the record.
void CollectMainSettings(TAdapterSession& session);
void CollectRS232Settings(TAdapterSession& session);
// The RS232 dialog ended with OK.
void TakeRS232Dialog(TAdapterSession& session);
// Apply: both blocks out, with their pauses, as a job of the configuration exchange; done runs
// when it is over, at once with false when another job runs.
void WriteConfigBlocks(TAdapterSession& session, TConfigExchange::Completion done = {});

#endif
