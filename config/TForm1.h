#ifndef TESSARLINK_CONFIG_TFORM1_H
#define TESSARLINK_CONFIG_TFORM1_H

#include "protocol/TlDispatch.h"
#include "sdp/BdAddr.h"

#include <QEvent>
#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <memory>

class QLabel;
class QTimer;
class TAsyncComm;
class TReadC99;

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

// The main window: owns the link to the adapter, hosts the pages, takes the frames.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1& Controls() { return *ui_; }
    const Ui::TForm1& Controls() const { return *ui_; }

    // 0 = no adapter, 1 = configuration session open.
    std::uint8_t LinkState() const { return linkState_; }
    void SetLinkState(std::uint8_t state) { linkState_ = state; }

    // The two panels of the status bar: 0 general, 1 the port.
    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;
    void RepaintStatusBar();

    QTimer* GPTimer() const { return gpTimer_; }

    // The command line the start-up routine looks at (tests set their own).
    QStringList CommandLine() const { return commandLine_; }
    void SetCommandLine(const QStringList& arguments) { commandLine_ = arguments; }

    // Captions, hints and title from the string table.
    void SetMainWindowTexts();
    // The adapter's own name as it reports it.
    void ShowLocalName(const QString& name);
    void ShowVersionInfo();
    void ShowServiceLink();

    // The program's port object, created without a port by the start-up routine.
    TAsyncComm& CreatePortObject();
    // Creates the frame reader suspended and starts it.
    void StartReader();
    bool ReaderRunning() const;

    // A configuration control changed: there is something to apply or to read back.
    void ParaChanged();
    // The help label and its bevel follow CBDummDoedelMode.
    void CBDummDoedelModeClick();

    // Opens the connection test on a remote service (device address, L2CAP PSM, RFCOMM
    // server channel), with authentication when CBEnforceAuthentication is checked. The
    // service installation offers it before taking a service as master-mode target. The
    // test dialog does not exist yet, so for now this does nothing.
    void TestConnection(const BD_ADDR& address, std::uint16_t psm, std::uint8_t scn);

private:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

    void BApplyClick();
    void BReadBackClick();
    void BDefaultSettingsClick();
    void CBEnforceAuthenticationClick();
    void BRS232SettingsClick();
    void BATSettingsClick();
    void BExitClick();
    void FormClose();
    void PageControl1Change(int index);
    void LabelServiceURLClick();
    void FormResize();
    void ShutdownLink();
    // The master-mode target goes back to the zero address, PSM 0 and channel 0.
    void ResetMasterModeTarget();
    // The window's minimum: at least 520 x 400, more when the fonts need it.
    void UpdateMinimumSize();
    void FitHelpLabel();

    std::unique_ptr<Ui::TForm1> ui_;
    QLabel* statusPanels_[2] = {};
    QTimer* gpTimer_ = nullptr;
    std::uint8_t linkState_ = 0;
    QStringList commandLine_;
    std::unique_ptr<TAsyncComm> comm_;
    std::unique_ptr<TReadC99> reader_;
};

// The program's main window, or nullptr before it exists and after it is gone.
TForm1* Form1();

#endif
