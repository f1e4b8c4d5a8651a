#ifndef TESSARLINK_GUI_CONFIG_TCONFIGRECEIVER_H
#define TESSARLINK_GUI_CONFIG_TCONFIGRECEIVER_H

#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"

#include <cstddef>
#include <cstdint>

// Where the adapter's configuration enters the windows: the identity (which decides how the
// configuration travels and starts the parameter read), the configuration blocks of the older
// adapters and the parameter answers of the newer. It fills the main window and the RS232 and
// AT dialogs through their record methods. The main window creates and registers it.
class TConfigReceiver final : public TDispatchHandlers {
public:
    explicit TConfigReceiver(TAdapterSession& session) : session_(session) {}

    void OnIdentity(const std::string& text) override;
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override;
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override;

private:
    TAdapterSession& session_;
};

// A backup or a restore of the settings page takes the configuration's frames for itself while
// it runs, so that reading what the adapter holds leaves the windows as the user left them.
class TConfigCapture {
public:
    virtual void OnConfigBlock(const std::uint8_t* payload, std::size_t length) = 0;
    virtual void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) = 0;
    virtual void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) = 0;
    virtual void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) = 0;
    // True: blocks and parameter answers reach the windows as well (set confirms never: the
    // capture's own requests wait for them).
    virtual bool ShowsInWindows() const = 0;

protected:
    ~TConfigCapture() = default;
};
// nullptr gives the frames back to the windows.
void SetConfigCapture(TConfigCapture* capture);

// While set, the configuration the adapter sends (blocks, parameter answers, its local name)
// leaves the windows alone: an adapter that comes back after it was lost is read as at the
// start, but edits the user has not applied yet stay as they are. Applying, reading back or
// restoring clears it.
void KeepEditedWindows(bool keep);
bool EditedWindowsKept();

// Warns about an old firmware of the older adapter kind. Runs for the first identity of a
// program run only.
void CheckOldFirmware(const TAdapterIdentity& identity);
// Lets the next identity run the check again (tests).
void ResetFirstVersionCheck();

#endif
