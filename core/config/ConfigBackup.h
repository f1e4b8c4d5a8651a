#ifndef TESSARLINK_CORE_CONFIG_CONFIGBACKUP_H
#define TESSARLINK_CORE_CONFIG_CONFIGBACKUP_H

#include "core/config/TAdapterConfig.h"

#include <string>
#include <vector>

// The backup file of an adapter's configuration: a readable INI-style text with the adapter's
// type and identity, every setting by name and, for type 1, both blocks byte by byte (the kept
// fields included, so that a restore writes the very bytes that were read). It holds the PIN,
// so whoever writes it creates it readable by its owner only.
//
//   [adapter]   type, identity, version, address, module
//   [settings]  one line per key of SettingKeys(type); texts quoted, "unknown" for none
//   [block]     type 1: offset = sixteen hexadecimal bytes, the configuration block
//   [block_ext] type 1: the same for the extended block

std::string FormatBackup(const TAdapterConfig& config);

// Reads a backup. False with a message naming the line for anything damaged: an unknown section
// or key, a missing one, a value the windows would refuse, a block of the wrong size or with a
// gap. Named settings that differ from what the blocks hold are applied to them as a change
// would be, so that an edited file means what it says.
bool ParseBackup(const std::string& text, TAdapterConfig& config, std::string& error);

// A backup is written onto an adapter of the same type only; the message says why not.
bool BackupFitsAdapter(const TAdapterConfig& backup, std::uint8_t adapterType, std::string& error);

// Restoring onto another adapter (cloning): the source adapter's own address belongs to the
// source alone. Where it stands in the configuration, it is replaced: by the destination's own
// address in the type 1 blocks' kept fields (the adapter's own address, if it keeps one there)
// and in the local name (in its text form), by the null address as master-mode target (the
// clone would connect to the adapter it was copied from). Nothing changes when the backup is
// of the destination itself or names no address. Returns one note per replacement.
std::vector<std::string> ApplyCloneRule(TAdapterConfig& config, const BD_ADDR& destination);

#endif
