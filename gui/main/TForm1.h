#ifndef TESSARLINK_GUI_MAIN_TFORM1_H
#define TESSARLINK_GUI_MAIN_TFORM1_H

#include "core/bt/BdAddr.h"
#include "core/config/ConfigBlock.h"
#include "core/config/TParameterView.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDispatch.h"
#include "gui/config/TConfigSync.h"
#include "gui/environment/TEnvironmentHost.h"
#include "gui/main/ProgramSettings.h"
#include "gui/services/TMasterModeWindow.h"
#include "gui/startup/TStartupWindow.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QFileSystemWatcher;
class QLabel;
class QTimer;
class TAsyncComm;
class TConfigReceiver;
class TConnectAdapter;
class TEnvironment;
class TFSDP;
class TFTestCon;
class TPairedDevices;
class TPinRequests;
class TPlugServices;
class TReadC99;
struct TAdapterConfig;

namespace Ui {
class TForm1;
}

// A frame from the reader thread on its way into the GUI thread. The event owns the
// block: a frame that is never delivered is freed with its event.
class TFrameEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x35);
    explicit TFrameEvent(FrameBlock block) : QEvent(kType), block_(std::move(block)) {}
    FrameBlock TakeBlock() { return std::move(block_); }

private:
    FrameBlock block_;
};

// The main window: owns the link to the adapter, hosts the pages, takes the frames. Other code
// reaches its controls only through the methods below, which speak in records and values.
class TForm1 : public QMainWindow,
               public TStartupWindow,
               public TMainSettingsView,
               public TMasterModeWindow,
               public TEnvironmentHost {
    Q_OBJECT

public:
    // The session is sync's, the adapter's this window talks to; both outlive the window, which
    // attaches itself to sync.
    explicit TForm1(TConfigSync& sync, QWidget* parent = nullptr);
    ~TForm1() override;

    // 0 = no adapter, 1 = configuration session open.
    TAdapterSession& Session() { return session_; }
    // The adapter's configuration between the adapter and the windows.
    TConfigSync& ConfigSync() const { return sync_; }
    // What the window owns for the program: the service installation, the environment page,
    // the PIN dialogs that are open, and the placements of the other windows.
    TPlugServices& PlugServices() { return *plugServices_; }
    TEnvironment& Environment() { return *environment_; }
    TPinRequests& PinRequests() { return *pinRequests_; }
    TPlacedWindows& PlacedWindows() { return placedWindows_; }
    // The program's discovery dialog and connection test, which the window opens and ends;
    // nullptr while there are none. Each outlives the window or is taken away first.
    void SetDialogs(TFSDP* discovery, TFTestCon* connectionTest);
    std::uint8_t LinkState() const { return linkState_; }
    void SetLinkState(std::uint8_t state) { linkState_ = state; }

    // The two panels of the status bar: 0 general, 1 the port.
    void SetStatusText(int panel, const QString& text) override;
    QString StatusText(int panel) const;
    void RepaintStatusBar() override;

    QTimer* GPTimer() const { return gpTimer_; }
    // The adapter went away after it had been found; the program waits for it to come back.
    bool LinkLost() const { return linkLost_; }
    // How often the adapter went away since the start. A port that never vanished can be back
    // within milliseconds, so this is what tells that it went away at all.
    int LinkLosses() const { return linkLosses_; }
    // How often the program has looked for a lost adapter's port since it went away.
    int ReturnChecks() const { return returnChecks_; }
    // The start-up routine has opened the session and sent the opening requests.
    bool StartupDone() const { return startupDone_; }

    // The command line the start-up routine looks at (tests set their own).
    QStringList CommandLine() const override { return commandLine_; }
    void SetCommandLine(const QStringList& arguments) { commandLine_ = arguments; }

    // Captions, hints and title from the string table.
    void SetMainWindowTexts();
    // The adapter's own name as it reports it.
    void ShowLocalName(const QString& name);
    // The maker's service page on the info page; hidden when the build names none.
    void ShowServiceLink();

    bool ReaderRunning() const;

    // Who the adapter is, as it said (type, identity text, version, address, module version).
    TAdapterConfig AdapterIdentity() const;

    // The configuration block's view of the settings page (older adapters). Showing them
    // disables BApply and BReadBack: the page shows what the adapter holds.
    void ShowMainSettings(const TMainSettings& settings) override;
    TMainSettings MainSettings() const override;
    // ENameOfSlave shows the master-mode target's address.
    void ShowMasterModeTarget(const BD_ADDR& address);

    // The general group of the numbered parameters (newer adapters).
    std::optional<TParameterValue> ParameterValue(std::uint16_t id) const override;
    void ShowParameter(const TParameterReply& reply) override;
    void MarkParameterUnsupported(std::uint16_t id) override;

    // The program settings: read when the search starts, written once when the user ends the
    // program (exit button or the window's close box).
    void LoadProgramSettings();
    TProgramSettings ProgramSettings() const;

    // A configuration control changed: there is something to apply or to read back.
    void ParaChanged() override;

    // Opens the connection test on a remote service (device address, L2CAP PSM, RFCOMM
    // server channel), with authentication when CBEnforceAuthentication is checked. The
    // service installation offers it before taking a service as master-mode target.
    void TestConnection(const BD_ADDR& address, std::uint16_t psm, std::uint8_t scn) override;

    // The master-mode controls as the service installation sees them.
    bool MasterModeEnabled() const override;
    void EnableMasterMode() override;
    QString TargetNameText() const override;
    void ShowTargetName(const QString& text) override;
    void ShowSettingsPage() override;
    bool IsVisible() const override { return isVisible(); }

    // The pages that subsystems build at run time.
    void AddPage(QWidget* page, const QString& caption, int index, const QString& helpText) override;
    bool IsCurrentPage(const QWidget* page) const override;
    bool AutoQueryServices() const override;
    // The adapter is being searched (at the start or after a loss): the port is the search's.
    bool AdapterSearchRunning() const override;

private:
    class TReceiver;

    // The start-up routine's view of the window.
    void PrepareStartup() override;
    QWidget* DialogParent() override { return this; }
    void AdapterPort(const QString& name, bool direct) override;
    TAsyncComm& CreatePortObject() override;
    void SessionOpened() override;
    void OpeningSequenceSent() override;
    void AdapterSearchChanged() override;

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

    void BApplyClick();
    void BReadBackClick();
    void BDefaultSettingsClick();
    void BBackupClick();
    void BRestoreClick();
    void CBEnforceAuthenticationClick();
    void CBDummDoedelModeClick();
    void BRS232SettingsClick();
    void BATSettingsClick();
    void BExitClick();
    void PageControl1Change(int index);
    void LabelServiceURLClick();
    void FormResize();
    void ShowVersionInfo();
    void StartReader();
    void SaveProgramSettingsOnce();
    void ShutdownLink();
    // The port went away: the link ends, the windows stay, the program waits for the port.
    void OnLinkLost();
    // Reader joined, port closed; the port object stays for the return.
    void StopReaderAndPort();
    // Called by the timer and the watcher while the adapter is lost: starts the search of its
    // port when the port is there again.
    void CheckAdapterReturn();
    // That search is over.
    void AdapterReturnChecked(bool found);
    void WatchPortFolder();
    // The modal and modeless dialogs that wait for the adapter end now.
    void EndWaitingDialogs();
    // The user has changed settings that are not applied yet (the apply button is enabled).
    bool SettingsEdited() const;
    // The master-mode target goes back to the zero address, PSM 0 and channel 0.
    void ResetMasterModeTarget();
    // The window's minimum: at least 520 x 400, more when the fonts need it.
    void UpdateMinimumSize();
    void FitHelpLabel();

    std::unique_ptr<Ui::TForm1> ui_;
    TConfigSync& sync_;
    TAdapterSession& session_;
    QLabel* statusPanels_[2] = {};
    QTimer* gpTimer_ = nullptr;
    std::uint8_t linkState_ = 0;
    bool settingsSaved_ = false;
    bool startupDone_ = false;
    bool linkLost_ = false;
    int linkLosses_ = 0;
    // The lost adapter's port is being searched.
    bool reconnecting_ = false;
    int returnChecks_ = 0;
    QString adapterPort_;
    bool adapterPortDirect_ = false;
    QTimer* returnTimer_ = nullptr;
    QFileSystemWatcher* portWatcher_ = nullptr;
    // A port that is there but holds no adapter is searched again only after a pause.
    std::chrono::steady_clock::time_point nextReturnAttempt_{};
    // When the adapter was last found again, and the pause before looking after a loss soon
    // after that (a line that breaks again and again is not reopened in a tight cycle).
    std::chrono::steady_clock::time_point lastReturn_{};
    std::chrono::steady_clock::duration returnPause_{};
    QStringList commandLine_;
    std::string identityText_;
    std::optional<BD_ADDR> localAddress_;
    std::string moduleVersion_;
    std::unique_ptr<TPlugServices> plugServices_;
    std::unique_ptr<TEnvironment> environment_;
    std::unique_ptr<TPairedDevices> pairedDevices_;
    std::unique_ptr<TPinRequests> pinRequests_;
    TPlacedWindows placedWindows_;
    TFSDP* discovery_ = nullptr;
    TFTestCon* connectionTest_ = nullptr;
    QHash<const QWidget*, QString> pageHelp_;
    std::unique_ptr<TReceiver> receiver_;
    std::unique_ptr<TConfigReceiver> configReceiver_;
    std::unique_ptr<TAsyncComm> comm_;
    std::unique_ptr<TReadC99> reader_;
    // After comm_: it ends its search before the port object goes.
    std::unique_ptr<TConnectAdapter> connectAdapter_;
};

#endif
