#ifndef TESSARLINK_GUI_CONFIG_TCONFIGSYNC_H
#define TESSARLINK_GUI_CONFIG_TCONFIGSYNC_H

#include "core/config/ConfigBlock.h"
#include "core/config/ConfigExchange.h"
#include "core/config/ParameterTable.h"
#include "core/config/ParameterWalk.h"
#include "core/config/TParameterView.h"
#include "core/session/TAdapterSession.h"

#include <QPointer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

class QTimer;
class TFATSettings;
class TFRS232Settings;

// The main window as the configuration sees it: the general group of the numbered parameters,
// and the settings page as the configuration block holds it.
class TMainSettingsView : public TParameterView {
public:
    virtual void ShowMainSettings(const TMainSettings& settings) = 0;
    virtual TMainSettings MainSettings() const = 0;

protected:
    ~TMainSettingsView() = default;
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

// The adapter's configuration between the adapter and the windows that show it, for one
// session: the numbered parameters of the newer adapters (read and write orders of the parameter
// table) and the configuration blocks of the older (codec in ConfigBlock.h). The windows that
// show parameters attach themselves and detach when they go; answers are handed to them in the
// order main window, RS232 dialog, AT dialog. The program object owns one; it outlives every
// window. GUI thread only.
//
// Every read or write of the configuration, parameters or blocks alike, backup and restore, is a
// job of the one exchange (ConfigExchange), which the event loop's timer drives: nothing waits
// inside a call. While a job runs, TransferRunning() is true and no other starts; whoever
// would start one looks at it first.
class TConfigSync {
public:
    explicit TConfigSync(TAdapterSession& session);
    ~TConfigSync();
    TConfigSync(const TConfigSync&) = delete;
    TConfigSync& operator=(const TConfigSync&) = delete;

    TAdapterSession& Session() const { return session_; }

    // The windows that show the configuration. Attaching replaces the window of that kind;
    // detaching forgets it only when it is the one attached.
    void AttachMainWindow(TMainSettingsView& view);
    void DetachMainWindow(const TMainSettingsView& view);
    void AttachRS232Dialog(TFRS232Settings& dialog);
    void DetachRS232Dialog(const TFRS232Settings& dialog);
    void AttachATDialog(TFATSettings& dialog);
    void DetachATDialog(const TFATSettings& dialog);
    // The dialogs attached, or nullptr while there is none.
    TFRS232Settings* RS232Dialog() const { return rs232Dialog_; }
    TFATSettings* ATDialog() const { return atDialog_; }

    // --- The exchange ---

    // The exchange; its timer and its checks after each answer run in the event loop.
    TConfigExchange& Exchange();
    // Begins a job whose requests go to the session (TConfigExchange::Begin); false while one runs.
    bool BeginJob();
    // Starts the job queued since BeginJob; done runs when it is over.
    void StartJob(TConfigExchange::Completion done = {});
    // The program ends: a running job's remaining steps go out now, without waits (see
    // TConfigExchange::FinishWithoutWaiting). Also when the event loop ends.
    void FinishJobNow();
    // The windows go: a running job ends where it is, without its completion.
    void DropJob();
    // An answer or block the exchange may be waiting for has been handled: it looks once the
    // event is over.
    void CheckExchange();
    bool TransferRunning() const;
    // Requests whose answer has not arrived yet.
    int PendingAnswers() const;
    // The adapter has gone: a running read or write of the configuration ends now, without
    // waiting for answers that cannot come. Cleared by the next transfer.
    void AbortTransfer();

    // --- The numbered parameters ---

    // The whole configuration, or its serial group, from the adapter into the windows and back,
    // each in the order the parameter table gives. Each starts a job and returns; done(completed)
    // runs when it is over, at once with false when another job runs (nothing is sent then).
    void ReadAllParameters(TConfigExchange::Completion done = {});
    void ReadSerialParameters(TConfigExchange::Completion done = {});
    void WriteAllParameters(TConfigExchange::Completion done = {});
    void WriteSerialParameters(TConfigExchange::Completion done = {});

    // An answer (get or set) arrived: counted off, whoever it goes to.
    void ParameterAnswerArrived();
    // Asks for one value again, outside the job's own steps; its answer is waited for all the same.
    void RequestParameterAgain(std::uint16_t id);
    // A get answer (2103) and a set confirmation (2102) as received, after ParameterAnswerArrived.
    // The session's master-mode target takes REMOTE_BD_ADDR and REMOTE_SCN; everything else goes
    // to the windows.
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length);
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length);
    // What a get answered with status false does to the controls of its parameter.
    void MarkParameterUnsupported(std::uint16_t id);

    // --- The configuration blocks (older adapters); the record is the session's ---

    // A block as received (1500, 1504): into the record, then into the windows. The extended
    // block also enables the RS232 dialog's "connected to" choice.
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length);
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length);
    // The record into the windows; nothing for adapter type 2.
    void ShowMainSettings();
    void ShowRS232Settings();
    // The RS232 dialog ended with OK: its values into the record.
    void TakeRS232Dialog();
    // Apply: both blocks out, with their pauses, as a job of the exchange; done runs when it is
    // over, at once with false when another job runs.
    void WriteConfigBlocks(TConfigExchange::Completion done = {});

    // --- Who receives the configuration ---

    // nullptr gives the frames back to the windows.
    void SetCapture(TConfigCapture* capture) { capture_ = capture; }
    TConfigCapture* Capture() const { return capture_; }
    // While set, the configuration the adapter sends (blocks, parameter answers, its local name)
    // leaves the windows alone: an adapter that comes back after it was lost is read as at the
    // start, but edits the user has not applied yet stay as they are. Applying, reading back or
    // restoring clears it.
    void KeepEditedWindows(bool keep) { keepEditedWindows_ = keep; }
    bool EditedWindowsKept() const { return keepEditedWindows_; }
    // True for the first identity of the program run only (the old-firmware check).
    bool TakeFirstVersionCheck() { return std::exchange(firstVersionCheck_, false); }

private:
    QTimer* Timer();
    void Apply(TExchangeTimer next);
    bool StopWaiting() const;
    // Begins a job that needs the windows given (none for a read); when it cannot start now,
    // done(false) runs at once and the job is over before it began.
    bool BeginJob(std::initializer_list<const TParameterView*> windows, TConfigExchange::Completion& done);
    std::optional<TParameterValue> ValueToSend(std::uint16_t id) const;
    std::array<TParameterView*, 3> Views() const;

    TAdapterSession& session_;
    // The exchange's requests go out through it.
    TParameterFrameSender sender_;
    TConfigExchange exchange_;
    QPointer<QTimer> timer_;
    bool checkPosted_ = false;
    // Set when the adapter went away during a job; cleared by the next one.
    bool transferAborted_ = false;

    TMainSettingsView* mainWindow_ = nullptr;
    TFRS232Settings* rs232Dialog_ = nullptr;
    TFATSettings* atDialog_ = nullptr;

    TConfigCapture* capture_ = nullptr;
    bool keepEditedWindows_ = false;
    bool firstVersionCheck_ = true;
};

#endif
