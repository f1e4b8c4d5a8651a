#ifndef TESSARLINK_CORE_CONFIG_TSYSTEMSERVICES_H
#define TESSARLINK_CORE_CONFIG_TSYSTEMSERVICES_H

#include "core/bt/BdAddr.h"
#include "core/bt/Uuid.h"

#include <string>

struct TDeviceInfo;
struct TService;

// What the environment page, the device list, the connection test and the serial port ask of
// the service installation. The ten operations keep their slot order.
class TSystemServices {
public:
    virtual ~TSystemServices() = default;

    virtual bool CanInstall(bool flag) = 0;
    // Tells the user why not when it refuses.
    virtual bool IsInstallable(const TService* service) = 0;
    // kInstalledMark when the service became the master-mode target, else the empty text.
    virtual std::string InstallService(const TDeviceInfo* device, const TService* service) = 0;
    virtual int OnInstalled(const std::string& mark, const Uuid128& serviceClass, bool flag) = 0;
    virtual void MarkInstalled(TDeviceInfo& device) = 0;
    virtual bool IsMasterTarget(const TDeviceInfo& device) = 0;
    virtual bool OnTestConnected(const BD_ADDR& address) = 0;
    virtual bool OnTestEnded() = 0;
    virtual bool IsMainWindowVisible() = 0;
    virtual void OnLinkError() = 0;
};

#endif
