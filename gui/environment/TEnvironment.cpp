#include "gui/environment/TEnvironment.h"

#include "core/config/ServiceInstallation.h"
#include "core/config/TSystemServices.h"
#include "core/devices/TServiceQuery.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/LocalText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/environment/TEnvironmentHost.h"
#include "gui/environment/TFDevDetails.h"
#include "gui/environment/TFServiceDetails.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kPageCaption = QString::fromUtf8("Bluetooth Umgebung");
const QString kPageHelp =
    QString::fromUtf8("Hier suchen Sie nach Bluetoothgeräten in Funkreichweite, fragen deren "
                      "Dienste ab und können einen fremdem Dienst installieren.");
const QString kInstallCaption = QString::fromUtf8("Installieren");

constexpr int kInquirySeconds = 8;

QString AddressText(const BD_ADDR& address) {
    return QString::fromLatin1(BdAddrToText(address).c_str());
}

} // namespace

TMyMenuItem::TMyMenuItem(const QString& caption, TEnvironment& environment, Handler handler,
                         TDeviceInfo* device, TService* service, QObject* parent)
    : QAction(caption, parent), environment_(&environment), handler_(handler), device_(device),
      service_(service) {
    connect(this, &QAction::triggered, this, &TMyMenuItem::Run);
}

void TMyMenuItem::Run() {
    if (TEnvironment* env = environment_)
        (env->*handler_)(device_, service_);
}

TEnvironment::TEnvironment(TEnvironmentHost& host, TSystemServices& services, TAdapterSession& session)
    : host_(host), services_(services), session_(session), list_(this, this) {
    BuildPage();
    // A query still running when the program ends is not waited for.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            quitting_ = true;
            if (queryRunning_)
                QueryFinished();
        });
    }
}

TEnvironment::~TEnvironment() {
    sequence_.Abandon();
    // The dialogs still set report to no page any more.
    for (TServiceQuery* query : {hostQuery_, adapterQuery_})
        if (query)
            query->SetClient(nullptr);
    // The tree's nodes point into the list, which goes with this object.
    delete page_;
}

void TEnvironment::BuildPage() {
    page_ = new QWidget;
    page_->setObjectName("TSEnvironment");
    auto* devices = new QTreeWidget(page_);
    devices->setObjectName("TVDevices");
    devices->setAccessibleName(kPageCaption);
    devices->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_ = std::make_unique<TEnvironmentTree>(*devices, services_);
    devices->installEventFilter(this);

    buttons_ = new QWidget(page_);
    buttons_->setObjectName("PEnvButtons");
    searchButton_ = new QPushButton(QString::fromUtf8("&Geräte suchen"), buttons_);
    searchButton_->setObjectName("BSearchDevices");
    queryButton_ = new QPushButton(QString::fromUtf8("&Dienste erfragen"), buttons_);
    queryButton_->setObjectName("BQueryServices");
    queryButton_->setEnabled(false);
    installButton_ = new QPushButton(kInstallCaption, buttons_);
    installButton_->setObjectName("BInstall");
    installButton_->setEnabled(false);
    sortLabel_ = new QLabel(QString::fromUtf8("Sortierung:"), buttons_);
    sortLabel_->setObjectName("LSort");
    sortBox_ = new QComboBox(buttons_);
    sortBox_->setObjectName("CBSort");
    sortBox_->addItems(
        {QString::fromUtf8("keine"), QString::fromUtf8("Name"), QString::fromUtf8("Geräteklasse")});
    sortBox_->setCurrentIndex(0);
    sortLabel_->setBuddy(sortBox_);

    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(8, 8, 8, 6);
    buttonRow->addWidget(searchButton_);
    buttonRow->addWidget(queryButton_);
    buttonRow->addWidget(installButton_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(sortLabel_);
    buttonRow->addWidget(sortBox_);
    auto* pageLayout = new QVBoxLayout(page_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(devices, 1);
    pageLayout->addWidget(buttons_);

    // Tab goes as the eye reads: the tree, then the row of buttons below it from left to right.
    QWidget::setTabOrder(devices, searchButton_);
    QWidget::setTabOrder(searchButton_, queryButton_);
    QWidget::setTabOrder(queryButton_, installButton_);
    QWidget::setTabOrder(installButton_, sortBox_);

    connect(searchButton_, &QPushButton::clicked, this, &TEnvironment::BSearchDevicesClick);
    connect(queryButton_, &QPushButton::clicked, this, &TEnvironment::BQueryServicesClick);
    connect(installButton_, &QPushButton::clicked, this, &TEnvironment::BInstallClick);
    connect(sortBox_, &QComboBox::activated, this, [this](int item) { SetSort(static_cast<TSort>(item)); });
    // Only a click updates the buttons; moving the selection with the keys does not.
    connect(devices, &QTreeWidget::itemClicked, this, [this] { UpdateButtons(); });
    connect(devices, &QTreeWidget::itemDoubleClicked, this, [this] { QueryOrInstallSelected(); });
    connect(devices, &QTreeWidget::customContextMenuRequested, this, &TEnvironment::ShowContextMenu);

    host_.AddPage(page_, kPageCaption, 0, kPageHelp);
}

// --- Activities and buttons ---------------------------------------------------------------------

void TEnvironment::StartDeviceSearch() {
    SetActivity(TActivity::SearchStarted);
    host_.SetStatusText(0, Str(10003));
    session_.Frames().SetInquiryDuration(kInquirySeconds);
    session_.Frames().HciInquiry();
}

void TEnvironment::SetActivity(TActivity activity) {
    switch (activity) {
    case TActivity::SearchStarted:
    case TActivity::QueryStarted:
        searchAllowed_ = false;
        queryAllowed_ = false;
        break;
    case TActivity::SearchFinished:
        // A name answer during a query does not free the search: the query's end does.
        searchAllowed_ = !queryRunning_;
        break;
    case TActivity::QueryFinished:
        queryAllowed_ = tree_->SelectedNode() != nullptr;
        searchAllowed_ = true;
        break;
    }
    RefreshButtons(false);
    if (host_.IsCurrentPage(page_))
        tree_->Widget().setFocus();
}

void TEnvironment::UpdateButtons() {
    RefreshButtons(true);
}

void TEnvironment::AdapterSearchChanged() {
    RefreshButtons(false);
}

void TEnvironment::RefreshButtons(bool explain) {
    const QTreeWidgetItem* node = tree_->SelectedNode();
    if (!node) {
        ShowButtons();
        return;
    }
    if (tree_->FindDeviceByNode(node)) {
        queryAllowed_ = true;
        installButton_->setText(kInstallCaption);
        installAllowed_ = false;
    } else if (TService* service = tree_->FindServiceEntryByNode(node)) {
        queryAllowed_ = false;
        // Only the user's own click hears why a service cannot be installed; a search or query
        // that ends meanwhile does not pop the reason up again.
        installAllowed_ = explain ? services_.IsInstallable(service)
                                  : service->record && IsInstallableRecord(*service->record);
        installButton_->setText(kInstallCaption);
    }
    ShowButtons();
    tree_->Repaint();
}

bool TEnvironment::PortBusy() const {
    return host_.AdapterSearchRunning();
}

void TEnvironment::ShowButtons() {
    // While the adapter is searched, the port is the search's: nothing here may send a frame.
    const bool portFree = !PortBusy();
    searchButton_->setEnabled(searchAllowed_ && portFree);
    queryButton_->setEnabled(queryAllowed_ && portFree);
    installButton_->setEnabled(installAllowed_ && portFree);
}

// --- Service queries ----------------------------------------------------------------------------

void TEnvironment::SetServiceQueries(TServiceQuery* hostQuery, TServiceQuery* adapterQuery) {
    // A dialog let go reports to no page any more; those taken report to this one.
    for (TServiceQuery* query : {hostQuery_, adapterQuery_})
        if (query && query != hostQuery && query != adapterQuery)
            query->SetClient(nullptr);
    hostQuery_ = hostQuery;
    adapterQuery_ = adapterQuery;
    for (TServiceQuery* query : {hostQuery_, adapterQuery_})
        if (query)
            query->SetClient(this);
    // A dialog taken away while its query runs never says that it has ended: it has.
    if (runningQuery_ && runningQuery_ != hostQuery && runningQuery_ != adapterQuery)
        QueryFinished();
}

void TEnvironment::QueryEnded() {
    // Only the end of the query the page started counts, and only once the dialog is done with it.
    if (!runningQuery_ || runningQuery_->IsBusy() || queryEndPosted_)
        return;
    // The page goes on after the event that ended the query, as its other receivers expect.
    queryEndPosted_ = true;
    QTimer::singleShot(0, this, [this] {
        if (queryEndPosted_)
            QueryFinished();
    });
}

void TEnvironment::QueryServices(TDeviceInfo* device, bool interactive) {
    if (device)
        StartQuery(*device, interactive);
}

bool TEnvironment::StartQuery(TDeviceInfo& device, bool interactive) {
    if (queryRunning_)
        return false;
    queryRunning_ = true;
    SetActivity(TActivity::QueryStarted);
    const QString address = AddressText(device.address);
    host_.SetStatusText(
        0, device.name.empty()
               ? QString::fromUtf8("Erfrage Dienste: %1").arg(address)
               : QString::fromUtf8("Erfrage Dienste: %1 (%2)").arg(FromLocal(device.name), address));

    TServiceQuery* query = session_.Router().ServiceSearchByAdapter() ? adapterQuery_ : hostQuery_;
    if (query) {
        query->StartQuery(device, interactive);
        // The device may leave the list while the query runs: it is not looked at again. The
        // dialog says when it has ended; frames and clicks meanwhile find queryRunning_ set.
        if (query->IsBusy() && !Ending()) {
            runningQuery_ = query;
            return true;
        }
    }
    FinishQuery();
    return false;
}

void TEnvironment::FinishQuery() {
    runningQuery_ = nullptr;
    queryEndPosted_ = false;
    host_.SetStatusText(0, Str(10002));
    SetActivity(TActivity::QueryFinished);
    queryRunning_ = false;
}

void TEnvironment::QueryFinished() {
    FinishQuery();
    sequence_.QueryEnded();
}

bool TEnvironment::Ending() const {
    return quitting_ || ApplicationTerminating();
}

void TEnvironment::QueryServicesOf(TDeviceInfo* device, TService*) {
    // The adapter hears "query done" once the query has ended, or at once when none started.
    sequence_.QueryServicesOf(device);
}

void TEnvironment::BSearchDevicesClick() {
    // A click while the adapter is searched waits for the user's next one.
    if (PortBusy())
        return;
    StartDeviceSearch();
}

void TEnvironment::BQueryServicesClick() {
    QueryOrInstallSelected();
}

void TEnvironment::QueryOrInstallSelected() {
    const QTreeWidgetItem* node = tree_->SelectedNode();
    if (!node || PortBusy())
        return;
    if (TDeviceInfo* device = tree_->FindDeviceByNode(node)) {
        QueryServicesOf(device, nullptr);
    } else if (TService* service = tree_->FindServiceEntryByNode(node)) {
        if (service->installedMark.empty())
            InstallEntry(tree_->FindDeviceOfServiceNode(node), service);
    }
}

// --- Installation -------------------------------------------------------------------------------

void TEnvironment::BInstallClick() {
    if (PortBusy())
        return;
    services_.CanInstall(true);
    const QTreeWidgetItem* node = tree_->SelectedNode();
    if (!node)
        return;
    if (TService* service = tree_->FindServiceEntryByNode(node))
        InstallEntry(tree_->FindDeviceOfServiceNode(node), service);
}

void TEnvironment::Install(TDeviceInfo* device, TService* service) {
    InstallEntry(device, service);
}

void TEnvironment::InstallEntry(TDeviceInfo* device, TService* service) {
    if (!device || !service || !service->record)
        return;
    // The installation asks the user and runs the connection test; frames arrive meanwhile and
    // may change the list. The choice is remembered by value, not by its entries.
    const BD_ADDR address = device->address;
    const ServiceRecord chosen = *service->record;
    const std::string mark = services_.InstallService(device, service);
    if (!mark.empty()) {
        for (std::size_t i = 0; i < list_.DeviceCount(); ++i) {
            for (const auto& entry : list_.DeviceAt(i)->services) {
                if (entry->installedMark == mark) {
                    entry->installedMark.clear();
                    tree_->ServiceMarkChanged(*entry);
                }
            }
        }
        if (TDeviceInfo* target = list_.FindDevice(address)) {
            for (const auto& entry : target->services) {
                if (entry->record && ServiceDcEqual(*entry->record, chosen)) {
                    entry->installedMark = mark;
                    tree_->ServiceMarkChanged(*entry);
                }
            }
        }
        services_.OnInstalled(mark, chosen.classUuid, true);
    }
    RefreshButtons(false);
    tree_->Repaint();
}

// --- Context menu and details -------------------------------------------------------------------

std::unique_ptr<QMenu> TEnvironment::BuildContextMenu() {
    auto menu = std::make_unique<QMenu>(&tree_->Widget());
    menu->setObjectName("PMEnvironment");
    const QTreeWidgetItem* node = tree_->SelectedNode();
    if (!node)
        return menu;
    // What sends frames waits, as the buttons do, until the adapter search is over.
    if (TDeviceInfo* device = tree_->FindDeviceByNode(node)) {
        auto* query = new TMyMenuItem("Dienste erfragen", *this, &TEnvironment::QueryServicesOf, device,
                                      nullptr, menu.get());
        query->setEnabled(!PortBusy());
        menu->addAction(query);
        menu->addAction(new TMyMenuItem("Invalidiere Namen", *this, &TEnvironment::ClearNameOf, device,
                                        nullptr, menu.get()));
        menu->addSeparator();
        menu->addAction(new TMyMenuItem("Invalidiere alle Namen", *this, &TEnvironment::ClearAllNames, device,
                                        nullptr, menu.get()));
        menu->addSeparator();
        menu->addAction(
            new TMyMenuItem("Details", *this, &TEnvironment::ShowDeviceDetails, device, nullptr, menu.get()));
    } else if (TService* service = tree_->FindServiceEntryByNode(node)) {
        TDeviceInfo* device = tree_->FindDeviceOfServiceNode(node);
        auto* install =
            new TMyMenuItem(kInstallCaption, *this, &TEnvironment::Install, device, service, menu.get());
        install->setEnabled(services_.CanInstall(true) && services_.IsInstallable(service) &&
                            service->installedMark.empty() && !PortBusy());
        menu->addAction(install);
        menu->addSeparator();
        menu->addAction(new TMyMenuItem("Details", *this, &TEnvironment::ShowServiceDetails, device, service,
                                        menu.get()));
    }
    return menu;
}

void TEnvironment::ShowContextMenu(const QPoint& position) {
    // A right click selects the node under the mouse first.
    QTreeWidget& devices = tree_->Widget();
    if (QTreeWidgetItem* node = devices.itemAt(position))
        devices.setCurrentItem(node);
    const std::unique_ptr<QMenu> menu = BuildContextMenu();
    menu->exec(devices.viewport()->mapToGlobal(position));
}

void TEnvironment::ShowContextMenuAtCurrent() {
    QTreeWidget& devices = tree_->Widget();
    QPoint position(0, 0);
    if (QTreeWidgetItem* node = devices.currentItem()) {
        if (!node->isSelected())
            devices.setCurrentItem(node);
        devices.scrollToItem(node);
        const QRect rect = devices.visualItemRect(node);
        // Beside the node's icon, on its row.
        position = QPoint(rect.left() + std::min(rect.width() / 2, 2 * rect.height()), rect.center().y());
    }
    const std::unique_ptr<QMenu> menu = BuildContextMenu();
    menu->exec(devices.viewport()->mapToGlobal(position));
}

bool TEnvironment::eventFilter(QObject* watched, QEvent* event) {
    if (!tree_ || watched != &tree_->Widget())
        return QObject::eventFilter(watched, event);
    // Where the platform turns the menu key into a context menu event, it carries the mouse's
    // place or none; the menu opens at the node all the same. A key that opened the menu was
    // taken, so no such event follows it.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        ShowContextMenuAtCurrent();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
            (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            ShowContextMenuAtCurrent();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TEnvironment::ClearNameOf(TDeviceInfo* device, TService*) {
    if (device && list_.Contains(device))
        list_.ClearDeviceName(*device);
}

void TEnvironment::ClearAllNames(TDeviceInfo*, TService*) {
    list_.ClearAllDeviceNames();
}

void TEnvironment::ShowDeviceDetails(TDeviceInfo* device, TService*) {
    if (!device || !list_.Contains(device))
        return;
    QTreeWidget& devices = tree_->Widget();
    TFDevDetails dialog(*device, &devices);
    dialog.move(devices.x() + 10, devices.y() + 10);
    ExecModal(dialog);
}

void TEnvironment::ShowServiceDetails(TDeviceInfo* device, TService* service) {
    if (!device || !service || !list_.Contains(device))
        return;
    QTreeWidget& devices = tree_->Widget();
    TFServiceDetails dialog(*service, &devices);
    dialog.move(devices.x() + 10, devices.y() + 10);
    ExecModal(dialog);
}

// --- Sorting ------------------------------------------------------------------------------------

void TEnvironment::SetSort(TSort sort) {
    tree_->SetSort(sort);
    sortBox_->setCurrentIndex(static_cast<int>(sort));
}

// --- The list's view ----------------------------------------------------------------------------

void TEnvironment::DeviceAdded(const TDeviceInfo& device) {
    tree_->DeviceAdded(device);
}

void TEnvironment::DeviceClassChanged(const TDeviceInfo& device) {
    tree_->DeviceClassChanged(device);
}

void TEnvironment::DeviceNameChanged(const TDeviceInfo& device) {
    tree_->DeviceNameChanged(device);
}

void TEnvironment::DeviceRemoving(const TDeviceInfo& device) {
    sequence_.DeviceRemoving(device);
    if (tree_->DeviceRemoving(device) && tree_->IsEmpty()) {
        queryAllowed_ = false;
        ShowButtons();
    }
}

void TEnvironment::ServicesChanged(const TDeviceInfo& device) {
    tree_->ServicesChanged(device);
}

void TEnvironment::NameAnswered(const BD_ADDR& address, const std::string& localName) {
    if (session_.MasterModeTarget().TargetMatches(address))
        host_.ShowTargetName(FromLocal(localName));
}

void TEnvironment::ShowStatus(const std::string& text) {
    host_.SetStatusText(0, FromLocal(text));
}

bool TEnvironment::AutoQueryServices() const {
    return host_.AutoQueryServices();
}

void TEnvironment::QueryServices(TDeviceInfo& device) {
    StartQuery(device, false);
}

void TEnvironment::NameSequenceEnded() {
    SetActivity(TActivity::SearchFinished);
    host_.SetStatusText(0, Str(10002));
}

void TEnvironment::MarkInstalled(TDeviceInfo& device) {
    services_.MarkInstalled(device);
}

void TEnvironment::ServicesFound(const BD_ADDR& address, TServiceList& services) {
    list_.SetDeviceServices(address, services);
}

void TEnvironment::ServiceListDelivered() {
    SetActivity(TActivity::QueryFinished);
}

// --- Frames -------------------------------------------------------------------------------------

void TEnvironment::OnInquiryResult(const TInquiryResult& result) {
    list_.OnInquiryResult(result);
}

void TEnvironment::OnInquiryComplete(std::uint8_t) {
    list_.AgeDevices();
    sequence_.SearchCompleted();
}

void TEnvironment::OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) {
    list_.OnRemoteName(status, address, utf8Name);
}

void TEnvironment::NextNameRequest() {
    sequence_.NextNameRequest();
}
