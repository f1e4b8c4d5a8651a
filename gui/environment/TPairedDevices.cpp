/*
 * Builds the paired-devices page, a two-column grid of names and addresses with a delete button,
 * and hands it to the host. Each time the page is brought up, it asks for the paired list through
 * the frame writer. The answers arrive one address at a time into buffer_, and the list end turns
 * the buffered addresses into rows through PairedRows. Deleting asks for confirmation, sends the
 * removal and then asks for the list again, so the grid is refreshed along the same answer path.
 */
#include "gui/environment/TPairedDevices.h"

#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"
#include "gui/base/LocalText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/environment/TEnvironmentHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const char* const kPageCaption = "Gekoppelte Geräte";
const char* const kDeleteCaption = "Kopplung löschen";
constexpr int kNameColumnWidth = 128;
constexpr int kAddressColumnWidth = 480;
constexpr int kPairedHelp = 1069;

// A cell that shows text and can be neither edited nor, in the address column, selected.
QTableWidgetItem* Cell(const QString& text, bool selectable) {
    // The cell is only enabled, plus selectable when asked, so no cell can be edited.
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (selectable)
        flags |= Qt::ItemIsSelectable;
    item->setFlags(flags);
    return item;
}

} // namespace

TPairedDevices::TPairedDevices(TEnvironmentHost& host, const TDeviceList& devices, TFrameWriter& frames,
                               int pageIndex)
    : devices_(devices), frames_(frames) {
    BuildPage(host, pageIndex);
}

TPairedDevices::~TPairedDevices() {
    // The grid and the button are children of page_, so they are deleted with it.
    delete page_;
}

void TPairedDevices::BuildPage(TEnvironmentHost& host, int pageIndex) {
    page_ = new QWidget;
    page_->setObjectName("TSPairedDevices");
    grid_ = new QTableWidget(0, 2, page_);
    grid_->setObjectName("SGPaired");
    grid_->setAccessibleName(QString::fromUtf8(kPageCaption));
    grid_->setHorizontalHeaderLabels({QString::fromUtf8("Name"), QString::fromUtf8("Bluetooth Adresse")});
    grid_->verticalHeader()->setVisible(false);
    // Rows are the font's height plus 4, and never less than 16 px.
    grid_->verticalHeader()->setDefaultSectionSize(std::max(16, grid_->fontMetrics().height() + 4));
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->setColumnWidth(0, kNameColumnWidth);
    grid_->setColumnWidth(1, kAddressColumnWidth);
    grid_->setShowGrid(false);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab leaves the grid for its button; the arrow keys move from row to row.
    grid_->setTabKeyNavigation(false);
    // The grid's key presses now pass through eventFilter.
    grid_->installEventFilter(this);

    auto* buttons = new QWidget(page_);
    buttons->setObjectName("PPairedButtons");
    deleteButton_ = new QPushButton(QString::fromUtf8("Löschen"), buttons);
    deleteButton_->setObjectName("BDeletePairing");
    deleteButton_->setEnabled(false);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(8, 8, 8, 6);
    buttonRow->addWidget(deleteButton_);
    buttonRow->addStretch(1);

    auto* pageLayout = new QVBoxLayout(page_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(grid_, 1);
    pageLayout->addWidget(buttons);
    QWidget::setTabOrder(grid_, deleteButton_);

    connect(deleteButton_, &QPushButton::clicked, this, &TPairedDevices::BDeletePairingClick);
    // A device is marked by its name cell: a click into the address column moves there.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Setting column 0 emits currentCellChanged again with column 0, which this condition lets
        // through, so the handler never loops.
        if (row >= 0 && column != 0)
            grid_->setCurrentCell(row, 0);
    });
    // The page's Show events reach eventFilter, which requests the list.
    page_->installEventFilter(this);

    host.AddPage(page_, QString::fromUtf8(kPageCaption), pageIndex, Str(kPairedHelp));
}

bool TPairedDevices::eventFilter(QObject* watched, QEvent* event) {
    // The Delete key in the grid deletes the marked pairing, as the button does.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Delete with no modifier other than the keypad one counts, so the keypad's Delete
        // key works and Shift+Delete passes through. The key is consumed even when the button is
        // off.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (deleteButton_->isEnabled())
                BDeletePairingClick();
            return true;
        }
    }
    // The list is asked for each time the user brings the page up; a window coming back from
    // the task bar brings no new request.
    if (watched == page_ && event->type() == QEvent::Show && !event->spontaneous())
        PageShown();
    return QObject::eventFilter(watched, event);
}

void TPairedDevices::PageShown() {
    frames_.ReadPairedDevices();
}

void TPairedDevices::OnPairedDevice(const BD_ADDR& address) {
    // Addresses collect here until the list end arrives.
    buffer_.Add(address);
}

void TPairedDevices::OnPairedListEnd() {
    ShowPairedList(buffer_.Take());
}

void TPairedDevices::ShowPairedList(const std::vector<BD_ADDR>& addresses) {
    const std::vector<TPairedRow> rows = PairedRows(addresses, devices_);
    // clearContents deletes the old cells; the row count is then set for the new list.
    grid_->clearContents();
    // An empty list still shows one blank row, and the delete button is turned off.
    // BDeletePairingClick also ignores a row whose address is empty.
    if (rows.empty()) {
        grid_->setRowCount(1);
        grid_->setItem(0, 0, Cell(QString(), true));
        grid_->setItem(0, 1, Cell(QString(), false));
    } else {
        grid_->setRowCount(static_cast<int>(rows.size()));
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            grid_->setItem(row, 0, Cell(FromLocal(rows[row].name), true));
            grid_->setItem(row, 1, Cell(QString::fromStdString(rows[row].addressText), false));
        }
    }
    deleteButton_->setEnabled(!rows.empty());
}

void TPairedDevices::BDeletePairingClick() {
    // With no current cell, the first row is taken.
    const int row = grid_->currentRow() >= 0 ? grid_->currentRow() : 0;
    const QTableWidgetItem* nameCell = grid_->item(row, 0);
    const QTableWidgetItem* addressCell = grid_->item(row, 1);
    if (!addressCell || addressCell->text().isEmpty())
        return;
    QString shown = nameCell ? nameCell->text() : QString();
    // A device without a name is named in the question by its address.
    if (shown.isEmpty())
        shown = addressCell->text();
    if (MessageBox(QString::fromStdString(DeletePairingQuestion(shown.toStdString())),
                   QString::fromUtf8(kDeleteCaption), MbButtons::YesNo, MbIcon::Question) != MbResult::Yes)
        return;
    // The address is parsed back from the cell's text. The list is then requested again so that
    // the grid shows the result.
    frames_.RemovePairedDevice(PairedRowAddress(addressCell->text().toStdString()));
    frames_.ReadPairedDevices();
}
