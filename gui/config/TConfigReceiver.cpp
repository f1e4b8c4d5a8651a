/*
 * Routes the adapter's identity, configuration blocks and parameter answers to the configuration's
 * sync object. While a capture exists it sees each block or answer first and decides whether the
 * windows get it too. Set confirmations go only to the capture in that case. EditedWindowsKept
 * keeps incoming values from overwriting the windows.
 */
#include "gui/config/TConfigReceiver.h"

#include "core/wire/Identity.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"

void TConfigReceiver::OnIdentity(const std::string& text) {
    // A text the parse gives up on may still change the type; it never starts a read.
    if (session_.Identity().Parse(text) && session_.AdapterType() == 2)
        sync_.ReadAllParameters();
    // The firmware check depends only on this flag, not on whether the parse succeeded.
    if (sync_.TakeFirstVersionCheck())
        CheckOldFirmware(session_.Identity());
}

void TConfigReceiver::OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    if (TConfigCapture* capture = sync_.Capture()) {
        capture->OnConfigBlock(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    if (sync_.EditedWindowsKept())
        return;
    sync_.OnConfigBlock(payload, length);
}

void TConfigReceiver::OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    if (TConfigCapture* capture = sync_.Capture()) {
        capture->OnConfigBlockExt(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    if (sync_.EditedWindowsKept())
        return;
    sync_.OnConfigBlockExt(payload, length);
}

void TConfigReceiver::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    // Counted off before any routing, so the exchange's pending count drops even when nobody shows
    // the answer.
    sync_.ParameterAnswerArrived();
    if (TConfigCapture* capture = sync_.Capture()) {
        capture->OnParameterSetConfirm(payload, length);
        // During a capture no re-read is requested for a refused value.
        return;
    }
    sync_.OnParameterSetConfirm(payload, length);
}

void TConfigReceiver::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    sync_.ParameterAnswerArrived();
    if (TConfigCapture* capture = sync_.Capture()) {
        capture->OnParameterAnswer(payload, length);
        if (!capture->ShowsInWindows())
            return;
    }
    // The read that waits for it goes on; the windows keep the user's values.
    if (sync_.EditedWindowsKept())
        return;
    sync_.OnParameterAnswer(payload, length);
}

// Shows an information box with one Ok button when the identity is not current firmware.
void CheckOldFirmware(const TAdapterIdentity& identity) {
    if (!identity.IsCurrentFirmware())
        MessageBox(Str(1352), Str(1353), MbButtons::Ok, MbIcon::Information);
}
