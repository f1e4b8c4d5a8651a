// The Bluetooth environment page: the tree fed by inquiry results and name answers, the button
// states of searches and queries, which services show and how, sorting, installing a service
// from the tree, and the context menu.
#include "tests/support/FormsTestSupport.h"
#include "tests/support/FrameBlocks.h"
#include "tests/support/QuietMainWindow.h"
#include "tests/support/WindowControls.h"

#include "core/bt/Uuid.h"
#include "core/devices/ServiceNodes.h"
#include "core/devices/TServiceQuery.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Strings.h"
#include "gui/environment/CoDIcons.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TForm1.h"

#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <map>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The array holds the lowest byte first, so `last` is stored at index 0 and shown at the end of
// the address text.
BD_ADDR Address(std::uint8_t last) {
    return BD_ADDR{last, 0x00, 0x00, 0x3A, 0x0A, 0x00}; // 00-0A-3A-00-00-<last>
}

// Node icons are compared through the cache key of the icon that CoDIcon returns for an index, so
// a check passes only when the node holds that same icon.
qint64 CoDIconKey(int index) {
    return CoDIcon(index).cacheKey();
}

// Builds a record for a 16-bit class id, passed to UuidFrom16 high byte first. Only 0x1101 gets
// the serial kind; every other id stays unknown. The PSM is always 3, and the channel defaults to
// 1.
std::unique_ptr<ServiceRecord> Record(std::uint16_t uuid16, const std::string& name,
                                      std::uint16_t channel = 1) {
    auto record = std::make_unique<ServiceRecord>();
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(uuid16 >> 8), static_cast<std::uint8_t>(uuid16)};
    UuidFrom16(record->classUuid, bytes);
    record->name = name;
    record->kind = uuid16 == 0x1101 ? SERVICE_KIND_SERIAL : SERVICE_KIND_UNKNOWN;
    record->psm = 3;
    record->channel = channel;
    return record;
}

// Like the dialog tests, an entry is valid only when its record's kind is known.
std::unique_ptr<TService> Entry(std::unique_ptr<ServiceRecord> record) {
    auto service = std::make_unique<TService>();
    service->valid = record->kind != SERVICE_KIND_UNKNOWN;
    service->record = std::move(record);
    return service;
}

// A discovery dialog that answers after a moment with the services it was given.
class TFakeQuery final : public TServiceQuery {
public:
    // Records the call, marks itself busy and answers after 20 ms. The timer takes env as its
    // context object, so the answer is dropped if that object is destroyed first.
    void StartQuery(TDeviceInfo& device, bool interactive) override {
        ++queries;
        lastInteractive = interactive;
        busy_ = true;
        const BD_ADDR address = device.address;
        // Nothing comes once the page has gone.
        QTimer::singleShot(20, env, [this, address] {
            if (env) {
                TServiceList services;
                // answer holds factories rather than entries, because an entry owns its record
                // through a unique_ptr; each query needs fresh copies.
                for (const auto& make : answer)
                    services.push_back(make());
                // The services are stored before busy is cleared and QueryEnded is called, so the
                // page finds them in the device list once it hears that the query ended.
                env->Devices().SetDeviceServices(address, services);
                busy_ = false;
                env->QueryEnded();
            }
        });
    }
    bool IsBusy() const override { return busy_; }

    // The fake query has no client to tell; the page is reached through env instead.
    void SetClient(TServiceQueryClient*) override {}

    // The page it answers to.
    TEnvironment* env = nullptr;
    int queries = 0;
    bool lastInteractive = false;
    // Makers for the services each query returns; with none, a query stores an empty list.
    std::vector<std::function<std::unique_ptr<TService>()>> answer;

private:
    bool busy_ = false;
};

// The main window with its environment page, without the start-up routine.
struct TPage {
    // The member initialisers have already built the window and the frame recorder. The body looks
    // up the page's widgets by object name and installs the fake as both service queries, so no
    // real discovery dialog opens.
    TPage() {
        env = &form->Environment();
        fakeQuery.env = env;
        tree = form->findChild<QTreeWidget*>("TVDevices");
        search = form->findChild<QPushButton*>("BSearchDevices");
        query = form->findChild<QPushButton*>("BQueryServices");
        install = form->findChild<QPushButton*>("BInstall");
        env->SetServiceQueries(&fakeQuery, &fakeQuery);
    }
    // Detaches the fake before the members are destroyed, so the page holds no pointer to it while
    // it goes. fakeQuery is declared first and so is destroyed last.
    ~TPage() {
        if (env)
            env->SetServiceQueries(nullptr, nullptr);
    }

    // The adapter's frames, as the window takes them.
    void Dispatch(std::uint16_t type, const Bytes& payload) {
        // The payload becomes a byte string inside one frame block of the given type, passed to
        // the session as if it came from the adapter.
        form.Session().Dispatch(FrameBlockOf(type, std::string(payload.begin(), payload.end())));
    }

    // Payload: the six address bytes, then the bytes 1, 0, 0, then the class of device low byte
    // first, then two zero bytes. 0x5A020C goes out as 0C 02 5A.
    void Inquiry(const BD_ADDR& address, std::uint32_t classOfDevice) {
        Bytes payload(address.begin(), address.end());
        payload.insert(payload.end(), {1, 0, 0});
        payload.insert(payload.end(), {static_cast<std::uint8_t>(classOfDevice),
                                       static_cast<std::uint8_t>(classOfDevice >> 8),
                                       static_cast<std::uint8_t>(classOfDevice >> 16)});
        payload.insert(payload.end(), {0, 0});
        Dispatch(TL_EV_INQUIRY_RESULT, payload);
    }

    void InquiryComplete() { Dispatch(TL_EV_INQUIRY_COMPLETE, {0}); }

    // A status byte first, zero by default, then the address, then the UTF-8 name with a
    // terminating zero.
    void NameAnswer(const BD_ADDR& address, const std::string& utf8Name, std::uint8_t status = 0) {
        Bytes payload{status};
        payload.insert(payload.end(), address.begin(), address.end());
        payload.insert(payload.end(), utf8Name.begin(), utf8Name.end());
        payload.push_back(0);
        Dispatch(TL_EV_REMOTE_NAME, payload);
    }

    QStringList TopTexts() const {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(0);
        return texts;
    }
    // Goes from the address to the device record and then to its tree node; it returns null for an
    // address the list does not know.
    QTreeWidgetItem* NodeOf(std::uint8_t last) const {
        const TDeviceInfo* device = env->Devices().FindDevice(Address(last));
        return device ? env->NodeOf(*device) : nullptr;
    }
    void Select(QTreeWidgetItem* node) {
        tree->setCurrentItem(node);
        env->UpdateButtons(); // as a click does
    }

    TFakeQuery fakeQuery;
    // Built after fakeQuery and before sent, which needs the form's session to record the frames
    // the window sends.
    TSessionForm form = QuietMainWindow();
    TFrameRecorder sent{form.Session()};
    TEnvironment* env = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* search = nullptr;
    QPushButton* query = nullptr;
    QPushButton* install = nullptr;
};

// Keeps each text the tree asks the style to draw, and whether it fits its cell as drawn.
class TTextRecordingStyle final : public QProxyStyle {
public:
    // Only item view items are measured. The room left for the text is the text rectangle less the
    // focus frame margin plus one on each side. Each text is then drawn as usual.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem) {
            const auto* item = static_cast<const QStyleOptionViewItem*>(option);
            const int margin = pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
            const int room = subElementRect(SE_ItemViewItemText, item, widget).width() - 2 * margin;
            drawn[item->text] = QFontMetrics(item->font).horizontalAdvance(item->text) <= room;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Keyed by the drawn text; a later draw of the same text overwrites the earlier result.
    // mutable because drawControl is const.
    mutable std::map<QString, bool> drawn;
};

// Walks the recorded bytes as frames: a two-byte type and a two-byte length, both high byte first,
// then the payload. It stops when fewer than four bytes remain. The address of each remote name
// request is collected in the order sent.
std::vector<BD_ADDR> NameRequests(const TFrameRecorder& sent) {
    std::vector<BD_ADDR> addresses;
    const std::vector<std::uint8_t> bytes = sent.Bytes();
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const std::uint16_t type = static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
        // An HCI Remote Name Request: opcode 0x0419 and the parameter length, then the address.
        if (type == TL_HCI_COMMAND && length >= 10 && bytes[at + 4] == 0x04 && bytes[at + 5] == 0x19) {
            BD_ADDR address;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), 6, address.begin());
            addresses.push_back(address);
        }
        at += 4 + length;
    }
    return addresses;
}

} // namespace

class EnvironmentPageTest : public QObject {
    Q_OBJECT

private slots:
    void thePageComesFirstAndStartsEmpty() {
        TPage p;
        // The environment page must be the first tab. The tree, the query and install buttons, and
        // the sort choice all start empty, off, or at no sorting.
        QCOMPARE(Controls(*p.form).PageControl1->tabText(0), QString::fromUtf8("Bluetooth Umgebung"));
        QCOMPARE(p.tree->topLevelItemCount(), 0);
        QVERIFY(p.search->isEnabled() && !p.query->isEnabled() && !p.install->isEnabled());
        QCOMPARE(p.form->findChild<QComboBox*>("CBSort")->currentText(), QString("keine"));
    }

    // A search clears the search and query buttons. Inquiry results add one node per address.
    // Names are asked only after the inquiry completes, one at a time, and only for devices
    // without a name.
    void aSearchFillsTheTreeAndAsksNamesOneByOne() {
        TPage p;
        p.env->StartDeviceSearch();
        QCOMPARE(p.form->StatusText(0), Str(10003));
        QVERIFY(!p.search->isEnabled() && !p.query->isEnabled());

        p.Inquiry(Address(1), 0x5A020C); // phone
        p.Inquiry(Address(2), 0x040680); // printer
        // A repeated result for a known address updates that node instead of adding a second one.
        p.Inquiry(Address(1), 0x5A020C); // again: still one node
        p.Inquiry(Address(3), 0x000000);
        QCOMPARE(p.form->StatusText(0), QString::fromUtf8("Gerät gefunden: 00-0A-3A-00-00-03"));
        QCOMPARE(p.TopTexts(), (QStringList{"00-0A-3A-00-00-01", "00-0A-3A-00-00-02", "00-0A-3A-00-00-03"}));
        QCOMPARE(p.NodeOf(1)->icon(0).cacheKey(), CoDIconKey(7));
        QCOMPARE(p.NodeOf(2)->icon(0).cacheKey(), CoDIconKey(2));

        p.env->Devices().SetDeviceName(Address(2), "Drucker"); // known already: not asked again
        p.InquiryComplete();
        // Only address 1 is asked at first: address 2 already has a name, and address 3 waits for
        // the first answer.
        QCOMPARE(NameRequests(p.sent), std::vector<BD_ADDR>{Address(1)});
        QCOMPARE(p.form->StatusText(0), QString::fromUtf8("Frage nach Namen von 00-0A-3A-00-00-01"));
        p.NameAnswer(Address(1), "Telefon M\xC3\xBCller");
        QCOMPARE(NameRequests(p.sent), (std::vector<BD_ADDR>{Address(1), Address(3)}));
        QVERIFY(!p.search->isEnabled());
        p.NameAnswer(Address(3), "", 0x04); // page time-out: the sequence goes on and ends
        QCOMPARE(p.form->StatusText(0), Str(10002));
        QVERIFY(p.search->isEnabled() && !p.query->isEnabled());
        // A named node reads as the name followed by the address in brackets; a device whose name
        // request failed keeps its bare address.
        QCOMPARE(p.TopTexts(), (QStringList{QString::fromUtf8("Telefon Müller (00-0A-3A-00-00-01)"),
                                            "Drucker (00-0A-3A-00-00-02)", "00-0A-3A-00-00-03"}));
    }

    // A name too long for the tree is cut, never the address behind it.
    void aLongNameKeepsTheAddressInSight() {
        TPage p;
        // Parented to the tree so it is freed with it, since setStyle does not take ownership of
        // the style.
        auto* style = new TTextRecordingStyle;
        style->setParent(p.tree);
        p.tree->setStyle(style);
        p.Inquiry(Address(1), 0x5A020C);
        p.Inquiry(Address(2), 0x5A020C);
        p.env->Devices().SetDeviceName(Address(1), std::string(200, 'W'));
        p.env->Devices().SetDeviceName(Address(2), "Kurz");
        p.form->resize(560, 440);
        p.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        // Repaints synchronously, so drawn is filled before the checks read it.
        p.tree->viewport()->repaint();

        bool longShown = false;
        for (const auto& [text, fits] : style->drawn) {
            if (text.endsWith("(00-0A-3A-00-00-01)")) {
                longShown = true;
                QVERIFY2(fits, qPrintable(text));
                // The long name starts with its own letters and holds an ellipsis, while the
                // bracketed address still ends the text that was drawn.
                QVERIFY2(text.startsWith("WWW") && text.contains(QChar(0x2026)), qPrintable(text));
            }
        }
        QVERIFY(longShown);
        // A name that fits is drawn whole.
        QVERIFY(style->drawn.count("Kurz (00-0A-3A-00-00-02)"));
        // The node keeps the whole text: sorting and the details go by it.
        QCOMPARE(p.NodeOf(1)->text(0), QString(200, 'W') + " (00-0A-3A-00-00-01)");
    }

    // With a device selected, querying is offered while a search runs. Searching comes back only
    // when the name sequence ends, here after the one name answer.
    void buttonsFollowTheSelectionThroughASearch() {
        TPage p;
        p.Inquiry(Address(1), 0x5A020C);
        p.Select(p.NodeOf(1));
        QVERIFY(p.query->isEnabled() && !p.install->isEnabled());

        p.env->StartDeviceSearch(); // with a device selected, the query button stays
        QVERIFY(!p.search->isEnabled() && p.query->isEnabled());
        p.InquiryComplete();
        p.NameAnswer(Address(1), "Telefon");
        QVERIFY(p.search->isEnabled() && p.query->isEnabled());
    }

    // Four entries are stored, but the tree shows three: the entry with the first vendor class is
    // hidden. The others get icons by class; the headset gateway uses the audio icon.
    void servicesShowWithTheirIconsAndHiddenOnesDoNot() {
        TPage p;
        p.Inquiry(Address(1), 0x120104);
        TServiceList services;
        services.push_back(Entry(Record(0x1101, "Serial Port")));
        services.push_back(Entry(Record(0x1112, "Headset Gateway")));
        auto vendorA = Record(0x1101, "Vendor A");
        vendorA->classUuid = kVendorServiceClassA;
        services.push_back(Entry(std::move(vendorA)));
        auto vendorB = Record(0x1101, "Vendor B");
        vendorB->classUuid = kVendorServiceClassB;
        services.push_back(Entry(std::move(vendorB)));
        p.env->Devices().SetDeviceServices(Address(1), services);

        QTreeWidgetItem* device = p.NodeOf(1);
        QCOMPARE(device->childCount(), 3);
        QVERIFY(device->isExpanded());
        QCOMPARE(device->child(0)->text(0), QString("Serial Port"));
        QCOMPARE(device->child(0)->icon(0).cacheKey(), CoDIconKey(11));
        QCOMPARE(device->child(1)->icon(0).cacheKey(), CoDIconKey(9)); // as an audio device
        QCOMPARE(device->child(2)->text(0), QString("Vendor B"));
        QCOMPARE(device->child(2)->icon(0).cacheKey(), CoDIconKey(17));

        // A new class forgets the services.
        p.Inquiry(Address(1), 0x5A020C);
        // The repeated inquiry with a different class drops the children and switches the device
        // icon to the phone's icon.
        QCOMPARE(device->childCount(), 0);
        QCOMPARE(device->icon(0).cacheKey(), CoDIconKey(7));
    }

    // Name sorting uses German collation and puts bare addresses after every name. Class sorting
    // follows the icon index noted beside each inquiry: printer 2, desktop 3, phone 7.
    void sortingByNameAndByClass() {
        TPage p;
        p.Inquiry(Address(1), 0x000000); // other (10), no name
        p.Inquiry(Address(2), 0x040680); // printer (2)
        p.Inquiry(Address(3), 0x5A020C); // phone (7)
        p.Inquiry(Address(4), 0x120104); // desktop (3)
        p.NameAnswer(Address(2), "Waage");
        p.NameAnswer(Address(3), "\xC3\x84rger"); // Ärger
        p.NameAnswer(Address(4), "Anton");

        p.env->SetSort(TEnvironment::TSort::Name);
        // German order puts Ä with A; a bare address sorts behind every name.
        QCOMPARE(p.TopTexts(),
                 (QStringList{"Anton (00-0A-3A-00-00-04)", QString::fromUtf8("Ärger (00-0A-3A-00-00-03)"),
                              "Waage (00-0A-3A-00-00-02)", "00-0A-3A-00-00-01"}));
        // A device that receives its name moves to its place.
        p.NameAnswer(Address(1), "Mixer");
        QCOMPARE(p.TopTexts().indexOf("Mixer (00-0A-3A-00-00-01)"), 2);
        // A new device stays at the end until its name comes.
        p.Inquiry(Address(5), 0x000000);
        // Under name sorting a device without a name lands last, as a bare address.
        QCOMPARE(p.TopTexts().last(), QString("00-0A-3A-00-00-05"));

        p.env->SetSort(TEnvironment::TSort::DeviceClass);
        QCOMPARE(p.TopTexts().first(), QString("Waage (00-0A-3A-00-00-02)"));         // printer 2
        QCOMPARE(p.TopTexts().at(1), QString("Anton (00-0A-3A-00-00-04)"));           // desktop 3
        QCOMPARE(p.TopTexts().at(2), QString::fromUtf8("Ärger (00-0A-3A-00-00-03)")); // phone 7
    }

    // Both devices get a valid serial service, on channel 1 and channel 2, and a second one on
    // channel 31. The scripted user answers each message box in turn from boxAnswers.
    void installingFromTheTreeMovesTheMark() {
        TPage p;
        TScriptedUser user;
        user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Ok; });
        for (std::uint8_t last : {1, 2}) {
            p.Inquiry(Address(last), 0x120104);
            TServiceList services;
            services.push_back(Entry(Record(0x1101, "Serial Port", last)));
            services.push_back(Entry(Record(0x1101, "Bad Port", 31)));
            p.env->Devices().SetDeviceServices(Address(last), services);
        }
        QTreeWidgetItem* first = p.NodeOf(1)->child(0);
        p.Select(first);
        QVERIFY(p.install->isEnabled() && !p.query->isEnabled());
        // Installing marks the service text, emphasises the service and its device, and points the
        // master-mode target at that device.
        p.install->click();
        QCOMPARE(first->text(0), QString("Serial Port (installed)"));
        QVERIFY(p.env->IsEmphasised(first) && p.env->IsEmphasised(p.NodeOf(1)));
        // MasterModeTarget is compared by address alone here; the channel is checked after the
        // second install, where it is 2.
        QCOMPARE(p.form.Session().MasterModeTarget().Address(), Address(1));

        // The other device's service takes the mark; the question is answered Yes.
        user.boxAnswers.push_back([](const MessageBoxRequest&) { return MbResult::Yes; });
        QTreeWidgetItem* second = p.NodeOf(2)->child(0);
        p.Select(second);
        p.install->click();
        QCOMPARE(first->text(0), QString("Serial Port"));
        QCOMPARE(second->text(0), QString("Serial Port (installed)"));
        QVERIFY(!p.env->IsEmphasised(first) && !p.env->IsEmphasised(p.NodeOf(1)));
        QVERIFY(p.env->IsEmphasised(second) && p.env->IsEmphasised(p.NodeOf(2)));
        QCOMPARE(p.form.Session().MasterModeTarget().Address(), Address(2));
        QCOMPARE(int(p.form.Session().MasterModeTarget().serverChannel), 2);

        // Channel 31: the click tells why, the button stays off.
        const std::size_t boxes = user.boxes.size();
        // Merely selecting the channel 31 service adds one message box with caption Str(8025), and
        // the install button stays off.
        p.Select(p.NodeOf(2)->child(1));
        QVERIFY(!p.install->isEnabled());
        QCOMPARE(user.boxes.size(), boxes + 1);
        QCOMPARE(user.boxes.back().caption, Str(8025));
    }

    // A button query runs as an interactive query. A second click while it runs is refused and
    // sends its done frame at once. The running query sends its own done frame only when the fake
    // answers.
    void queriesRunOneAtATimeAndTheDoneMessageFollowsTheDialogsEnd() {
        TPage p;
        p.Inquiry(Address(1), 0x120104);
        p.fakeQuery.answer.push_back([] { return Entry(Record(0x1101, "Serial Port")); });
        p.Select(p.NodeOf(1));
        // Counts the done frames among all the frames the window has sent so far.
        const auto doneMessages = [&p] {
            const std::vector<std::uint16_t> types = p.sent.Types();
            return std::count(types.begin(), types.end(), TL_SERVICE_QUERY_DONE);
        };

        // The click returns at once; the query runs on and a search cannot start meanwhile.
        p.query->click();
        QVERIFY(p.env->QueryRunning());
        QVERIFY(!p.search->isEnabled());
        QCOMPARE(doneMessages(), 0);
        // A second query while one runs is refused: its done message goes out at once.
        p.query->click();
        QCOMPARE(p.fakeQuery.queries, 1);
        QVERIFY(p.fakeQuery.lastInteractive);
        QCOMPARE(doneMessages(), 1);

        // Waits for the fake's 20 ms timer; QTRY_VERIFY keeps processing events until the
        // condition holds or the default timeout passes.
        QTRY_VERIFY(!p.env->QueryRunning());
        QCOMPARE(p.NodeOf(1)->childCount(), 1);
        QCOMPARE(doneMessages(), 2);
        QCOMPARE(p.form->StatusText(0), Str(10002));
        QVERIFY(p.search->isEnabled() && p.query->isEnabled());
    }

    // With automatic queries, each named device is queried before the next name is asked, and
    // the sequence goes on only when the dialog has ended the query.
    void theNameSequenceWaitsForEachAutomaticQuery() {
        // Checking the automatic box makes each name answer start a non-interactive query. The
        // next name request goes out only after that query has ended.
        TPage p;
        Controls(*p.form).CBAutoSDP->setChecked(true);
        p.fakeQuery.answer.push_back([] { return Entry(Record(0x1101, "Serial Port")); });
        p.Inquiry(Address(1), 0x120104);
        p.Inquiry(Address(2), 0x120104);
        p.env->StartDeviceSearch();
        p.InquiryComplete();
        p.NameAnswer(Address(1), "Eins");
        QCOMPARE(p.fakeQuery.queries, 1);
        QVERIFY(!p.fakeQuery.lastInteractive);
        QVERIFY(p.env->QueryRunning());
        // While the automatic query for Eins runs, no request for address 2 has gone out yet.
        QCOMPARE(NameRequests(p.sent), std::vector<BD_ADDR>{Address(1)});

        QTRY_COMPARE(NameRequests(p.sent), (std::vector<BD_ADDR>{Address(1), Address(2)}));
        QVERIFY(!p.env->QueryRunning());
        QCOMPARE(p.NodeOf(1)->childCount(), 1);
        p.NameAnswer(Address(2), "Zwei");
        QCOMPARE(p.fakeQuery.queries, 2);
        QTRY_VERIFY(!p.env->QueryRunning());
        QVERIFY(p.search->isEnabled()); // the sequence has ended with the last query
        QCOMPARE(p.NodeOf(2)->childCount(), 1);
        QCOMPARE(p.form->StatusText(0), Str(10002));
        // No name is asked a third time: both devices were named once each.
        QCOMPARE(NameRequests(p.sent).size(), std::size_t(2));
    }

    void theContextMenuFollowsTheSelection() {
        TPage p;
        // Nothing is selected, so the menu has no actions.
        QVERIFY(p.env->BuildContextMenu()->actions().isEmpty());
        p.Inquiry(Address(1), 0x120104);
        TServiceList services;
        services.push_back(Entry(Record(0x1101, "Serial Port")));
        p.env->Devices().SetDeviceServices(Address(1), services);

        p.Select(p.NodeOf(1));
        QStringList device;
        const auto deviceMenu = p.env->BuildContextMenu();
        for (QAction* action : deviceMenu->actions())
            device << (action->isSeparator() ? "-" : action->text());
        QCOMPARE(device, (QStringList{"Dienste erfragen", "Invalidiere Namen", "-", "Invalidiere alle Namen",
                                      "-", "Details"}));

        p.Select(p.NodeOf(1)->child(0));
        const auto menu = p.env->BuildContextMenu();
        // A service node gets a menu of its own, three actions with installing first; the serial
        // service on channel 1 can be installed.
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions()[0]->text(), QString("Installieren"));
        QVERIFY(menu->actions()[0]->isEnabled());
    }

    void namesAreForgottenOnRequest() {
        TPage p;
        p.Inquiry(Address(1), 0x120104);
        p.NameAnswer(Address(1), "PC");
        p.Select(p.NodeOf(1));
        const auto menu = p.env->BuildContextMenu();
        // Forgetting the name strips the node back to its bare address and empties the stored name
        // in the device list.
        menu->actions()[1]->trigger(); // "Invalidiere Namen"
        QCOMPARE(p.NodeOf(1)->text(0), QString("00-0A-3A-00-00-01"));
        QCOMPARE(p.env->Devices().DeviceNameText(Address(1)), std::string());
    }
};

// Creates the application that the main window needs and runs each private slot as a test.
QTEST_MAIN(EnvironmentPageTest)
#include "EnvironmentPageTest.moc"
