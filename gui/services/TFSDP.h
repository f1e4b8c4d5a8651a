#ifndef TESSARLINK_GUI_SERVICES_TFSDP_H
#define TESSARLINK_GUI_SERVICES_TFSDP_H

#include "core/devices/TServiceQuery.h"
#include "core/sdp/SdpClient.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class TFSDP;
}

// The progress dialog of a service query that the program runs itself, as SDP client over an
// L2CAP channel of the adapter (TSdpClient). It shows what the query does, hands the services
// it found to the device list and tells the environment when the query has ended. A query the
// user asked for keeps a failure on screen with an OK button; any other closes by itself.
//
// Created once and reused for every query. It takes the adapter's connection events as a
// frame receiver, but only while a query runs. GUI thread only.
class TFSDP : public QDialog, public TServiceQuery, public TDispatchHandlers, private TSdpClientEvents {
    Q_OBJECT

public:
    using TClock = std::function<TSdpClient::TimePoint()>;

    explicit TFSDP(TAdapterSession& session, QWidget* parent = nullptr);
    ~TFSDP() override;

    // Shows the dialog (not modal) and starts the query of device.
    void StartQuery(TDeviceInfo& device, bool interactive) override;
    // From the start of a query until the dialog has closed.
    bool IsBusy() const override { return busy_; }
    void SetClient(TServiceQueryClient* client) override;

    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override;

    void BCloseClick();
    // Runs on every way the dialog closes.
    void FormClose();

    const TSdpClient& Client() const { return client_; }
    bool Interactive() const { return interactive_; }
    bool AnimationRunning() const { return animationTimer_.isActive(); }
    // How often the dialog has beeped since it was created.
    int BeepCount() const { return beeps_; }
    // The one timer: the connect time-out, the response time-out, then the automatic close.
    QTimer* Timer() { return &timer_; }
    // The clock the time-outs are measured on; the steady clock unless a test steps its own.
    void SetClock(TClock clock) { clock_ = std::move(clock); }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SdpConnected() override;
    void SdpHandlesReceived(std::size_t count) override;
    void SdpServicesRead(TServiceList& services) override;
    void SdpNoServices() override;
    void SdpFailed(TSdpFailure failure, std::uint16_t reason) override;
    void SdpChannelClosed() override;

    // Arms the timer for the client's next time-out.
    void ArmTimeout();
    void OnTimer();
    void AutoClose();
    void ShowOkButton();
    void Beep();
    void StartAnimation();
    void StopAnimation();
    void PaintAnimation();

    std::unique_ptr<Ui::TFSDP> ui_;
    TAdapterSession& session_;
    TSdpClient client_;
    TServiceQueryClient* queryClient_ = nullptr;
    TClock clock_;
    QTimer timer_;
    bool closing_ = false; // the timer closes the dialog when it fires
    QTimer animationTimer_;
    int animationFrame_ = 0;
    bool busy_ = false;
    bool interactive_ = false;
    bool okKind_ = false; // BClose accepts instead of aborting
    // Made once: every icon the style makes anew leaves its own pixmaps in the pixmap cache.
    QIcon okIcon_;
    QIcon cancelIcon_;
    int beeps_ = 0;
};

#endif
