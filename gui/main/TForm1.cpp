#include "gui/main/TForm1.h"

#include "ui_TForm1.h"

#include "core/common/Trace.h"
#include "core/common/Version.h"
#include "core/config/ParameterTable.h"
#include "core/config/TAdapterConfig.h"
#include "core/wire/TlDecode.h"
#include "gui/base/Application.h"
#include "gui/base/LocalText.h"
#include "gui/base/Strings.h"
#include "gui/config/TAdapterTextValidator.h"
#include "gui/config/TConfigReceiver.h"
#include "gui/environment/TEnvironment.h"
#include "gui/environment/TPairedDevices.h"
#include "gui/main/AddressCaption.h"
#include "gui/main/ProgramIcon.h"
#include "gui/main/ProgramSettings.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TPlugServices.h"
#include "gui/startup/TConnectAdapter.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#ifndef TESSARLINK_SERVICE_URL
#define TESSARLINK_SERVICE_URL ""
#endif

namespace {

// The maker's service page; empty hides the link on the info page.
constexpr const char* serviceWebPage = TESSARLINK_SERVICE_URL;

// The paired devices come after the environment and the settings.
constexpr int kPairedDevicesPage = 2;

constexpr int kPanel0Width = 500;
constexpr int kPanel1Width = 50;

constexpr QSize kMinimumWindowSize(520, 400);

// A lost adapter's port is looked for this often; a watcher on its folder is quicker where it
// works.
constexpr int kReturnCheckMs = 1000;

} // namespace

// What the adapter says about itself goes to the info page; its name to the settings page.
class TForm1::TReceiver final : public TDispatchHandlers {
public:
    explicit TReceiver(TForm1& form) : form_(form) {}

    void OnIdentity(const std::string& text) override {
        form_.identityText_ = text;
        form_.ui_->EFirmwareVersion->setText(FromLocal(text));
    }
    void OnLocalBdAddr(const BD_ADDR& address) override {
        form_.localAddress_ = address;
        form_.ui_->EBD_ADDR->setText(AddressCaption(address));
    }
    void OnModuleVersion(const std::string& text) override {
        form_.moduleVersion_ = text;
        form_.ui_->EEBMRevision->setText(FromLocal(text));
    }
    void OnLocalName(const std::string& localName) override {
        if (!form_.sync_.EditedWindowsKept())
            form_.ShowLocalName(FromLocal(localName));
    }

private:
    TForm1& form_;
};

TForm1::TForm1(TConfigSync& sync, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), sync_(sync), session_(sync.Session()) {
    ui_->setupUi(this);
    sync_.AttachMainWindow(*this);
    plugServices_ = std::make_unique<TPlugServices>(*this, session_);
    environment_ = std::make_unique<TEnvironment>(*this, *plugServices_, session_);
    pairedDevices_ = std::make_unique<TPairedDevices>(*this, environment_->Devices(), session_.Frames(),
                                                      kPairedDevicesPage);
    ui_->PageControl1->setCurrentIndex(0); // the environment comes first
    pinRequests_ = std::make_unique<TPinRequests>(this, environment_->Devices(), session_.Frames());
    // Frames reach the windows in the order the windows are created: this one first, then the
    // configuration it fills together with the RS232 and AT dialogs.
    receiver_ = std::make_unique<TReceiver>(*this);
    configReceiver_ = std::make_unique<TConfigReceiver>(sync_);
    session_.AddReceiver(*receiver_);
    session_.AddReceiver(*configReceiver_);
    session_.AddReceiver(*environment_);
    session_.AddReceiver(*pairedDevices_);
    session_.AddReceiver(*pinRequests_);

    const QIcon icon = ApplicationIcon();
    if (icon.isNull())
        Trace("Icon Empty, Handle :0x%x\n", 0u);
    setWindowIcon(icon);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setWindowIcon(icon);

    // The target's name is shown, never typed: it looks like the menu, not like an edit.
    QPalette slavePalette = ui_->ENameOfSlave->palette();
    slavePalette.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    ui_->ENameOfSlave->setPalette(slavePalette);

    for (int panel = 0; panel < 2; ++panel) {
        statusPanels_[panel] = new QLabel(this);
        statusPanels_[panel]->setObjectName(panel == 0 ? "General" : "COM");
        // A screen reader names each panel; what it says comes as the panel's description.
        statusPanels_[panel]->setAccessibleName(QString::fromUtf8(panel == 0 ? "Status" : "Schnittstelle"));
        statusBar()->addWidget(statusPanels_[panel], panel == 0 ? 0 : 1);
        // A sunken box round each panel's text: most styles frame status bar items with
        // nothing at all, and the window manager's handle below then looks like their frames.
        statusPanels_[panel]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    statusPanels_[0]->setFixedWidth(kPanel0Width);
    statusPanels_[1]->setMinimumWidth(kPanel1Width);
    statusBar()->setSizeGripEnabled(false);
    // Drawn as the default button; keyPressEvent gives it the Enter key.
    ui_->BApply->setDefault(true);

    connect(ui_->BExit, &QPushButton::clicked, this, &TForm1::BExitClick);
    connect(ui_->BApply, &QPushButton::clicked, this, &TForm1::BApplyClick);
    connect(ui_->BReadBack, &QPushButton::clicked, this, &TForm1::BReadBackClick);
    connect(ui_->BDefaultSettings, &QPushButton::clicked, this, &TForm1::BDefaultSettingsClick);
    connect(ui_->BRS232Settings, &QPushButton::clicked, this, &TForm1::BRS232SettingsClick);
    connect(ui_->BBackup, &QPushButton::clicked, this, &TForm1::BBackupClick);
    connect(ui_->BRestore, &QPushButton::clicked, this, &TForm1::BRestoreClick);
    connect(ui_->BATSettings, &QPushButton::clicked, this, &TForm1::BATSettingsClick);
    // Every change counts, also one made by the program while it shows received values.
    connect(ui_->ELocalName, &QLineEdit::textChanged, this, &TForm1::ParaChanged);
    connect(ui_->EPIN, &QLineEdit::textChanged, this, &TForm1::ParaChanged);
    // The adapter's fields hold bytes of UTF-8, so the edits count those, up to the longest
    // texts that reach the adapter whole.
    const auto maxBytes = [](const char* key) {
        return static_cast<std::size_t>(SettingLimits(key).value().max);
    };
    ui_->ELocalName->setValidator(new TAdapterTextValidator(maxBytes("local_name"), ui_->ELocalName));
    ui_->EPIN->setValidator(new TAdapterTextValidator(maxBytes("pin"), ui_->EPIN));
    connect(ui_->CBEnforceAuthentication, &QCheckBox::toggled, this, &TForm1::CBEnforceAuthenticationClick);
    for (QCheckBox* box :
         {ui_->CBEnforceEncryption, ui_->CBScannable, ui_->CBPageable, ui_->CBPairable, ui_->CBConfigDisable,
          ui_->CBEnableMasterMode, ui_->CBDiscOnDtrDrop, ui_->CBConOnDtr, ui_->CBReconn})
        connect(box, &QCheckBox::toggled, this, &TForm1::ParaChanged);
    connect(ui_->CBDummDoedelMode, &QCheckBox::toggled, this, &TForm1::CBDummDoedelModeClick);
    // The tree draws the master-mode target in bold while master mode is on.
    connect(ui_->CBEnableMasterMode, &QCheckBox::toggled, this, [this] {
        if (environment_)
            environment_->Repaint();
    });
    connect(ui_->PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
    // The tab widget cannot veto a page change; the filters refuse it while no adapter is there.
    ui_->PageControl1->tabBar()->installEventFilter(this);
    ui_->PageControl1->installEventFilter(this);
    ui_->LabelServiceURL->installEventFilter(this);

    SetStatusText(1, "n/a");
    linkState_ = 0;
    ShowVersionInfo();
    UpdateMinimumSize();
    // Centred until the program settings place it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    commandLine_ = QCoreApplication::arguments();
    connectAdapter_ = std::make_unique<TConnectAdapter>(*this, session_.Frames());
    gpTimer_ = new QTimer(this);
    gpTimer_->setInterval(1);
    connect(gpTimer_, &QTimer::timeout, this, [this] { connectAdapter_->Start(); });
    gpTimer_->start();

    returnTimer_ = new QTimer(this);
    returnTimer_->setInterval(kReturnCheckMs);
    connect(returnTimer_, &QTimer::timeout, this, &TForm1::CheckAdapterReturn);
}

TForm1::~TForm1() {
    // A read or write of the configuration still running ends with the window (at the program's
    // end it has run out already, see TConfigSync::FinishJobNow).
    sync_.DropJob();
    // Frames still queued meet no window once this one is going.
    session_.RemoveReceiver(*pinRequests_);
    session_.RemoveReceiver(*pairedDevices_);
    session_.RemoveReceiver(*environment_);
    session_.RemoveReceiver(*configReceiver_);
    session_.RemoveReceiver(*receiver_);
    ShutdownLink();
    pairedDevices_.reset();
    environment_.reset();
    plugServices_.reset();
    sync_.DetachMainWindow(*this);
}

void TForm1::SetDialogs(TFSDP* discovery, TFTestCon* connectionTest) {
    discovery_ = discovery;
    connectionTest_ = connectionTest;
}

void TForm1::SetStatusText(int panel, const QString& text) {
    if (panel < 0 || panel > 1)
        return;
    // While the adapter is away, a query or search that ends meanwhile does not cover that up,
    // also while the adapter is being looked for again.
    if (panel == 0 && linkLost_ && text != Str(10004))
        return;
    statusPanels_[panel]->setText(text);
    statusPanels_[panel]->setAccessibleDescription(text);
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
    ui_->GBSecurity->setTitle(Str(1343));
    ui_->CBEnforceAuthentication->setText(Str(1119));
    ui_->CBEnforceAuthentication->setToolTip(Str(1120));
    ui_->CBEnforceEncryption->setText(Str(1121));
    ui_->CBScannable->setText(Str(1146));
    ui_->CBPageable->setText(Str(1147));
    ui_->Label6->setText(Str(1122));
    ui_->CBConfigDisable->setText(Str(1366));
    ui_->BRS232Settings->setText(Str(1539));
    ui_->LNameOfSlave->setText(Str(1342));
    ui_->CBEnableMasterMode->setText(Str(1302));
    ui_->CBDiscOnDtrDrop->setText(Str(1356));
    ui_->CBConOnDtr->setText(Str(1358));
    ui_->CBReconn->setText(Str(1364));
    ui_->CBDummDoedelMode->setText(Str(1540));
    ui_->CBAutoSDP->setText(Str(1138));
    ui_->BApply->setText(Str(1505));
    ui_->BReadBack->setText(Str(1501));
    ui_->BDefaultSettings->setText(Str(1538));

    ui_->Label1->setText(Str(1124));
    ui_->Label5->setText(Str(1126));
    ui_->Label8->setText(Str(1127));
    UpdateMinimumSize();
}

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

void TForm1::AdapterPort(const QString& name, bool direct) {
    adapterPort_ = name;
    adapterPortDirect_ = direct;
}

TAsyncComm& TForm1::CreatePortObject() {
    if (!comm_) {
        TLinkHooks hooks = GuiLinkHooks();
        // The port object goes before the service installation (ShutdownLink).
        hooks.onLinkError = [this] { plugServices_->OnLinkError(); };
        // From the reader's thread or a write: the GUI thread takes it when it comes to it.
        hooks.onLinkLost = [this] {
            QMetaObject::invokeMethod(
                this, [this] { OnLinkLost(); }, Qt::QueuedConnection);
        };
        comm_ = std::make_unique<TAsyncComm>(std::move(hooks));
        session_.Frames().SetSink(comm_.get());
    }
    return *comm_;
}

void TForm1::PrepareStartup() {
    gpTimer_->stop();
    SetMainWindowTexts();
    LoadProgramSettings();
    ui_->PageControl1->setCurrentIndex(0);
}

void TForm1::SessionOpened() {
    linkState_ = 1;
    linkLost_ = false;
    ui_->LTabSheetHelp->setText(Str(1050));
    SetStatusText(0, Str(10002));
    StartReader();
}

void TForm1::OpeningSequenceSent() {
    ShowServiceLink();
    // Lost again while the opening requests went out: the status bar keeps saying so.
    if (!linkLost_)
        environment_->StartDeviceSearch();
    startupDone_ = true;
}

void TForm1::AddPage(QWidget* page, const QString& caption, int index, const QString& helpText) {
    ui_->PageControl1->insertTab(index, page, caption);
    pageHelp_.insert(page, helpText);
    // A page built elsewhere joins the window's focus chain at its end, behind the exit button:
    // Tab reaches its controls before the button below the pages, as on the other pages.
    QWidget* last = page;
    for (QWidget* next = page->nextInFocusChain(); next != page && page->isAncestorOf(next);
         next = next->nextInFocusChain())
        last = next;
    QWidget::setTabOrder(last, ui_->BExit);
}

bool TForm1::IsCurrentPage(const QWidget* page) const {
    return ui_->PageControl1->currentWidget() == page;
}

bool TForm1::AutoQueryServices() const {
    return ui_->CBAutoSDP->isChecked();
}

void TForm1::LoadProgramSettings() {
    const TProgramSettings settings = ::LoadProgramSettings(placedWindows_);
    ui_->CBDummDoedelMode->setChecked(settings.helpTexts);
    // Also when the box kept its state: the help label must follow it.
    CBDummDoedelModeClick();
    PlaceWindow(*this, settings.mainWindow);
    ui_->CBAutoSDP->setChecked(settings.autoSdp);
}

TProgramSettings TForm1::ProgramSettings() const {
    TProgramSettings settings;
    settings.mainWindow = PlacementOfWindow(*this);
    settings.helpTexts = ui_->CBDummDoedelMode->isChecked();
    settings.autoSdp = ui_->CBAutoSDP->isChecked();
    return settings;
}

void TForm1::SaveProgramSettingsOnce() {
    if (settingsSaved_)
        return;
    settingsSaved_ = true;
    SaveProgramSettings(placedWindows_, ProgramSettings());
}

void TForm1::StartReader() {
    TReadC99::Hooks hooks;
    // Posted events keep their order and own the block until the dispatcher takes it.
    hooks.post = [this](FrameBlock block) {
        QCoreApplication::postEvent(this, new TFrameEvent(std::move(block)));
    };
    hooks.terminating = [] { return ApplicationTerminating() || !QCoreApplication::instance(); };
    reader_ = std::make_unique<TReadC99>(CreatePortObject(), std::move(hooks));
    reader_->Start();
}

bool TForm1::ReaderRunning() const {
    return reader_ && reader_->Running();
}

bool TForm1::event(QEvent* e) {
    if (e->type() == TFrameEvent::kType) {
        session_.Dispatch(static_cast<TFrameEvent*>(e)->TakeBlock());
        return true;
    }
    const bool handled = QMainWindow::event(e);
    // A caption or help text changed its size: the window's minimum follows.
    if (e->type() == QEvent::LayoutRequest) {
        FitHelpLabel();
        UpdateMinimumSize();
    }
    return handled;
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ui_->LabelServiceURL) {
        if (e->type() == QEvent::MouseButtonRelease)
            LabelServiceURLClick();
        // The link has the focus: Return, Enter or the space bar follow it, as a click does.
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                LabelServiceURLClick();
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, e);
    }
    // Before the adapter is found the pages stay put; a lost adapter leaves them usable.
    if (linkState_ == 0 && !linkLost_) {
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
    FitHelpLabel();
}

void TForm1::FitHelpLabel() {
    // The layout gives a wrapping label one line at the least; the help text needs all of its
    // lines at the width it has. QLabel::heightForWidth cannot tell: it never answers less than
    // the minimum set here.
    QLabel* help = ui_->LTabSheetHelp;
    int height = 0;
    if (help->isVisibleTo(this) && !help->text().isEmpty()) {
        const QRect text = help->contentsRect();
        const int width = std::max(1, text.width() - 2 * help->margin());
        height = help->fontMetrics()
                     .boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap, help->text())
                     .height() +
                 help->height() - text.height() + 2 * help->margin();
    }
    help->setMinimumHeight(height);
}

void TForm1::FormResize() {
    // Panel 0 leaves 60 pixels to the port panel, more when the port's name needs it.
    const QLabel* port = statusPanels_[1];
    const int portWidth = std::max(60, port->fontMetrics().horizontalAdvance(port->text()) + 24);
    statusPanels_[0]->setFixedWidth(std::max(0, statusBar()->width() - portWidth));
}

void TForm1::closeEvent(QCloseEvent* e) {
    // The user closed the window. A program that is ending for another reason (the search
    // given up, a port that failed, the exit button) closes it too; that saves nothing.
    if (!ApplicationTerminating())
        SaveProgramSettingsOnce();
    QMainWindow::closeEvent(e);
    // Closing the main window ends the program. Qt's own quit on the last window's close is
    // taken back by any window shown before it is carried out, and the next automatic service
    // query shows its dialog at any moment; on Windows, where hiding a window can take a while,
    // that left the program running without a window.
    if (e->isAccepted())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void TForm1::keyPressEvent(QKeyEvent* e) {
    // Enter works as in a dialog: it presses the button that has the focus, else the default
    // button "Übernehmen" (when there is something to apply).
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* button = focused ? focused : ui_->BApply;
        if (button->isEnabled() && button->isVisible())
            button->click();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TForm1::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        UpdateMinimumSize();
}

void TForm1::UpdateMinimumSize() {
    // The target's address is shown whole, in whatever font and style. The edit's frame and
    // margins are what its size hint adds to the 17 "x" it is made for.
    QLineEdit* slave = ui_->ENameOfSlave;
    const QFontMetrics metrics = slave->fontMetrics();
    const int frame = slave->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    slave->setMinimumWidth(metrics.horizontalAdvance("(DD-DD-DD-DD-DD-DD)") + std::max(frame, 0) + 2);
    // Long German captions must never be cut off: the layouts decide, 520 x 400 is the floor.
    QSize needed = centralWidget()->minimumSizeHint();
    needed.rheight() += statusBar()->sizeHint().height();
    setMinimumSize(kMinimumWindowSize.expandedTo(needed));
}

void TForm1::BExitClick() {
    SaveProgramSettingsOnce();
    TerminateApplication();
}

void TForm1::CBDummDoedelModeClick() {
    const bool help = ui_->CBDummDoedelMode->isChecked();
    ui_->LTabSheetHelp->setVisible(help);
    ui_->Bevel1->setVisible(help);
}

void TForm1::LabelServiceURLClick() {
    // Only web addresses are handed to the desktop; anything else could start a program.
    const QUrl url(ui_->LabelServiceURL->text());
    if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https"))
        QDesktopServices::openUrl(url);
}

void TForm1::PageControl1Change(int index) {
    QWidget* page = ui_->PageControl1->widget(index);
    if (page == ui_->TSSettings)
        ui_->LTabSheetHelp->setText(Str(1051));
    else if (page == ui_->TSInfo)
        ui_->LTabSheetHelp->setText(Str(1052));
    else if (pageHelp_.contains(page))
        ui_->LTabSheetHelp->setText(pageHelp_.value(page));
}
