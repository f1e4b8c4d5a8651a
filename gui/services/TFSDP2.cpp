/*
 * Shows the progress of a service search that search_ carries out; this dialog only displays its
 * state. StartQuery starts search_ and shows the dialog only for interactive queries whose owner
 * is visible or missing. Responses and records reach search_ only while it runs. When a response
 * completes the search, ServicesCompleted hands the list to the client, sets the status, stops the
 * animation, schedules the close and reports the end. Closing the dialog by hand leaves the search
 * running.
 */
#include "gui/services/TFSDP2.h"

#include "ui_TFSDP2.h"

#include "core/bt/BdAddr.h"
#include "core/devices/DeviceList.h"
#include "gui/base/LocalText.h"
#include "gui/base/Strings.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QShowEvent>
#include <QStyle>

#include <cmath>
#include <numbers>

namespace {

// The search animation: a magnifying glass circling over a folder. It stands still on its
// stop frame while no query runs.
constexpr int kAnimationFrames = 16;
// The frame shown while no search runs.
constexpr int kStopFrame = 15;
constexpr int kAnimationInterval = 80; // ms
constexpr int kAnimationWidth = 80;
constexpr int kAnimationHeight = 50;

// Every frame is drawn anew at the given pixel ratio: a ratio of 2 gives a 160 by 100 pixel pixmap
// that shows as 80 by 50.
QPixmap FolderSearchFrame(int frame, qreal pixelRatio) {
    QPixmap pixmap(QSize(kAnimationWidth, kAnimationHeight) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor folderEdge(0x9A, 0x70, 0x10);
    p.setPen(QPen(folderEdge, 1.2));
    p.setBrush(QColor(0xD9, 0xA4, 0x26));
    p.drawRoundedRect(QRectF(14.5, 10.5, 20, 8), 2, 2); // the tab
    p.setBrush(QColor(0xF2, 0xC6, 0x4D));
    // The body is drawn after the tab and covers the tab's lower part, from y 15.5 down.
    p.drawRoundedRect(QRectF(14.5, 15.5, 52, 30), 3, 3);

    const double angle = 2 * std::numbers::pi * frame / kAnimationFrames;
    // The lens runs on an ellipse around (40, 28), 17 wide and 7 high; at frame 4 the angle is
    // pi/2, which puts the lens at (40, 35).
    const QPointF lens(40 + 17 * std::cos(angle), 28 + 7 * std::sin(angle));
    const QPointF handleDirection(0.7071, 0.7071);
    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 4, Qt::SolidLine, Qt::RoundCap));
    // The direction is a unit vector down and to the right, so the handle starts at 8, on the lens
    // rim, and ends 15 out.
    p.drawLine(lens + handleDirection * 8, lens + handleDirection * 15);
    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 2.2));
    p.setBrush(QColor(0xBF, 0xE3, 0xFF, 0xB0));
    // The lens is drawn last, so its ring covers the end of the handle.
    p.drawEllipse(lens, 8, 8);
    return pixmap;
}

} // namespace

TFSDP2::TFSDP2(TAdapterSession& session, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFSDP2>()), session_(session), search_(session.Frames()),
      okIcon_(style()->standardIcon(QStyle::SP_DialogOkButton)),
      cancelIcon_(style()->standardIcon(QStyle::SP_DialogCancelButton)) {
    ui_->setupUi(this);
    setWindowTitle(Str(8100));
    // The button starts as Cancel.
    SetCloseButton(false);

    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        closeTimer_.stop();
        close();
    });
    animationTimer_.setInterval(kAnimationInterval);
    connect(&animationTimer_, &QTimer::timeout, this,
            [this] { ShowAnimationFrame((animationFrame_ + 1) % kAnimationFrames); });
    // The stop frame shows before the first query.
    ShowAnimationFrame(kStopFrame);

    connect(ui_->BClose, &QPushButton::clicked, this, &TFSDP2::BCloseClick);

    // The dialog stays registered for its whole life; the handlers drop frames while no search
    // runs.
    session_.AddReceiver(*this);
}

TFSDP2::~TFSDP2() {
    session_.RemoveReceiver(*this);
}

void TFSDP2::StartQuery(TDeviceInfo& device, bool interactive) {
    // If the search does not start, the dialog keeps its current state.
    if (!search_.Start(device.address, interactive, !device.name.empty()))
        return;
    // A close still pending from the last query must not hide this one.
    closeTimer_.stop();
    if (interactive) {
        ui_->LStatus->setText(Str(8018));
        const QString address = QString::fromLatin1(BdAddrToText(device.address).c_str());
        ui_->StatusBar1->showMessage(device.name.empty() ? address
                                                         : FromLocal(device.name) + " (" + address + ")");
        SetCloseButton(false);
    }
    const QWidget* owner = parentWidget();
    // With a hidden owner the search runs without showing the dialog.
    if (interactive && (!owner || owner->isVisible())) {
        SetAnimation(true);
        show();
    }
}

void TFSDP2::DispatchResponse(const std::uint8_t* frame, std::size_t size) {
    // A completion comes only from the frame that ends the search.
    if (std::optional<TSearchCompletion> done = SDP2::DispatchResponse(search_, frame, size))
        ServicesCompleted(std::move(*done));
}

void TFSDP2::AddService(const ServiceRecord& record) {
    search_.AddService(std::make_unique<ServiceRecord>(record));
}

void TFSDP2::OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) {
    if (search_.Running())
        DispatchResponse(frame, size);
}

void TFSDP2::OnServiceRecord(const ServiceRecord& record) {
    if (search_.Running())
        AddService(record);
}

void TFSDP2::ServicesCompleted(TSearchCompletion done) {
    TServiceQueryClient* page = client_;
    // A list the device list does not take (the device has gone) goes with done.
    if (done.handOver && page)
        page->ServicesFound(done.remote, done.services);

    if (!done.statusText.empty())
        ui_->LStatus->setText(QString::fromStdString(done.statusText));
    if (done.offerOk) {
        SetCloseButton(true);
        QApplication::beep();
    }

    // Any earlier pending close is dropped before one for this completion is scheduled.
    closeTimer_.stop();
    SetAnimation(false);
    // Closed from the event loop, after the frame that ended the query has been handled.
    if (done.close)
        closeTimer_.start(1);

    // This is reported last, after the close is scheduled: a query started from QueryEnded stops
    // that timer in StartQuery and keeps the dialog open.
    if (page) {
        page->ServiceListDelivered();
        page->QueryEnded();
    }
}

void TFSDP2::BCloseClick() {
    // The adapter's search goes on: only its completion ends the query.
    close();
}

void TFSDP2::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only shows made by the program take the focus; spontaneous show events from the window
    // system do not.
    if (!e->spontaneous())
        FormShow();
}

void TFSDP2::FormShow() {
    activateWindow();
    setFocus();
}

void TFSDP2::SetCloseButton(bool ok) {
    ui_->BClose->setText(ok ? QStringLiteral("OK") : Str(1501));
    ui_->BClose->setIcon(ok ? okIcon_ : cancelIcon_);
    // Return and Enter press OK; Abbrechen stays on Escape alone.
    ui_->BClose->setDefault(ok);
    // The button is enabled in both states.
    ui_->BClose->setEnabled(true);
}

void TFSDP2::SetAnimation(bool on) {
    if (on) {
        // A timer that is already running keeps its rhythm instead of being restarted.
        if (!animationTimer_.isActive())
            animationTimer_.start();
    } else {
        animationTimer_.stop();
        ShowAnimationFrame(kStopFrame);
    }
}

void TFSDP2::ShowAnimationFrame(int frame) {
    animationFrame_ = frame;
    // The frame is drawn at the current pixel ratio, so after a change of screen the next frame
    // matches the new ratio.
    ui_->Animate1->setPixmap(FolderSearchFrame(frame, devicePixelRatioF()));
}
