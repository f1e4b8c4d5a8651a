#ifndef TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENT_H
#define TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENT_H

#include "core/devices/DeviceList.h"
#include "core/devices/QuerySequence.h"
#include "core/devices/TServiceQuery.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"
#include "gui/environment/TEnvironmentTree.h"

#include <QAction>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTreeWidgetItem;
class QWidget;
class TEnvironment;
class TEnvironmentHost;
class TServiceQuery;
class TSystemServices;

// A context menu item that remembers the device and the service entry it acts on.
class TMyMenuItem : public QAction {
    Q_OBJECT

public:
    using Handler = void (TEnvironment::*)(TDeviceInfo* device, TService* service);
    TMyMenuItem(const QString& caption, TEnvironment& environment, Handler handler, TDeviceInfo* device,
                TService* service, QObject* parent);

private:
    void Run();

    QPointer<TEnvironment> environment_;
    Handler handler_;
    TDeviceInfo* device_;
    TService* service_;
};

// The Bluetooth environment: the device list with its page on the main window. The page shows
// the devices in its tree (TEnvironmentTree) with their services below them, starts searches and
// service queries, opens the details dialogs and installs a service as the master-mode target.
// The main window creates the one instance; it takes the inquiry and name messages as a frame
// receiver.
class TEnvironment final : public QObject,
                           public TDispatchHandlers,
                           private TDeviceListView,
                           private TInstalledMarker,
                           private TServiceQueryClient,
                           private TQuerySequenceHost {
    Q_OBJECT

public:
    enum class TActivity { SearchStarted, SearchFinished, QueryStarted, QueryFinished };
    using TSort = TEnvironmentTree::TSort;

    TEnvironment(TEnvironmentHost& host, TSystemServices& services, TAdapterSession& session);
    ~TEnvironment() override;

    TDeviceList& Devices() { return list_; }
    QWidget* Page() const { return page_; }

    // An inquiry of 8 seconds, said in the status bar.
    void StartDeviceSearch();
    void SetActivity(TActivity activity);
    void UpdateButtons();
    // The adapter search has begun or is over (the host tells): the buttons that send frames
    // are off while it runs and come back once it is over.
    void AdapterSearchChanged();
    // Starts one service search for device and returns; QueryRunning until it has ended. A
    // second one while one runs is refused.
    void QueryServices(TDeviceInfo* device, bool interactive);
    // The discovery dialogs, which then report to this page; the mode flag of the adapter picks
    // one. A dialog set here outlives the page or is taken away first.
    void SetServiceQueries(TServiceQuery* hostQuery, TServiceQuery* adapterQuery);
    // A discovery dialog's query has ended: once the event that ended it has been handled, the
    // page is ready again and whatever waited for the query goes on.
    void QueryEnded() override;
    bool QueryRunning() const { return queryRunning_; }

    // The tree of devices and services, which tells what each node stands for.
    const TEnvironmentTree& Tree() const { return *tree_; }
    QTreeWidgetItem* NodeOf(const TDeviceInfo& device) const { return tree_->NodeOf(device); }
    QTreeWidgetItem* NodeOf(const TService& service) const { return tree_->NodeOf(service); }
    bool IsEmphasised(const QTreeWidgetItem* node) const { return tree_->IsEmphasised(node); }

    // The tree draws the master-mode target anew (its settings changed).
    void Repaint() { tree_->Repaint(); }

    // The tree sorts so, and the sort box shows the choice.
    void SetSort(TSort sort);
    TSort Sort() const { return tree_->Sort(); }

    // The context menu for the selected node (empty without one), built anew each time.
    std::unique_ptr<QMenu> BuildContextMenu();

    // Clicks and menu items.
    void BSearchDevicesClick();
    void BQueryServicesClick();
    void BInstallClick();
    void QueryServicesOf(TDeviceInfo* device, TService* service);
    void ClearNameOf(TDeviceInfo* device, TService* service);
    void ClearAllNames(TDeviceInfo* device, TService* service);
    void ShowDeviceDetails(TDeviceInfo* device, TService* service);
    void Install(TDeviceInfo* device, TService* service);
    void ShowServiceDetails(TDeviceInfo* device, TService* service);

    // Frames of the device search and the name requests.
    void OnInquiryResult(const TInquiryResult& result) override;
    void OnInquiryComplete(std::uint8_t status) override;
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override;
    void NextNameRequest() override;

private:
    // The list's view: the tree follows the changes. The list's own name sequence is not used:
    // the page runs TQuerySequence.
    void DeviceAdded(const TDeviceInfo& device) override;
    void DeviceClassChanged(const TDeviceInfo& device) override;
    void DeviceNameChanged(const TDeviceInfo& device) override;
    void DeviceRemoving(const TDeviceInfo& device) override;
    void ServicesChanged(const TDeviceInfo& device) override;
    void NameAnswered(const BD_ADDR& address, const std::string& localName) override;
    void ShowStatus(const std::string& text) override;
    bool AutoQueryServices() const override;
    void QueryServices(TDeviceInfo& device) override;
    void NameSequenceEnded() override;
    void MarkInstalled(TDeviceInfo& device) override;
    // What the sequence asks of the page.
    bool StartQuery(TDeviceInfo& device, bool interactive) override;
    bool Ending() const override;
    // What the discovery dialogs report.
    void ServicesFound(const BD_ADDR& address, TServiceList& services) override;
    void ServiceListDelivered() override;

    void BuildPage();
    // UpdateButtons; explain lets the installation say why a service cannot be installed.
    void RefreshButtons(bool explain);
    // The buttons as the activities and the selection allow, all off while the port is busy.
    void ShowButtons();
    // The adapter search has the port: nothing on the page may send a frame.
    bool PortBusy() const;
    void QueryOrInstallSelected();
    void ShowContextMenu(const QPoint& position);
    // The context menu by keyboard (the menu key, Shift+F10): at the current node, where the
    // user's eyes are, not at the mouse.
    void ShowContextMenuAtCurrent();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void InstallEntry(TDeviceInfo* device, TService* service);
    // The page after a query: "Bereit" and the buttons free again.
    void FinishQuery();
    // The running query has ended (or the program is ending): the page and then whatever waited.
    void QueryFinished();

    TEnvironmentHost& host_;
    TSystemServices& services_;
    TAdapterSession& session_;
    TDeviceList list_;
    TQuerySequence sequence_{list_, *this, session_.Frames()};

    QWidget* page_ = nullptr;
    // On the page's tree widget, which goes with the page.
    std::unique_ptr<TEnvironmentTree> tree_;
    QWidget* buttons_ = nullptr;
    QLabel* sortLabel_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QComboBox* sortBox_ = nullptr;
    // What the activities and the selection allow of the buttons that send frames.
    bool searchAllowed_ = true;
    bool queryAllowed_ = false;
    bool installAllowed_ = false;

    TServiceQuery* hostQuery_ = nullptr;
    TServiceQuery* adapterQuery_ = nullptr;
    // One query at a time: the search and query buttons stay off while it runs.
    bool queryRunning_ = false;
    TServiceQuery* runningQuery_ = nullptr; // the dialog whose end the page waits for
    bool queryEndPosted_ = false;
    bool quitting_ = false;
};

#endif
