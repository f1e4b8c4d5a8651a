/*
 * Main window that owns the adapter link. The constructor builds two status-bar panels, wires the
 * buttons and tab events, and starts a 1 ms timer whose every tick calls ConnectAdapter with this
 * window. Frames read on the reader thread arrive as posted TFrameEvents, and event() hands each
 * one to TlDispatch on the GUI thread. While linkState_ is 0, the event filter refuses page
 * switching. On destruction, ShutdownLink closes an open session and then takes down the reader
 * and the port object in a fixed order.
 */
#include "config/TForm1.h"

#include "ui_TForm1.h"

#include "common/Trace.h"
#include "common/Version.h"
#include "gui/Application.h"
#include "gui/Strings.h"
#include "link/ConnectAdapter.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"
#include "protocol/TlFrames.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <thread>

#ifndef TESSARLINK_SERVICE_URL
#define TESSARLINK_SERVICE_URL ""
#endif

namespace {

// Set by the constructor; the destructor clears it only if it still points to that window.
TForm1* mainWindow = nullptr;

// The maker's service page; empty hides the link on the info page.
constexpr const char* serviceWebPage = TESSARLINK_SERVICE_URL;

// Starting widths only; FormResize recomputes panel 0 from the status bar width on every resize
// and on every port-text change.
constexpr int kPanel0Width = 500;
constexpr int kPanel1Width = 50;

} // namespace

TForm1* Form1() {
    return mainWindow;
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    mainWindow = this;

    for (int panel = 0; panel < 2; ++panel) {
        statusPanels_[panel] = new QLabel(this);
        statusPanels_[panel]->setObjectName(panel == 0 ? "General" : "COM");
        // Stretch 0 for the general panel and 1 for the port panel, so the port panel takes any
        // leftover width.
        statusBar()->addWidget(statusPanels_[panel], panel == 0 ? 0 : 1);
    }
    statusPanels_[0]->setFixedWidth(kPanel0Width);
    statusPanels_[1]->setMinimumWidth(kPanel1Width);
    statusBar()->setSizeGripEnabled(false);

    connect(ui_->BExit, &QPushButton::clicked, this, &TForm1::BExitClick);
    connect(ui_->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    // The tab widget cannot veto a page change; the filters refuse it while no adapter is there.
    ui_->PageControl1->tabBar()->installEventFilter(this);
    ui_->PageControl1->installEventFilter(this);
    ui_->LabelServiceURL->installEventFilter(this);

    SetStatusText(1, "n/a");
    linkState_ = 0;
    ShowVersionInfo();

    commandLine_ = QCoreApplication::arguments();
    gpTimer_ = new QTimer(this);
    // ConnectAdapter runs on each tick for as long as the timer runs; other code reaches the timer
    // through GPTimer().
    gpTimer_->setInterval(1);
    connect(gpTimer_, &QTimer::timeout, this, [this] { ConnectAdapter(*this); });
    gpTimer_->start();
}

TForm1::~TForm1() {
    ShutdownLink();
    if (mainWindow == this)
        mainWindow = nullptr;
}

void TForm1::ShutdownLink() {
    // The session is closed only in state 1; the 10 ms pause comes before the reader is stopped
    // and the port purged.
    if (linkState_ == 1) {
        Trace("~TForm1: DS_C99\n");
        TlCloseConfigSession();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Dispatches pending events, including frames already posted to this window, before teardown
    // starts.
    QCoreApplication::processEvents();
    std::this_thread::yield();

    if (reader_)
        reader_->Stop();
    // Purging releases the reader's blocked read; it must have left the port object
    // before that object goes away.
    if (comm_)
        comm_->Purge();
    if (reader_)
        reader_->Join();
    if (comm_) {
        // The global port pointer is cleared before the object is freed, so it never refers to a
        // deleted port.
        SetAsyncComm(nullptr);
        comm_.reset();
    }
    reader_.reset();
}

void TForm1::SetStatusText(int panel, const QString& text) {
    // Indexes other than 0 and 1 are ignored.
    if (panel < 0 || panel > 1)
        return;
    statusPanels_[panel]->setText(text);
    if (panel == 1)
        FormResize(); // a long device path takes room from panel 0
}

QString TForm1::StatusText(int panel) const {
    return (panel >= 0 && panel <= 1) ? statusPanels_[panel]->text() : QString();
}

void TForm1::RepaintStatusBar() {
    statusBar()->repaint();
}

void TForm1::SetMainWindowTexts() {
    setWindowTitle(Str(512));
    ui_->BExit->setText(Str(1507));
    ui_->PageControl1->setTabText(ui_->PageControl1->indexOf(ui_->TSSettings), Str(1105));
    ui_->PageControl1->setTabText(ui_->PageControl1->indexOf(ui_->TSInfo), Str(1106));
    ui_->Label7->setText(Str(1331));
    ui_->Label1->setText(Str(1124));
    ui_->Label5->setText(Str(1126));
    ui_->Label8->setText(Str(1127));
}

void TForm1::ShowLocalName(const QString& name) {
    ui_->ELocalName->setText(name);
}

// With version 1.2.3 and build 45, for example, this shows "<title> v1.2.3 Build 45".
void TForm1::ShowVersionInfo() {
    ui_->LVersion->setText(QString("%1 v%2.%3.%4 Build %5")
                               .arg(Str(512))
                               .arg(TESSARLINK_VERSION_MAJOR)
                               .arg(TESSARLINK_VERSION_MINOR)
                               .arg(TESSARLINK_VERSION_PATCH)
                               .arg(TESSARLINK_VERSION_BUILD));
}

void TForm1::ShowServiceLink() {
    const QString url = QString::fromUtf8(serviceWebPage);
    ui_->LOnlineService->setVisible(!url.isEmpty());
    ui_->LabelServiceURL->setVisible(!url.isEmpty());
    ui_->LabelServiceURL->setText(url);
}

TAsyncComm& TForm1::CreatePortObject() {
    // Created on the first call and registered globally through SetAsyncComm; later calls return
    // the same object.
    if (!comm_) {
        comm_ = std::make_unique<TAsyncComm>();
        SetAsyncComm(comm_.get());
    }
    return *comm_;
}

void TForm1::StartReader() {
    TReadC99::Hooks hooks;
    // Posted events keep their order and own the block until the dispatcher takes it.
    hooks.post = [this](FrameBlock block) {
        QCoreApplication::postEvent(this, new TFrameEvent(std::move(block)));
    };
    // Queues TerminateApplication onto the application's thread, and does nothing if no
    // application object exists.
    hooks.quit = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { TerminateApplication(); }, Qt::QueuedConnection);
    };
    hooks.terminating = [] { return ApplicationTerminating() || !QCoreApplication::instance(); };
    reader_ = std::make_unique<TReadC99>(std::move(hooks));
    reader_->Start();
}

bool TForm1::ReaderRunning() const {
    return reader_ && reader_->Running();
}

bool TForm1::event(QEvent* e) {
    // The frame is moved out of the event, so the block is freed after dispatch rather than with
    // the event; returning true marks the event handled.
    if (e->type() == TFrameEvent::kType) {
        TlDispatch(static_cast<TFrameEvent*>(e)->TakeBlock());
        return true;
    }
    return QMainWindow::event(e);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->LabelServiceURL) {
        if (e->type() == QEvent::MouseButtonRelease)
            LabelServiceURLClick();
        // The label only reacts to a mouse release; the event then continues to the default
        // handling.
        return QMainWindow::eventFilter(watched, e);
    }
    // Returning true swallows the event. Mouse presses and the wheel are blocked only on the tab
    // bar, and arrow, Home and End keys only there too. Ctrl with Tab or PgUp/PgDown is blocked on
    // the tab bar and on the tab widget alike.
    if (linkState_ == 0) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            if (watched == ui_->PageControl1->tabBar())
                return true;
            break;
        case QEvent::KeyPress: {
            // Ctrl+Tab, Ctrl+PgUp/PgDown and the arrow keys on the tab bar switch pages.
            const auto* key = static_cast<QKeyEvent*>(e);
            const bool tabKeys = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                                 key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown;
            const bool arrows = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                                key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
            if ((tabKeys && (key->modifiers() & Qt::ControlModifier)) ||
                (arrows && watched == ui_->PageControl1->tabBar()))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TForm1::FormResize() {
    // Panel 0 leaves 60 pixels to the port panel, more when the port's name needs it.
    const QLabel* port = statusPanels_[1];
    // For example, text 100 px wide gives 124 px and text 30 px wide gives the floor of 60; an 800
    // px status bar then leaves 676 px or 740 px for panel 0.
    const int portWidth = std::max(60, port->fontMetrics().horizontalAdvance(port->text()) + 24);
    // Clamped at 0 so a very narrow window never produces a negative width.
    statusPanels_[0]->setFixedWidth(std::max(0, statusBar()->width() - portWidth));
}

void TForm1::closeEvent(QCloseEvent* e) {
    QMainWindow::closeEvent(e);
}

void TForm1::BExitClick() {
    TerminateApplication();
}

void TForm1::LabelServiceURLClick() {
    // Only web addresses are handed to the desktop; anything else could start a program.
    const QUrl url(ui_->LabelServiceURL->text());
    if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https"))
        QDesktopServices::openUrl(url);
}

void TForm1::PageControl1Change(int index) {
    QWidget* page = ui_->PageControl1->widget(index);
    // Any other page leaves the help text as it was.
    if (page == ui_->TSSettings)
        ui_->LTabSheetHelp->setText(Str(1051));
    else if (page == ui_->TSInfo)
        ui_->LTabSheetHelp->setText(Str(1052));
}
