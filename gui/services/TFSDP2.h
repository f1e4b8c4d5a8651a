#ifndef TESSARLINK_GUI_SERVICES_TFSDP2_H
#define TESSARLINK_GUI_SERVICES_TFSDP2_H

#include "core/devices/TServiceQuery.h"
#include "core/sdp/AdapterSearch.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/TlDecode.h"

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>

class QShowEvent;

namespace Ui {
class TFSDP2;
}

// The progress dialog of a service search that the adapter runs itself: it sends the request,
// collects the services as they arrive and hands them to the device list when the adapter
// says the search is complete. There is no time-out: only the completion ends a query, and
// closing the dialog does not. Created once and reused; a frame receiver from its creation
// on, taking search responses and records only while its query runs. GUI thread only.
class TFSDP2 : public QDialog, public TServiceQuery, public TDispatchHandlers {
    Q_OBJECT

public:
    explicit TFSDP2(TAdapterSession& session, QWidget* owner = nullptr);
    ~TFSDP2() override;

    // Does nothing while a query runs. Interactive queries show the dialog when the owner
    // window is visible (or there is none).
    void StartQuery(TDeviceInfo& device, bool interactive) override;
    bool IsBusy() const override { return search_.Running(); }
    void SetClient(TServiceQueryClient* client) override { client_ = client; }

    // A response of type 1024 or 1025 for the running query.
    void DispatchResponse(const std::uint8_t* frame, std::size_t size);
    // A finished record of an attribute list (a copy is kept).
    void AddService(const ServiceRecord& record);

    // Frames, taken while the query runs.
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override;
    void OnServiceRecord(const ServiceRecord& record) override;

    void BCloseClick();
    void FormShow();

    const TAdapterSearch& Search() const { return search_; }
    bool Animating() const { return animationTimer_.isActive(); }

private:
    void showEvent(QShowEvent* e) override;
    void ServicesCompleted(TSearchCompletion done);
    void SetCloseButton(bool ok);
    void SetAnimation(bool on);
    void ShowAnimationFrame(int frame);

    std::unique_ptr<Ui::TFSDP2> ui_;
    TAdapterSession& session_;
    TAdapterSearch search_;
    TServiceQueryClient* client_ = nullptr;
    QTimer closeTimer_;
    QTimer animationTimer_;
    int animationFrame_ = 0;
    // Made once: every icon the style makes anew leaves its own pixmaps in the pixmap cache.
    QIcon okIcon_;
    QIcon cancelIcon_;
};

#endif
