#ifndef TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENTTREE_H
#define TESSARLINK_GUI_ENVIRONMENT_TENVIRONMENTTREE_H

#include "core/devices/DeviceList.h"

#include <QHash>

class QTreeWidget;
class QTreeWidgetItem;
class TSystemServices;

// The tree of the environment page: a top-level node for each device of the list and below it a
// node for each of its services that shows. Which services show, their texts and icons and the
// text a name sorts by are ServiceNodes' rules; this class keeps the nodes in step with the
// list, sorts them as the user chose and draws the master-mode target and the installed service
// in bold. It works on the page's tree widget and knows no other control of the page.
class TEnvironmentTree {
public:
    enum class TSort { None, Name, DeviceClass };

    // Gives widget its look and its delegate; services tell which device is the master-mode
    // target. Both outlive this object, which never touches the widget after the page has gone.
    TEnvironmentTree(QTreeWidget& widget, TSystemServices& services);
    TEnvironmentTree(const TEnvironmentTree&) = delete;
    TEnvironmentTree& operator=(const TEnvironmentTree&) = delete;

    QTreeWidget& Widget() const { return widget_; }
    // The node the user selected, or nullptr.
    QTreeWidgetItem* SelectedNode() const;
    bool IsEmpty() const;

    // The device or service behind a tree node, or nullptr.
    TDeviceInfo* FindDeviceByNode(const QTreeWidgetItem* node) const;
    TService* FindServiceEntryByNode(const QTreeWidgetItem* node) const;
    TDeviceInfo* FindDeviceOfServiceNode(const QTreeWidgetItem* node) const;
    QTreeWidgetItem* NodeOf(const TDeviceInfo& device) const;
    QTreeWidgetItem* NodeOf(const TService& service) const;
    // A service entry shown in bold (installed) or a device in bold (master-mode target).
    bool IsEmphasised(const QTreeWidgetItem* node) const;

    // Draws the nodes anew (the master-mode target or a mark changed).
    void Repaint();

    // Sorts the whole tree at once; nodes added or renamed later take their places.
    void SetSort(TSort sort);
    TSort Sort() const { return sort_; }

    // The device list's changes, as its view hears them.
    void DeviceAdded(const TDeviceInfo& device);
    // A new icon; the services' nodes go, the text stays until the next name answer.
    void DeviceClassChanged(const TDeviceInfo& device);
    void DeviceNameChanged(const TDeviceInfo& device);
    // The device's node goes with its services' nodes; false when it had none.
    bool DeviceRemoving(const TDeviceInfo& device);
    void ServicesChanged(const TDeviceInfo& device);
    // The service's installed mark was set or cleared: its node says so.
    void ServiceMarkChanged(const TService& service);

private:
    void BuildServiceNodes(const TDeviceInfo& device);
    void DeleteServiceNodes(const TDeviceInfo& device);
    // A node's new text; its level sorts again when it changed.
    void SetNodeText(QTreeWidgetItem* node, const QString& text);
    void SortLevel(QTreeWidgetItem* parent);

    QTreeWidget& widget_;
    TSystemServices& services_;
    QHash<const TDeviceInfo*, QTreeWidgetItem*> deviceNodes_;
    QHash<const TService*, QTreeWidgetItem*> serviceNodes_;
    TSort sort_ = TSort::None;
};

#endif
