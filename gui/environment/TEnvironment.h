#ifndef TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENT_H
#define TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENT_H

#include "core/devices/DeviceList.h"
#include "core/devices/QuerySequence.h"
#include "core/devices/TServiceQuery.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"

#include <QAction>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTreeWidget;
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
// the devices as a tree with their services below them, starts searches and service queries,
// opens the details dialogs and installs a service as the master-mode target. The main window
// creates the one instance; it takes the inquiry and name messages as a frame receiver.
class TEnvironment final : public QObject,
                           public TDispatchHandlers,
                           private TDeviceListView,
                           private TInstalledMarker,
                           private TServiceQueryClient,
                           private TQuerySequenceHost {
    Q_OBJECT

public:
    enum class TActivity { SearchStarted, SearchFinished, QueryStarted, QueryFinished };
    enum class TSort { None, Name, DeviceClass };

    TEnvironment(TEnvironmentHost& host, TSystemServices& services, TAdapterSession& session);
    ~TEnvironment() override;

    TDeviceList& Devices() { return list_; }
    QWidget* Page() const { return page_; }

    // An inquiry of 8 seconds, said in the status bar.
    void StartDeviceSearch();
    void SetActivity(TActivity activity);
    void UpdateButtons();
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

    // The device or service behind a tree node, or nullptr.
    TDeviceInfo* FindDeviceByNode(const QTreeWidgetItem* node) const;
    TService* FindServiceEntryByNode(const QTreeWidgetItem* node) const;
    TDeviceInfo* FindDeviceOfServiceNode(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* NodeOf(const TDeviceInfo& device) const;
    QTreeWidgetItem* NodeOf(const TService& service) const;
    // A service entry shown in bold (installed) or a device in bold (master-mode target).
    bool IsEmphasised(const QTreeWidgetItem* node) const;

    // The tree draws the master-mode target anew (its settings changed).
    void Repaint();

    void SetSort(TSort sort);
    TSort Sort() const { return sort_; }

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
    // The list's view. The list's own name sequence is not used: the page runs TQuerySequence.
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
    void BuildServiceNodes(const TDeviceInfo& device);
    void DeleteServiceNodes(const TDeviceInfo& device);
    void SetNodeText(QTreeWidgetItem* node, const QString& text);
    void SortLevel(QTreeWidgetItem* parent);
    void QueryOrInstallSelected();
    void ShowContextMenu(const QPoint& position);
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
    QTreeWidget* tree_ = nullptr;
    QWidget* buttons_ = nullptr;
    QLabel* sortLabel_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* queryButton_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QComboBox* sortBox_ = nullptr;

    QHash<const TDeviceInfo*, QTreeWidgetItem*> deviceNodes_;
    QHash<const TService*, QTreeWidgetItem*> serviceNodes_;
    TSort sort_ = TSort::None;

    TServiceQuery* hostQuery_ = nullptr;
    TServiceQuery* adapterQuery_ = nullptr;
    // One query at a time: the search and query buttons stay off while it runs.
    bool queryRunning_ = false;
    TServiceQuery* runningQuery_ = nullptr; // the dialog whose end the page waits for
    bool queryEndPosted_ = false;
    bool quitting_ = false;
};

#endif
