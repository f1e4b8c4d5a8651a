#ifndef TESSARLINK_GUI_SERVICES_TFASK4PIN_H
#define TESSARLINK_GUI_SERVICES_TFASK4PIN_H

#include "core/bt/BdAddr.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlFrames.h"

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class TFAsk4PIN;
}
class TDeviceList;

// Asks the user for the PIN a remote device wants. One dialog per request, not modal and above
// every other window (also above a modal dialog that waits for the connection); it answers
// exactly once, for its own address: OK gives the PIN, Cancel, the close box, Escape and the end
// of the program refuse. Then it frees itself. GUI thread only.
class TFAsk4PIN : public QDialog {
    Q_OBJECT

public:
    // name: the device's name in the local character set; empty shows the address instead.
    TFAsk4PIN(QWidget* owner, TFrameWriter& frames, const std::string& name, const BD_ADDR& address);
    // A dialog that goes away unanswered refuses.
    ~TFAsk4PIN() override;

    const BD_ADDR& Address() const { return address_; }
    bool Replied() const { return replied_; }

    void BOKClick();
    void BCancelClick();
    // Refuses and closes, as Cancel does.
    void Refuse();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Sends the one reply and lets the dialog go.
    void Finish(bool given);
    // Belongs to the modal window shown now, so that this one does not block it.
    void FollowModalWindow();

    std::unique_ptr<Ui::TFAsk4PIN> ui_;
    TFrameWriter& frames_;
    BD_ADDR address_{};
    bool replied_ = false;
};

// Takes the adapter's PIN requests (1008) and opens a dialog for each, named after the device
// as far as devices knows it. The dialogs belong to owner; this object knows which of them are
// still open.
class TPinRequests : public TDispatchHandlers {
public:
    TPinRequests(QWidget* owner, const TDeviceList& devices, TFrameWriter& frames)
        : owner_(owner), devices_(devices), frames_(frames) {}
    void OnPinRequest(const std::uint8_t* payload, std::size_t length) override;

    // The dialogs not answered yet, oldest first.
    std::vector<TFAsk4PIN*> OpenDialogs();
    // The program ends: every open dialog refuses now, while the link still stands.
    void RefuseAll();
    // The connection that asked has ended: its dialogs refuse and close.
    void RefuseFor(const BD_ADDR& address);

private:
    QWidget* owner_;
    const TDeviceList& devices_;
    TFrameWriter& frames_;
    std::vector<QPointer<TFAsk4PIN>> dialogs_;
};

#endif
