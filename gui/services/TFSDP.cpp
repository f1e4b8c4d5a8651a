/*
 * Runs one SDP service query at a time through TSdpClient and shows its progress. StartQuery
 * resets the controls and starts the client. Adapter frames reach the client only while busy_ is
 * set, and the client's callbacks (SdpConnected, SdpFailed and the others) set the status text and
 * the button. The single-shot timer_ has two jobs: while a query runs it fires at the client's
 * next deadline for Tick, and once AutoClose has set closing_ it closes the dialog instead.
 * Closing passes through done and then FormClose, which stops both timers, aborts the client and
 * reports QueryEnded once per query.
 */
#include "gui/services/TFSDP.h"

#include "ui_TFSDP.h"

#include "core/wire/ErrorTexts.h"
#include "gui/base/LocalText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

constexpr int kAutoCloseMs = 5;
constexpr int kSpinnerDots = 12;
constexpr int kSpinnerStepMs = 80;

} // namespace

// The default clock reads TSdpClient::Clock, so each deadline from the client and each remaining
// time here are measured on the same clock.
TFSDP::TFSDP(TAdapterSession& session, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFSDP>()), session_(session), client_(session.Frames(), this),
      clock_([] { return TSdpClient::Clock::now(); }) {
    ui_->setupUi(this);
    setWindowTitle(Str(8100));
    okIcon_ = style()->standardIcon(QStyle::SP_DialogOkButton);
    cancelIcon_ = style()->standardIcon(QStyle::SP_DialogCancelButton);
    ui_->BClose->setText(Str(1501));
    ui_->BClose->setIcon(cancelIcon_);

    // ArmTimeout re-arms this one timer for every new deadline, and the precise type keeps the
    // firing close to the millisecond count computed there.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TFSDP::OnTimer);
    animationTimer_.setInterval(kSpinnerStepMs);
    // Each step moves the bright dot on by one; the modulo wraps dot 11 back to 0.
    connect(&animationTimer_, &QTimer::timeout, this, [this] {
        animationFrame_ = (animationFrame_ + 1) % kSpinnerDots;
        ui_->Animate1->update();
    });
    // Animate1 does not paint itself: eventFilter hands its paint events to PaintAnimation.
    ui_->Animate1->installEventFilter(this);
    connect(ui_->BClose, &QPushButton::clicked, this, &TFSDP::BCloseClick);

    // The dialog stays registered for its whole life, and OnAdapterEvent drops frames while no
    // query runs.
    session_.AddReceiver(*this);
}

TFSDP::~TFSDP() {
    session_.RemoveReceiver(*this);
}

void TFSDP::SetClient(TServiceQueryClient* client) {
    queryClient_ = client;
}

void TFSDP::StartQuery(TDeviceInfo& device, bool interactive) {
    busy_ = true;
    interactive_ = interactive;
    // Clearing closing_ cancels a pending automatic close from the last query, because ArmTimeout
    // below then re-arms the same timer for this query's deadline.
    closing_ = false;

    ui_->LStatus->setText(Str(8018));
    const QString address = QString::fromLatin1(BdAddrToText(device.address).c_str());
    ui_->StatusBar1->showMessage(device.name.empty() ? address
                                                     : FromLocal(device.name) + " (" + address + ")");
    // A failure of the last query left an OK button behind.
    okKind_ = false;
    ui_->BClose->setText(Str(1501));
    ui_->BClose->setIcon(cancelIcon_);
    ui_->BClose->setDefault(false);
    // Close stays disabled until SdpConnected enables it or a failure shows OK.
    ui_->BClose->setEnabled(false);

    // The client starts before ArmTimeout, because the deadline comes from the client.
    client_.Start(device, clock_());
    ArmTimeout();
    StartAnimation();
    show();
}

void TFSDP::OnAdapterEvent(const std::uint8_t* frame, std::size_t size) {
    if (!busy_)
        return;
    // Any frame can move the client's deadline, so the timer is re-armed after each one.
    client_.OnAdapterEvent(frame, size, clock_());
    ArmTimeout();
}

void TFSDP::BCloseClick() {
    client_.Abort();
    // After a failure OK accepts, otherwise the button rejects; both go through done, so FormClose
    // runs.
    done(okKind_ ? QDialog::Accepted : QDialog::Rejected);
}

void TFSDP::FormClose() {
    timer_.stop();
    closing_ = false;
    StopAnimation();
    client_.StopTimeout();
    client_.Abort();
    // Only the first close after a start reports QueryEnded; a later call finds busy_ already
    // false.
    const bool ended = busy_;
    busy_ = false;
    if (ended) {
        if (queryClient_)
            queryClient_->QueryEnded();
    }
}

// The button, the timer and QDialog's reject all end up here, so FormClose runs before the dialog
// hides.
void TFSDP::done(int result) {
    FormClose();
    QDialog::done(result);
}

// --- What the client reports -----------------------------------------------------------------

void TFSDP::SdpConnected() {
    ui_->BClose->setEnabled(true);
    ui_->LStatus->setText(Str(8004));
}

void TFSDP::SdpHandlesReceived(std::size_t) {
    ui_->LStatus->setText(Str(8000));
}

void TFSDP::SdpServicesRead(TServiceList& services) {
    if (queryClient_)
        queryClient_->ServicesFound(client_.RemoteAddress(), services);
}

// Interactive queries tell the user in a message box; other queries close by themselves.
void TFSDP::SdpNoServices() {
    if (interactive_)
        MessageBox(Str(8001), Str(8002), MbButtons::Ok, MbIcon::Information);
    else
        AutoClose();
}

// Only ConnectFailed and Disconnected beep, and only for interactive queries. A non-interactive
// query shows OK as well but closes kAutoCloseMs later.
void TFSDP::SdpFailed(TSdpFailure failure, std::uint16_t reason) {
    bool beep = false;
    switch (failure) {
    case TSdpFailure::ConnectFailed:
        ui_->LStatus->setText(QString::fromStdString(HciErrorText(reason)));
        StopAnimation();
        beep = true;
        break;
    case TSdpFailure::ConnectTimeout:
    case TSdpFailure::ResponseTimeout:
        StopAnimation();
        ui_->LStatus->setText(Str(8003));
        break;
    case TSdpFailure::ErrorResponse:
        ui_->LStatus->setText(QStringLiteral("ErrorResponse"));
        break;
    case TSdpFailure::Disconnected:
        StopAnimation();
        ui_->LStatus->setText(Str(8017));
        beep = true;
        break;
    }
    ShowOkButton();
    if (!interactive_)
        AutoClose();
    else if (beep)
        Beep();
}

void TFSDP::SdpChannelClosed() {
    StopAnimation();
    AutoClose();
}

// --- Timer ------------------------------------------------------------------------------------

void TFSDP::ArmTimeout() {
    // Once closing_ is set the timer belongs to the automatic close and must not be replaced by a
    // deadline.
    if (closing_ || !busy_)
        return;
    const std::optional<TSdpClient::TimePoint> deadline = client_.Deadline();
    if (!deadline) {
        timer_.stop();
        return;
    }
    // ceil keeps the timer from firing before the deadline: 1.2 ms left gives 2 ms. A deadline
    // already 3 ms past gives -3, which is clamped to 0 so the timer fires at once.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock_());
    timer_.start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0)));
}

void TFSDP::OnTimer() {
    // The automatic close takes priority over the client's time-outs.
    if (closing_) {
        done(QDialog::Rejected);
        return;
    }
    client_.Tick(clock_());
    // A timer that fired a little early waits for the rest.
    ArmTimeout();
}

void TFSDP::AutoClose() {
    // The dialog closes from the event loop after the current callback has returned, not inside
    // it.
    closing_ = true;
    timer_.start(kAutoCloseMs);
}

// --- Controls ---------------------------------------------------------------------------------

void TFSDP::ShowOkButton() {
    // okKind_ makes BCloseClick accept instead of reject.
    okKind_ = true;
    ui_->BClose->setText(QStringLiteral("OK"));
    ui_->BClose->setIcon(okIcon_);
    // Return and Enter press OK; Abbrechen before it stays on Escape alone.
    ui_->BClose->setDefault(true);
    ui_->BClose->setEnabled(true);
}

void TFSDP::Beep() {
    // The count is kept for BeepCount.
    ++beeps_;
    QApplication::beep();
}

void TFSDP::StartAnimation() {
    animationFrame_ = 0;
    animationTimer_.start();
    ui_->Animate1->update();
}

void TFSDP::StopAnimation() {
    // The frame stays as it is, but the repaint dims every dot because AnimationRunning is now
    // false.
    animationTimer_.stop();
    ui_->Animate1->update();
}

bool TFSDP::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Animate1 && event->type() == QEvent::Paint) {
        PaintAnimation();
        // Returning true keeps the widget from painting over the ring.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// A ring of dots with a bright one running round while the query runs; all dim when it stands.
void TFSDP::PaintAnimation() {
    QWidget& area = *ui_->Animate1;
    QPainter painter(&area);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(area.rect()).center();
    // On a 50 px square the ring's radius is 18 px and each dot's radius is about 4 px.
    const double radius = std::min(area.width(), area.height()) * 0.36;
    const double dot = radius * 0.22;
    const QColor colour = palette().color(QPalette::WindowText);
    const bool running = AnimationRunning();
    for (int i = 0; i < kSpinnerDots; ++i) {
        // The dots behind the bright one fade out.
        const int behind = (animationFrame_ - i + kSpinnerDots) % kSpinnerDots;
        QColor c = colour;
        c.setAlphaF(running ? std::max(0.15, 1.0 - behind * 0.12) : 0.25);
        // Dot 0 sits at the top, and because y grows downwards the dots run clockwise.
        const double angle = 2 * std::numbers::pi * i / kSpinnerDots - std::numbers::pi / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(
            QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle)), dot, dot);
    }
}
