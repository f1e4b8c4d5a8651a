#ifndef TESSARLINK_GUI_ENVIRONMENT_TPAIREDDEVICES_H
#define TESSARLINK_GUI_ENVIRONMENT_TPAIREDDEVICES_H

#include "core/devices/PairedDevices.h"
#include "core/wire/TlDecode.h"

#include <QObject>

#include <vector>

class QPushButton;
class QTableWidget;
class QWidget;
class TDeviceList;
class TEnvironmentHost;

// The pairings the adapter keeps, on a page of the main window: asked from the adapter each time
// the page is shown, named as far as the environment knows the devices, deleted on request.
// It takes the paired-list messages as a frame receiver; the entries are collected between two
// list ends whichever page is shown. GUI thread only.
class TPairedDevices final : public QObject, public TDispatchHandlers {
    Q_OBJECT

public:
    TPairedDevices(TEnvironmentHost& host, const TDeviceList& devices, TFrameWriter& frames, int pageIndex);
    ~TPairedDevices() override;

    QWidget* Page() const { return page_; }

    void OnPairedDevice(const BD_ADDR& address) override;
    void OnPairedListEnd() override;

    // Fills the grid with these pairings, in this order.
    void ShowPairedList(const std::vector<BD_ADDR>& addresses);
    void BDeletePairingClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPage(TEnvironmentHost& host, int pageIndex);
    void PageShown();

    const TDeviceList& devices_;
    TFrameWriter& frames_;
    TPairedBuffer buffer_;
    QWidget* page_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
};

#endif
