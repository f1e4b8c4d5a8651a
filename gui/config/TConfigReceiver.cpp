#include "gui/config/TConfigReceiver.h"

#include "core/wire/Identity.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/config/ConfigBlockSync.h"
#include "gui/config/ParameterSync.h"

namespace {

bool firstVersionCheck = true;
TConfigCapture* capture = nullptr;
bool keepEditedWindows = false;

} // namespace

void TConfigReceiver::OnIdentity(const std::string& text) {
    // A text the parse gives up on may still change the type; it never starts a read.
    if (session_.Identity().Parse(text) && session_.AdapterType() == 2)
        ReadAllParameters(session_);
    if (firstVersionCheck) {
        firstVersionCheck = false;
        CheckOldFirmware(session_.Identity());
    }
}

void SetConfigCapture(TConfigCapture* newCapture) {
    capture = newCapture;
}

void KeepEditedWindows(bool keep) {
    keepEditedWindows = keep;
}

bool EditedWindowsKept() {
    return keepEditedWindows;
}

void TConfigReceiver::OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    if (capture) {
        capture->OnConfigBlock(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    if (keepEditedWindows)
        return;
    ::OnConfigBlock(session_, payload, length);
}

void TConfigReceiver::OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    if (capture) {
        capture->OnConfigBlockExt(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    if (keepEditedWindows)
        return;
    ::OnConfigBlockExt(session_, payload, length);
}

void TConfigReceiver::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    ParameterAnswerArrived();
    if (capture) {
        capture->OnParameterSetConfirm(payload, length);
        return;
    }
    ::OnParameterSetConfirm(session_, payload, length);
}

void TConfigReceiver::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    ParameterAnswerArrived();
    if (capture) {
        capture->OnParameterAnswer(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    // The read that waits for it goes on; the windows keep the user's values.
    if (keepEditedWindows)
        return;
    ::OnParameterAnswer(session_.MasterModeTarget(), payload, length);
}

void CheckOldFirmware(const TAdapterIdentity& identity) {
    if (!identity.IsCurrentFirmware())
        MessageBox(Str(1352), Str(1353), MbButtons::Ok, MbIcon::Information);
}

void ResetFirstVersionCheck() {
    firstVersionCheck = true;
}
