/*
 * Handles what the adapter sends during configuration. An identity text that parses and names
 * adapter type 2 starts a full parameter read. The first identity text of a run, whether it parses
 * or not, runs the old-firmware check once. The config-block and parameter messages go straight to
 * the global functions of the same names.
 */
#include "config/TConfigReceiver.h"

#include "config/ConfigBlockSync.h"
#include "config/ParameterSync.h"
#include "gui/MessageBox.h"
#include "gui/Strings.h"
#include "protocol/Identity.h"

namespace {

bool firstVersionCheck = true;

} // namespace

void TConfigReceiver::OnIdentity(const std::string& text) {
    // A text the parse gives up on may still change the type; it never starts a read.
    if (TlParseIdentity(text) && AdapterType() == 2)
        ReadAllParameters();
    // Clearing the flag before the check keeps a repeated identity from showing the notice again;
    // ResetFirstVersionCheck re-arms it.
    if (firstVersionCheck) {
        firstVersionCheck = false;
        CheckOldFirmware();
    }
}

void TConfigReceiver::OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    ::OnConfigBlock(payload, length);
}

void TConfigReceiver::OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    ::OnConfigBlockExt(payload, length);
}

void TConfigReceiver::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    ::OnParameterSetConfirm(payload, length);
}

void TConfigReceiver::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    ::OnParameterAnswer(payload, length);
}

void CheckOldFirmware() {
    // Only adapter type 1 is compared with kCurrentFirmwareVersion, so other types never see the
    // notice.
    if (AdapterType() == 1 && AdapterVersion() < kCurrentFirmwareVersion)
        MessageBox(Str(1352), Str(1353), MbButtons::Ok, MbIcon::Information);
}

void ResetFirstVersionCheck() {
    firstVersionCheck = true;
}
