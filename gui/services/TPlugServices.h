#ifndef TESSARLINK_GUI_SERVICES_TPLUGSERVICES_H
#define TESSARLINK_GUI_SERVICES_TPLUGSERVICES_H

#include "core/config/TSystemServices.h"
#include "core/session/TAdapterSession.h"

class TMasterModeWindow;

// The service installation: decides whether a remote service can be the adapter's master-mode
// target and, when the user wants it, copies its address, PSM and server channel into the
// master-mode settings. Nothing is sent: "Übernehmen" stores the settings in the adapter. The
// main window creates the one instance and frees it at the end. GUI thread only.
class TPlugServices final : public TSystemServices {
public:
    TPlugServices(TMasterModeWindow& window, TAdapterSession& session);
    ~TPlugServices() override;

    bool CanInstall(bool flag) override;
    bool IsInstallable(const TService* service) override;
    std::string InstallService(const TDeviceInfo* device, const TService* service) override;
    int OnInstalled(const std::string& mark, const Uuid128& serviceClass, bool flag) override;
    void MarkInstalled(TDeviceInfo& device) override;
    bool IsMasterTarget(const TDeviceInfo& device) override;
    bool OnTestConnected(const BD_ADDR& address) override;
    bool OnTestEnded() override;
    bool IsMainWindowVisible() override;
    void OnLinkError() override;

private:
    TMasterModeWindow& window_;
    TAdapterSession& session_;
};

#endif
