// The windows for keyboard and screen reader users: every control a user can reach has a name
// as the accessibility interfaces report it, Tab walks a window in reading order, and the
// device tree's context menu and the deletion of a pairing need no mouse.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/QuietMainWindow.h"
#include "tests/support/WindowControls.h"

#include "core/bt/ServiceRecord.h"
#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"
#include "gui/environment/TEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace {

// What a user can focus, press, type into or choose from.
bool IsInteractive(QAccessible::Role role) {
    // Labels, static texts, groupings and menu items fall to the default and need no name of their
    // own. A PageTab counts, so each tab of a tab widget must carry a name.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::PageTabList:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Item views and combo boxes name their rows by their texts: what counts is the control itself.
bool HasOwnChildren(QAccessible::Role role) {
    // A false result stops CollectUnnamed from going deeper. The rows of a tree, list or table and
    // the entries of a combo box are not checked, only the view or box itself.
    return role != QAccessible::Tree && role != QAccessible::List && role != QAccessible::Table &&
           role != QAccessible::ComboBox;
}

// The name a screen reader announces for a control. A combo box reports its current item as
// its name on some platforms; there only its own name or its label counts.
QString NameOf(QAccessibleInterface& control) {
    // For a combo box, the widget's own accessible name wins, then the first label relation with a
    // non-empty name. Otherwise the result is empty even when the current item has text, so a
    // combo box without either counts as unnamed.
    if (control.role() == QAccessible::ComboBox) {
        if (const QWidget* widget = qobject_cast<const QWidget*>(control.object());
            widget && !widget->accessibleName().isEmpty())
            return widget->accessibleName();
        // relations() yields pairs of an interface and its relation flags; only the labelling
        // interface is read.
        for (const auto& [label, relation] : control.relations(QAccessible::Label))
            if (label && !label->text(QAccessible::Name).isEmpty())
                return label->text(QAccessible::Name);
        return {};
    }
    // Trimmed, so a name of spaces alone counts as missing.
    return control.text(QAccessible::Name).trimmed();
}

void CollectUnnamed(QAccessibleInterface* node, const QString& window, QStringList& unnamed) {
    // An invisible node is skipped together with everything below it, so controls on hidden tab
    // pages go unchecked. This is why everyControlHasAName makes each page current in turn.
    if (!node || node->state().invisible)
        return;
    const QAccessible::Role role = node->role();
    if (IsInteractive(role) && NameOf(*node).isEmpty()) {
        const QObject* object = node->object();
        // A control is named by its objectName, else by its class name. For example, a push button
        // without an object name in window "W" is listed as "W: QPushButton (role 0x2b)", the role
        // written in lowercase hex.
        QString name = object ? object->objectName() : QString();
        if (name.isEmpty() && object)
            name = QString::fromLatin1(object->metaObject()->className());
        unnamed << QString("%1: %2 (role 0x%3)").arg(window, name).arg(int(role), 0, 16);
    }
    // The control's own name is checked before this return, so an unnamed tree is still reported
    // though its rows are not visited.
    if (!HasOwnChildren(role))
        return;
    for (int i = 0; i < node->childCount(); ++i)
        CollectUnnamed(node->child(i), window, unnamed);
}

QStringList Unnamed(QWidget& window) {
    // The window is shown first, since a window that was never shown reports itself invisible and
    // the walk would stop at its root.
    window.show();
    QStringList unnamed;
    CollectUnnamed(QAccessible::queryAccessibleInterface(&window), window.objectName(), unnamed);
    return unnamed;
}

// The focus chain as Tab walks it from first, up to the widget Tab comes back to.
QList<QWidget*> TabChain(QWidget& window, QWidget* first) {
    // Focus and Tab only take effect in the active window; if it does not become active in time,
    // the chain is empty.
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return {};
    // If first refuses focus, for instance because it is hidden or has no focus policy, nothing
    // has focus and the chain is empty.
    first->setFocus(Qt::TabFocusReason);
    if (!QApplication::focusWidget())
        return {};
    QList<QWidget*> chain{QApplication::focusWidget()};
    // At most 100 Tabs, so a chain holds at most 101 widgets. The walk ends as soon as focus is
    // lost or lands on a widget already collected, which is normally the wrap back to first.
    for (int step = 0; step < 100; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        // The wrapping step is never appended, so AgainstReadingOrder never sees the jump from the
        // last widget back to the first.
        if (!next || chain.contains(next))
            break;
        chain << next;
    }
    return chain;
}

// The two children of the widgets' closest common ancestor that hold them.
std::pair<const QWidget*, const QWidget*> Branches(const QWidget* a, const QWidget* b) {
    // For each ancestor of a, starting with a itself, this looks for an ancestor of b with the
    // same parent, so the lowest common parent is found first. Two check boxes in one group box
    // come back unchanged; a box in group G1 and a combo in group G2, both on page P, come back as
    // G1 and G2.
    for (const QWidget* upA = a; upA; upA = upA->parentWidget()) {
        for (const QWidget* upB = b; upB; upB = upB->parentWidget()) {
            if (upA->parentWidget() && upA->parentWidget() == upB->parentWidget())
                return {upA, upB};
        }
    }
    // Without a shared parent, as for widgets in different top-level windows, the widgets
    // themselves are compared.
    return {a, b};
}

QRect GlobalRect(const QWidget* widget) {
    // Mapped to screen coordinates, so widgets with different parents can be compared.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// Where Tab goes against reading order: from a widget to one above it, or to one left of it
// in the same row. A group of controls is read as one block: the controls of two groups side
// by side are compared by their groups.
QStringList AgainstReadingOrder(const QList<QWidget*>& chain) {
    QStringList wrong;
    for (int i = 1; i < chain.size(); ++i) {
        const auto [from, to] = Branches(chain[i - 1], chain[i]);
        const QRect a = GlobalRect(from);
        const QRect b = GlobalRect(to);
        // Two rects share a row when their vertical ranges overlap; QRect::bottom() is top +
        // height − 1. With a at y 10 to 29 and b starting at y 25, both lie in one row. If b
        // starts at y 30, they do not.
        const bool sameRow = b.top() < a.bottom() && b.bottom() > a.top();
        // Within a row, b must not start left of a. Between rows, only the tops count, so stepping
        // down to a row that starts further left passes, and stepping up to an earlier row fails.
        const bool ok = sameRow ? b.left() >= a.left() : b.top() >= a.top();
        if (!ok)
            wrong << QString("%1 -> %2").arg(chain[i - 1]->objectName(), chain[i]->objectName());
    }
    return wrong;
}

QStringList Names(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets)
        names << widget->objectName();
    return names;
}

// The info page's link as a build that names the maker's service page shows it.
void ShowServiceLink(const TForm1Controls& ui) {
    // The .invalid top-level domain is reserved and never resolves. Both the label and the link
    // are shown, so the link can take part in the Tab walk.
    ui.LabelServiceURL->setText("https://service.invalid/");
    ui.LOnlineService->show();
    ui.LabelServiceURL->show();
}

TDeviceInfo Device() {
    TDeviceInfo device;
    // Bytes are stored least significant first, as the other tests' displayed addresses show: this
    // one reads 00-0A-3A-12-34-56.
    device.address = BD_ADDR{0x56, 0x34, 0x12, 0x3A, 0x0A, 0x00};
    device.name = "Drucker";
    device.classOfDevice = 0x040680;
    return device;
}

TService Service() {
    TService service;
    service.valid = true;
    service.record = std::make_unique<ServiceRecord>();
    service.record->name = "Serielle Schnittstelle";
    service.record->kind = SERVICE_KIND_SERIAL;
    service.record->psm = 3;
    service.record->channel = 1;
    return service;
}

// The popup a keyboard shortcut opened, seen while it is open and then closed.
struct TOpenedMenu {
    // The popup's objectName, its action texts without separators, and its top-left corner in
    // screen coordinates, which is what pos() gives for a top-level popup.
    QString name;
    QStringList actions;
    QPoint position;
};

// A menu opened with exec() runs its own event loop, so keys() does not return while it is open.
// The 10 ms timer fires inside that loop, records the popup and closes it, which lets keys()
// return. If no menu opens, the result stays empty after the 50 ms wait.
std::optional<TOpenedMenu> MenuOpenedBy(const std::function<void()>& keys) {
    std::optional<TOpenedMenu> opened;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QStringList actions;
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    actions << action->text();
            opened = TOpenedMenu{menu->objectName(), actions, menu->pos()};
            menu->close();
        }
    });
    watcher.start();
    keys();
    // The wait also lets the timer catch a popup that keys() opened without blocking.
    QTest::qWait(50);
    return opened;
}

// Takes the addresses the program hands to the desktop, in place of a browser.
class TUrlCatcher : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, with the URL as its
    // only argument.
    void Open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The interfaces answer whether or not an assistive technology listens.
        QAccessible::setActive(true);
    }

    void everyControlHasAName() {
        TSettingsSandbox sandbox;
        TScriptedUser user;
        TSessionForm form = QuietMainWindow();
        form->SetLinkState(1);
        TInquiryResult found;
        found.address = Device().address;
        found.classOfDevice = Device().classOfDevice;
        form->Environment().Devices().OnInquiryResult(found);
        QStringList unnamed;
        QTabWidget* pages = Controls(*form).PageControl1;
        // Each page is made current in turn because hidden pages are skipped. Controls outside the
        // pages are found on every pass and are listed once.
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            for (const QString& control : Unnamed(*form))
                if (!unnamed.contains(control))
                    unnamed << control;
        }

        TConfigSync& sync = form.Sync();
        TAdapterSession& session = form.Session();
        const TDeviceInfo device = Device();
        const TService service = Service();
        // Each dialog is parented to the form but owned by the vector, which is declared after
        // form and so is destroyed first.
        std::vector<std::unique_ptr<QWidget>> dialogs;
        dialogs.push_back(std::make_unique<TFRS232Settings>(sync, form.get()));
        dialogs.push_back(std::make_unique<TFATSettings>(sync, form.get()));
        dialogs.push_back(std::make_unique<TFDevDetails>(device, form.get()));
        dialogs.push_back(std::make_unique<TFServiceDetails>(service, form.get()));
        dialogs.push_back(std::make_unique<TFSDP>(session, form.get()));
        dialogs.push_back(std::make_unique<TFSDP2>(session, form.get()));
        dialogs.push_back(std::make_unique<TFTestCon>(session, form.get()));
        dialogs.push_back(std::make_unique<TFAskHigherCOM>(form.get()));
        // The PIN dialog is held by a raw pointer with the form as its parent, and it is ended
        // through Refuse rather than deleted here.
        auto* pin = new TFAsk4PIN(form.get(), session.Frames(), "Drucker", device.address);
        for (const auto& dialog : dialogs) {
            unnamed << Unnamed(*dialog);
            dialog->hide();
        }
        unnamed << Unnamed(*pin);
        pin->Refuse();
        // All unnamed controls are gathered before this single check, so one failure lists every
        // one of them.
        QVERIFY2(unnamed.isEmpty(), qPrintable("controls without a name:\n" + unnamed.join('\n')));
    }

    void tabWalksTheMainWindowsPagesInReadingOrder_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("settings") << "TSSettings";
        QTest::newRow("environment") << "TSEnvironment";
        QTest::newRow("info") << "TSInfo";
    }
    void tabWalksTheMainWindowsPagesInReadingOrder() {
        QFETCH(QString, page);
        TSessionForm form = QuietMainWindow();
        form->SetLinkState(1);
        TForm1Controls ui = Controls(*form);
        ui.PageControl1->setCurrentWidget(ControlOf<QWidget>(*form, page.toLatin1().constData()));
        ui.ELocalName->setText("Tessarlink"); // something to apply: Übernehmen takes part
        ShowServiceLink(ui);
        // Starting at the tab bar, the chain covers the current page's controls and the buttons
        // outside the pages.
        const QList<QWidget*> chain = TabChain(*form, ui.PageControl1->tabBar());
        const QStringList names = Names(chain);
        // Only membership is checked here; the order comes from AgainstReadingOrder below.
        const QStringList expected =
            page == "TSSettings" ? QStringList{"ELocalName", "CBAutoSDP", "BApply", "BExit"}
            : page == "TSEnvironment"
                ? QStringList{"TVDevices", "BSearchDevices", "CBSort", "BExit"}
                : QStringList{"EBD_ADDR", "EFirmwareVersion", "LabelServiceURL", "BExit"};
        for (const QString& name : expected)
            QVERIFY2(names.contains(name), qPrintable(name + " not in " + names.join(", ")));
        // AgainstReadingOrder runs a second time only to build the failure message.
        QVERIFY2(AgainstReadingOrder(chain).isEmpty(),
                 qPrintable(AgainstReadingOrder(chain).join(", ") + " in " + names.join(", ")));
    }

    void tabWalksTheRS232DialogInReadingOrder() {
        TAdapterSession session;
        TConfigSync sync(session);
        TFRS232Settings dialog(sync);
        TRS232Controls ui = Controls(dialog);
        // Both options are switched on before the walk, so the chain is taken with them enabled
        // and CBAckNak is expected in it.
        dialog.EnableAckNak();
        dialog.EnableLowLatency();
        const QList<QWidget*> chain = TabChain(dialog, ui.CBBaudRate);
        QVERIFY(chain.contains(ui.CBFlowControl));
        QVERIFY(chain.contains(ui.CBSendRPN));
        QVERIFY(chain.contains(ui.CBAckNak));
        QVERIFY(chain.contains(ui.BCancel));
        QVERIFY2(AgainstReadingOrder(chain).isEmpty(),
                 qPrintable(AgainstReadingOrder(chain).join(", ") + " in " + Names(chain).join(", ")));
    }

    // The other dialogs, from the first control of their focus chain.
    void tabWalksEveryDialogInReadingOrder() {
        TSessionForm form; // not shown: each dialog is the active window in turn
        form->GPTimer()->stop();
        const TDeviceInfo device = Device();
        const TService service = Service();
        std::vector<std::unique_ptr<QWidget>> dialogs;
        // Unlike in everyControlHasAName, these dialogs have no parent, so each is a top-level
        // window that can become active.
        dialogs.push_back(std::make_unique<TFATSettings>(form.Sync()));
        dialogs.push_back(std::make_unique<TFDevDetails>(device));
        dialogs.push_back(std::make_unique<TFServiceDetails>(service));
        dialogs.push_back(std::make_unique<TFSDP>(form.Session()));
        dialogs.push_back(std::make_unique<TFSDP2>(form.Session()));
        dialogs.push_back(std::make_unique<TFTestCon>(form.Session()));
        dialogs.push_back(std::make_unique<TFAskHigherCOM>());
        QStringList wrong;
        for (const auto& dialog : dialogs) {
            dialog->show();
            // This follows the focus chain, which is circular, to the first widget that accepts
            // Tab and is visible and enabled. If none exists, first ends at the dialog itself.
            QWidget* first = dialog->nextInFocusChain();
            while (first != dialog.get() &&
                   !(first->focusPolicy() & Qt::TabFocus && first->isVisible() && first->isEnabled()))
                first = first->nextInFocusChain();
            const QList<QWidget*> chain = TabChain(*dialog, first);
            for (const QString& step : AgainstReadingOrder(chain))
                wrong << dialog->objectName() + ": " + step + " in " + Names(chain).join(", ");
            dialog->hide();
        }
        // The PIN dialog's walk starts at its PIN field.
        auto* pin = new TFAsk4PIN(form.get(), form.Session().Frames(), "Drucker", device.address);
        const QList<QWidget*> pinChain = TabChain(*pin, Controls(*pin).EPIN);
        for (const QString& step : AgainstReadingOrder(pinChain))
            wrong << "TFAsk4PIN: " + step + " in " + Names(pinChain).join(", ");
        pin->Refuse();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    void theMenuKeysOpenTheTreesMenuAtTheCurrentNode() {
        TSessionForm form = QuietMainWindow();
        form->SetLinkState(1);
        TEnvironment& env = form->Environment();
        // The three addresses differ only in their least significant byte, giving three nodes in
        // the tree.
        for (std::uint8_t last : {0x01, 0x02, 0x03}) {
            TInquiryResult found;
            found.address = BD_ADDR{last, 0x00, 0x00, 0x3A, 0x0A, 0x00};
            found.classOfDevice = 0x040680;
            env.Devices().OnInquiryResult(found);
        }
        auto* tree = form->findChild<QTreeWidget*>("TVDevices");
        QTreeWidgetItem* third = tree->topLevelItem(2);
        tree->setFocus();
        tree->setCurrentItem(third);
        // The third node's rect, taken in viewport coordinates and mapped to screen coordinates,
        // so it can be compared with the menu's position.
        const QRect node(tree->viewport()->mapToGlobal(tree->visualItemRect(third).topLeft()),
                         tree->visualItemRect(third).size());

        using Keys = std::function<void()>;
        // The third way sends the event positioned at the tree's top-left corner. Since the menu
        // is still expected at the node, its position must come from the current item, not from
        // the event.
        const std::vector<std::pair<const char*, Keys>> ways = {
            {"Menu key", [tree] { QTest::keyClick(tree, Qt::Key_Menu); }},
            {"Shift+F10", [tree] { QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier); }},
            {"keyboard context menu event",
             [tree] {
                 QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                         tree->mapToGlobal(QPoint(0, 0)));
                 QApplication::sendEvent(tree, &event);
             }},
        };
        for (const auto& [way, keys] : ways) {
            const std::optional<TOpenedMenu> menu = MenuOpenedBy(keys);
            QVERIFY2(menu, way);
            // Separators are left out of the collected actions, so only these four texts are
            // compared.
            QCOMPARE(menu->name, QString("PMEnvironment"));
            QCOMPARE(menu->actions, QStringList({"Dienste erfragen", "Invalidiere Namen",
                                                 "Invalidiere alle Namen", "Details"}));
            // At the node, not wherever the mouse happens to be.
            QVERIFY2(node.adjusted(-2, -2, 2, 2).contains(menu->position),
                     qPrintable(QString("%1: menu at %2,%3, node at %4,%5 %6x%7")
                                    .arg(way)
                                    .arg(menu->position.x())
                                    .arg(menu->position.y())
                                    .arg(node.x())
                                    .arg(node.y())
                                    .arg(node.width())
                                    .arg(node.height())));
        }
        // Other keys stay the tree's.
        QVERIFY(!MenuOpenedBy([tree] { QTest::keyClick(tree, Qt::Key_F10); }));
        // Up is still handled by the tree: the current item moves from the third node to the
        // second, which the next line checks.
        QVERIFY(!MenuOpenedBy([tree] { QTest::keyClick(tree, Qt::Key_Up); }));
        QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    }

    void theServiceLinkFollowsItsKeys() {
        TSessionForm form = QuietMainWindow();
        form->SetLinkState(1);
        TForm1Controls ui = Controls(*form);
        ui.PageControl1->setCurrentWidget(ui.TSInfo);
        ShowServiceLink(ui);
        TUrlCatcher desktop;
        // Every https URL the program opens is routed to desktop.Open instead of a browser.
        QDesktopServices::setUrlHandler("https", &desktop, "Open");
        // The guard removes the handler even when a check below fails and leaves the test early.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        ui.LabelServiceURL->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A})
            QTest::keyClick(ui.LabelServiceURL, key);
        // Return, Enter and Space each open the link once; A does not, so three identical URLs are
        // expected.
        QCOMPARE(desktop.opened, QList<QUrl>(3, QUrl("https://service.invalid/")));
    }

    void aPairingIsDeletedByKeyboard() {
        TScriptedUser user;
        TSessionForm form = QuietMainWindow();
        form->SetLinkState(1);
        TPairedControls paired = PairedControls(*form);
        Controls(*form).PageControl1->setCurrentWidget(paired.TSPairedDevices);
        // Each frame carries a six-byte address, least significant first. The second address reads
        // 00-0A-3A-00-00-02.
        for (const char last : {'\x01', '\x02'})
            form.Session().Dispatch(
                FrameBlockOf(TL_EV_PAIRED_DEVICE, std::string{last, 0, 0, 0x3A, 0x0A, 0}));
        form.Session().Dispatch(FrameBlockOf(TL_EV_PAIRED_LIST_END, std::string()));
        QCOMPARE(paired.SGPaired->rowCount(), 2);
        // Tab leaves the grid for its button.
        const QList<QWidget*> chain = TabChain(*form, paired.SGPaired);
        QVERIFY2(chain.size() > 1 && chain[1] == paired.BDeletePairing, qPrintable(Names(chain).join(", ")));
        // Delete in the grid asks for the pairing of the current row.
        paired.SGPaired->setFocus();
        // Row 1 holds the second address, which the confirmation box must name; TScriptedUser
        // records the box instead of showing it.
        paired.SGPaired->setCurrentCell(1, 0);
        QTest::keyClick(paired.SGPaired, Qt::Key_Delete);
        QCOMPARE(user.boxes.size(), std::size_t(1));
        QVERIFY2(user.boxes[0].text.contains("00-0A-3A-00-00-02"), qPrintable(user.boxes[0].text));
    }
};

// QTEST_MAIN creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
