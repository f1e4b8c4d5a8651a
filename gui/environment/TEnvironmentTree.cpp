/*
 * Shows the device list as a two-level tree: a top-level node for each device and, below it, the
 * nodes of its shown services. Each node stores the address of its device or service entry in a
 * data role, and two hashes map those entries back to their nodes, so lookups work both ways.
 * Every add and delete here updates the hashes together with the tree. Nodes sort through
 * TEnvNode, which reads the tree's current sort choice. The delegate asks IsEmphasised each time
 * it paints, which is why Repaint is enough after the master-mode target or a mark changes.
 */
#include "gui/environment/TEnvironmentTree.h"

#include "core/bt/ClassOfDevice.h"
#include "core/config/TSystemServices.h"
#include "core/devices/ServiceNodes.h"
#include "gui/base/LocalText.h"
#include "gui/environment/CoDIcons.h"

#include <QApplication>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kTreeIndent = 19;

// What a node stands for: one of the list's devices, or one service entry of a device.
constexpr int kDeviceRole = Qt::UserRole + 1;
// Nodes store their entry's address as a quintptr under one of these roles. Device nodes get only
// kDeviceRole and service nodes only kServiceRole, so a device node reads back nullptr under
// kServiceRole.
constexpr int kServiceRole = Qt::UserRole + 2;

// A null node, or a role the node never got, yields a QVariant whose quintptr is 0, so the result
// is nullptr.
template <class T> T* PointerOf(const QTreeWidgetItem* node, int role) {
    return node ? reinterpret_cast<T*>(node->data(0, role).value<quintptr>()) : nullptr;
}

QString AddressText(const BD_ADDR& address) {
    return QString::fromLatin1(BdAddrToText(address).c_str());
}

// A tree node that sorts by the tree's current choice.
class TEnvNode final : public QTreeWidgetItem {
public:
    TEnvNode(const TEnvironmentTree& tree, int icon) : tree_(tree), icon_(icon) { SetIcon(icon); }

    void SetIcon(int icon) {
        icon_ = icon;
        setIcon(0, CoDIcon(icon));
    }

    // Every node this tree creates is a TEnvNode, so the cast holds. By device class, nodes order
    // by icon index, so devices with the same icon end up next to each other. Otherwise the
    // ServiceNodes sort text of column 0 is compared in the locale's order.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto& node = static_cast<const TEnvNode&>(other);
        if (tree_.Sort() == TEnvironmentTree::TSort::DeviceClass)
            return icon_ < node.icon_;
        return QString::localeAwareCompare(SortText(), node.SortText()) < 0;
    }

private:
    QString SortText() const { return QString::fromStdString(NameSortText(text(0).toStdString())); }

    const TEnvironmentTree& tree_;
    int icon_;
};

// Draws the master-mode target and the installed service in bold, and cuts a device's name
// instead of its address where the row is too narrow for both.
class TEmphasisDelegate final : public QStyledItemDelegate {
public:
    TEmphasisDelegate(const TEnvironmentTree& tree, QTreeWidget& widget)
        : QStyledItemDelegate(&widget), tree_(tree), widget_(widget) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QTreeWidgetItem* node = NodeAt(index);
        // Bold is decided again at each paint from the current state; it is not stored in the
        // node.
        option->font.setBold(node && tree_.IsEmphasised(node));
        if (const TDeviceInfo* device = tree_.FindDeviceByNode(node))
            KeepAddressVisible(*option, *device);
    }

private:
    // The style cuts a text too long for its cell at the end, where the address stands.
    static void KeepAddressVisible(QStyleOptionViewItem& option, const TDeviceInfo& device) {
        const QString address = " (" + AddressText(device.address) + ")";
        // Nothing changes when the device has no name, the cell has no geometry yet, or the text
        // is not of the "name (address)" form.
        if (device.name.empty() || !option.rect.isValid() || !option.text.endsWith(address))
            return;
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The style keeps this margin on both sides of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // Example: a text rectangle 120 px wide with a margin of 3 leaves 114 px of room. A 150 px
        // text whose address part is 70 px gets its name cut to 44 px, and the address stays
        // whole. max(0, ...) keeps the width from going negative when the address alone is wider
        // than the room.
        const int room =
            style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).width() - 2 * margin;
        const QFontMetrics metrics(option.font);
        if (metrics.horizontalAdvance(option.text) <= room)
            return;
        const QString name = option.text.left(option.text.size() - address.size());
        option.text =
            metrics.elidedText(name, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(address))) +
            address;
    }

    // The tree has only two levels, so a row's parent, if it has one, is a top-level device node.
    const QTreeWidgetItem* NodeAt(const QModelIndex& index) const {
        const QModelIndex parent = index.parent();
        if (!parent.isValid())
            return widget_.topLevelItem(index.row());
        const QTreeWidgetItem* device = widget_.topLevelItem(parent.row());
        return device ? device->child(index.row()) : nullptr;
    }

    const TEnvironmentTree& tree_;
    const QTreeWidget& widget_;
};

} // namespace

// The delegate gets the widget as its Qt parent, so the widget deletes it. The delegate holds a
// reference to this object for its sort and emphasis queries.
TEnvironmentTree::TEnvironmentTree(QTreeWidget& widget, TSystemServices& services)
    : widget_(widget), services_(services) {
    widget_.setHeaderHidden(true);
    widget_.setColumnCount(1);
    widget_.setIndentation(kTreeIndent);
    widget_.setIconSize(QSize(16, 16));
    widget_.setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget_.setSelectionMode(QAbstractItemView::SingleSelection);
    widget_.setUniformRowHeights(true);
    widget_.setItemDelegate(new TEmphasisDelegate(*this, widget_));
}

// Single selection means the list holds at most one node.
QTreeWidgetItem* TEnvironmentTree::SelectedNode() const {
    const QList<QTreeWidgetItem*> selected = widget_.selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool TEnvironmentTree::IsEmpty() const {
    return widget_.topLevelItemCount() == 0;
}

// --- Nodes --------------------------------------------------------------------------------------

TDeviceInfo* TEnvironmentTree::FindDeviceByNode(const QTreeWidgetItem* node) const {
    return PointerOf<TDeviceInfo>(node, kDeviceRole);
}

TService* TEnvironmentTree::FindServiceEntryByNode(const QTreeWidgetItem* node) const {
    return PointerOf<TService>(node, kServiceRole);
}

TDeviceInfo* TEnvironmentTree::FindDeviceOfServiceNode(const QTreeWidgetItem* node) const {
    return FindServiceEntryByNode(node) ? FindDeviceByNode(node->parent()) : nullptr;
}

// value() gives nullptr for an entry without a node: one never added, one already removed, or a
// service that does not show.
QTreeWidgetItem* TEnvironmentTree::NodeOf(const TDeviceInfo& device) const {
    return deviceNodes_.value(&device);
}

QTreeWidgetItem* TEnvironmentTree::NodeOf(const TService& service) const {
    return serviceNodes_.value(&service);
}

// A null node, or a node with neither role, is never bold.
bool TEnvironmentTree::IsEmphasised(const QTreeWidgetItem* node) const {
    if (const TDeviceInfo* device = FindDeviceByNode(node))
        return services_.IsMasterTarget(*device);
    if (const TService* service = FindServiceEntryByNode(node))
        return !service->installedMark.empty();
    return false;
}

void TEnvironmentTree::Repaint() {
    widget_.viewport()->update();
}

// --- Sorting and texts --------------------------------------------------------------------------

void TEnvironmentTree::SetSort(TSort sort) {
    sort_ = sort;
    // With None the present order stays as it is; nothing is sorted back.
    if (sort_ != TSort::None)
        widget_.sortItems(0, Qt::AscendingOrder);
}

void TEnvironmentTree::SortLevel(QTreeWidgetItem* parent) {
    if (sort_ != TSort::None)
        (parent ? parent : widget_.invisibleRootItem())->sortChildren(0, Qt::AscendingOrder);
}

void TEnvironmentTree::SetNodeText(QTreeWidgetItem* node, const QString& text) {
    // An unchanged text returns early, so repeated name answers cause no resort.
    if (node->text(0) == text)
        return;
    node->setText(0, text);
    SortLevel(node->parent());
}

void TEnvironmentTree::ServiceMarkChanged(const TService& service) {
    if (QTreeWidgetItem* node = NodeOf(service))
        SetNodeText(node, FromLocal(ServiceDisplayText(service)));
}

// --- Service nodes ------------------------------------------------------------------------------

void TEnvironmentTree::BuildServiceNodes(const TDeviceInfo& device) {
    QTreeWidgetItem* deviceNode = NodeOf(device);
    // A device without a node gets no nodes for its services either.
    if (!deviceNode)
        return;
    // Nodes are appended without clearing first; ServicesChanged calls DeleteServiceNodes before
    // this so that a service never shows twice.
    for (const auto& service : device.services) {
        if (!IsShownService(*service))
            continue;
        auto* node = new TEnvNode(*this, ServiceIconIndex(*service));
        node->setText(0, FromLocal(ServiceDisplayText(*service)));
        node->setData(0, kServiceRole, QVariant::fromValue(reinterpret_cast<quintptr>(service.get())));
        deviceNode->addChild(node);
        serviceNodes_.insert(service.get(), node);
    }
    // Expanded so that the new service nodes are visible without a click.
    deviceNode->setExpanded(true);
}

void TEnvironmentTree::DeleteServiceNodes(const TDeviceInfo& device) {
    QTreeWidgetItem* deviceNode = NodeOf(device);
    if (!deviceNode)
        return;
    // The hash entries go first, while the nodes still exist to be asked for their parent.
    // Deleting the children first would leave this loop reading freed nodes.
    for (QHash<const TService*, QTreeWidgetItem*>::iterator it = serviceNodes_.begin();
         it != serviceNodes_.end();) {
        if (it.value()->parent() == deviceNode)
            it = serviceNodes_.erase(it);
        else
            ++it;
    }
    // takeChildren detaches the children, and qDeleteAll frees them.
    qDeleteAll(deviceNode->takeChildren());
}

// --- The list's changes -------------------------------------------------------------------------

void TEnvironmentTree::DeviceAdded(const TDeviceInfo& device) {
    auto* node = new TEnvNode(*this, DeviceIconIndex(device.classOfDevice));
    node->setText(0, FromLocal(DeviceDisplayText(device)));
    // The device's address is both the stored pointer and the deviceNodes_ key, so the device must
    // stay in place while its node exists. DeviceRemoving drops both.
    node->setData(0, kDeviceRole, QVariant::fromValue(reinterpret_cast<quintptr>(&device)));
    widget_.addTopLevelItem(node);
    deviceNodes_.insert(&device, node);
    node->setExpanded(true);
}

void TEnvironmentTree::DeviceClassChanged(const TDeviceInfo& device) {
    if (QTreeWidgetItem* node = NodeOf(device)) {
        // Only the icon is updated here; the service nodes are dropped and not rebuilt.
        static_cast<TEnvNode*>(node)->SetIcon(DeviceIconIndex(device.classOfDevice));
        DeleteServiceNodes(device);
    }
}

void TEnvironmentTree::DeviceNameChanged(const TDeviceInfo& device) {
    if (QTreeWidgetItem* node = NodeOf(device))
        SetNodeText(node, FromLocal(DeviceDisplayText(device)));
}

bool TEnvironmentTree::DeviceRemoving(const TDeviceInfo& device) {
    QTreeWidgetItem* node = NodeOf(device);
    if (!node)
        return false;
    // Service nodes go first, because DeleteServiceNodes finds the device node through
    // deviceNodes_, and the next line removes that entry.
    DeleteServiceNodes(device);
    deviceNodes_.remove(&device);
    // Deleting a QTreeWidgetItem also takes it out of the tree.
    delete node;
    return true;
}

void TEnvironmentTree::ServicesChanged(const TDeviceInfo& device) {
    // All service nodes are replaced, so a device whose service list shrank or grew shows only its
    // current services.
    DeleteServiceNodes(device);
    BuildServiceNodes(device);
}
