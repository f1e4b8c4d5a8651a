#ifndef TESSARLINK_CORE_CONFIG_CONFIGBLOCK_H
#define TESSARLINK_CORE_CONFIG_CONFIGBLOCK_H

#include "core/bt/BdAddr.h"
#include "core/config/ConfigBlockLayout.h"
#include "core/config/ConfigExchange.h"
#include "core/config/ParameterTable.h"
#include "core/wire/TlFrames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The two configuration blocks of the older adapters (adapter type 1): the configuration block
// (received as type 1500, written as type 501, kConfigBlockSize bytes) and the extended block
// (received as type 1504, written as type 508, kConfigBlockExtSize bytes). One record mirrors
// both; the windows are filled from it and collected into it by the window code, with the pure
// steps below. Bytes whose meaning the tool does not know are kept as received and written back
// unchanged. Integers of 2 or 4 bytes are big-endian. Where each field lies: ConfigBlockLayout.h.

// From this extended format number on, the serial-format byte has the new layout and the
// RS232 dialog's connected-to and remote-settings controls come from the extended block.
constexpr std::uint32_t kNewSerialFormatNumber = 3;
// The record's local name field; at most kLocalNameReceiveMax bytes of a received name are kept.
constexpr std::size_t kLocalNameFieldSize = 249;
constexpr std::size_t kLocalNameReceiveMax = 248;
// The block's local name area, zero-filled behind the name when written.
constexpr std::size_t kBlockLocalNameSize = ConfigBlockField::kLocalName.size;
// Pause after each block written.
constexpr unsigned kConfigBlockWritePauseMs = 50;

// Hardware flow control as the record and the extended block hold it; the configuration block
// carries it as 1.
constexpr std::uint8_t kFlowControlHardware = 12;

// The configuration record. Fields with two offsets are one field of both blocks: whichever
// block arrives last sets them.
struct TConfigRecord {
    // Extended block 0-3.
    std::uint32_t extFormatNumber = 0;

    // Configuration block.
    BD_ADDR masterAddress{};                                           // 0-5, in the adapter's byte order
    std::uint8_t masterMode = 0;                                       // 6 (0/1)
    std::uint16_t masterPsm = 0;                                       // 7-8
    std::uint8_t masterServerChannel = 0;                              // 9
    std::array<std::uint8_t, ConfigBlockField::kKept10.size> kept10{}; // 10-12, kept
    std::array<std::uint8_t, kPinFieldSize> pin{};     // 13-29 and extended 55-71: UTF-8, zero-terminated
    std::uint8_t enforceAuthentication = 0;            // 30 (0/1)
    std::uint8_t enforceEncryption = 0;                // 31 (0/1)
    std::uint8_t baudRate = 0;                         // 32 and extended 76: rate code
    std::uint8_t serialFormat = 0;                     // 33 (old layout) and extended 77 (new layout)
    std::uint8_t flowControl = 0;                      // 34 (sent as 1/0) and extended 78 (12/0)
    std::array<char, kLocalNameFieldSize> localName{}; // 35-290 (zero behind the name): UTF-8

    // Extended block. The kept ranges join fields of unknown meaning.
    std::array<std::uint8_t, ConfigBlockExtField::kKept4.size> extKept4{};   // 4-53, kept
    std::uint8_t pinLength = 0;                                              // 54: PIN length in bytes
    std::array<std::uint8_t, ConfigBlockExtField::kKept72.size> extKept72{}; // 72-75, kept
    std::array<std::uint8_t, ConfigBlockExtField::kKept79.size> extKept79{}; // 79-82, kept
    std::uint8_t connectedTo = 0; // 83: 0 auto detect, 1 modem, 2 PC
    std::uint8_t extKept84 = 0;   // 84, kept
    std::uint8_t ignoreRpn = 0;   // 85 (0/1)
    std::uint8_t sendRpn = 0;     // 86 (0/1)
    // 87-93: copy of 76-82; 88 holds the new layout.
    std::array<std::uint8_t, ConfigBlockExtField::kSerialCopy.size> serialCopy{};
    std::array<std::uint8_t, ConfigBlockExtField::kKept94.size> extKept94{}; // 94-96, kept

    // Take a received block (type 1500 / 1504 payload). A payload shorter than the layout fills
    // what it holds and sets every field beyond it to zero; bytes beyond the layout are
    // ignored. Returns true when the payload held the whole layout. The local name is taken up
    // to its zero, at most kLocalNameReceiveMax bytes, never ending inside a character.
    bool StoreConfigBlock(const std::uint8_t* payload, std::size_t length);
    bool StoreConfigBlockExt(const std::uint8_t* payload, std::size_t length);

    // The blocks to write (type 501 / 508 payloads), built from the record as it stands.
    std::array<std::uint8_t, kConfigBlockSize> ConfigBlockBytes() const;
    std::array<std::uint8_t, kConfigBlockExtSize> ConfigBlockExtBytes() const;

    // The local name up to its zero (UTF-8).
    std::string LocalNameUtf8() const;
    // The PIN's first 16 bytes up to a zero (UTF-8). A secret: never trace it.
    std::string PinUtf8() const;
    // The copy at 87-93 := the record's bytes 76-82 (baud rate, serial format, flow control,
    // 79-82).
    void CopySerialSettings();
};

// --- Serial-format byte ---------------------------------------------------------------------

bool UsesNewSerialFormat(std::uint32_t extFormatNumber);
// Old layout: (parity code AND 0x0F) | data-bits item × 16; the parity code is that of
// ParityValueFromItem, so "Odd" and "Even" both come out as 0x08. A data-bits item other than
// "7" or "8" counts as "8".
std::uint8_t SerialFormatOldLayout(int parityItem, int dataBitsItem);
// New layout: parity code (0, 0x08, 0x18) | 2 for "7" data bits, 3 for "8".
std::uint8_t SerialFormatNewLayout(int parityItem, int dataBitsItem);

// --- RS232 dialog ---------------------------------------------------------------------------

// What ShowRS232Settings selects in the RS232 dialog (never for adapter type 2, see
// FillsWindowsFromConfigBlock). Items as in ParameterTable.h; kNoItem selects none.
struct TRS232Selection {
    int baudRateItem = kNoItem; // CBBaudRate: 0xE0 is "1200" only from extended format 3 on, else "2400"
    int parityItem = 0;         // CBParity
    int dataBitsItem = kNoItem; // CBDataBits
    // CBFlowControl: "Hardware" for a nonzero flow byte, else "None"; none below version
    // 1.60.3, where the control is left as it is.
    std::optional<int> flowControlItem;
    // From extended format 3 on; none otherwise (the controls are left as they are).
    std::optional<int> connectedToItem; // RGConnectedTo: byte 83 (kNoItem above 2)
    std::optional<bool> ignoreRpn;      // CBIgnoreRPN: byte 85 nonzero
    std::optional<bool> sendRpn;        // CBSendRPN: byte 86 nonzero
};
TRS232Selection RS232SelectionFromRecord(const TConfigRecord& record, std::uint32_t adapterVersion);

// What CollectRS232Settings reads from the RS232 dialog.
struct TRS232Items {
    int baudRateItem = kNoItem;    // CBBaudRate
    int dataBitsItem = kNoItem;    // CBDataBits
    int parityItem = kNoItem;      // CBParity
    int flowControlItem = kNoItem; // CBFlowControl
    int connectedToItem = kNoItem; // RGConnectedTo
    bool ignoreRpn = false;        // CBIgnoreRPN
    bool sendRpn = false;          // CBSendRPN
};

// CollectRS232Settings: rate code (no item keeps the record's code: a code that no item stands
// for is never written), serial format in the old layout, flow byte 12 for "Hardware" else 0,
// connected-to mode (no item is 0), the two remote-settings bytes; then CopySerialSettings.
void CollectRS232Settings(TConfigRecord& record, const TRS232Items& items);
// TakeRS232Dialog (the RS232 dialog ended with OK): CollectRS232Settings, and from extended
// format 3 on the new layout into the serial-format field and into byte 88.
void TakeRS232Dialog(TConfigRecord& record, const TRS232Items& items);

// --- Main window ----------------------------------------------------------------------------

// The main window's values of the record, both ways. Texts are in the local character set.
struct TMainSettings {
    std::string localName;              // ELocalName
    bool masterMode = false;            // CBEnableMasterMode
    TMasterModeDetails target;          // TMasterModeDetails; ENameOfSlave shows its address or name
    bool enforceAuthentication = false; // CBEnforceAuthentication
    bool enforceEncryption = false;     // CBEnforceEncryption
    std::string pin;                    // EPIN (a secret: never trace it)
};
// ShowMainSettings' values: the name converted into 250 bytes, the PIN's first 16 bytes
// converted (so at most 16 characters). The window code also disables BApply and BReadBack.
TMainSettings MainSettingsFromRecord(const TConfigRecord& record);
// CollectMainSettings: the name as LocalNameForAdapter makes it (at most 247 bytes and the
// zero), the PIN as PinForAdapter makes it (at most 16 bytes, zero-filled field) with its length
// into byte 54. Always succeeds.
void CollectMainSettings(TConfigRecord& record, const TMainSettings& settings);

// --- Writing ----------------------------------------------------------------------------------

// What WriteConfigBlocks sends, in this order: Change_Local_Name with localNameUtf8
// (HciChangeLocalName), then the extended block if present (type 508, pause
// kConfigBlockWritePauseMs), then the configuration block (type 501, same pause).
struct TConfigWrite {
    std::string localNameUtf8;
    std::optional<std::array<std::uint8_t, kConfigBlockExtSize>> extBlock;
    std::array<std::uint8_t, kConfigBlockSize> block{};
};

// WriteConfigBlocks without the sending: collects both windows' values into the record, then
// builds the extended block with the new-layout serial format (in byte 77 and its copy at 88)
// from extended format 3 on, and the configuration block with the old layout in byte 33.
// Afterwards the record's serial-format field holds the layout that RS232SelectionFromRecord
// reads for the record's extended format number.
TConfigWrite PrepareConfigWrite(TConfigRecord& record, const TRS232Items& rs232, const TMainSettings& main);

// Sends a prepared write in its order; pause(kConfigBlockWritePauseMs) runs after each block and
// keeps the front end handling received frames.
void SendConfigWrite(TFrameWriter& frames, const TConfigWrite& write,
                     const std::function<void(unsigned)>& pause);

// The same as steps of an exchange's job. The write's bytes (the PIN among them) are wiped when
// the job is done with them, whether it ran to its end or not.
void QueueConfigWrite(TConfigExchange& exchange, TFrameWriter& frames, TConfigWrite write);

#endif
