#ifndef TESSARLINK_CORE_DEVICES_TSERVICEQUERY_H
#define TESSARLINK_CORE_DEVICES_TSERVICEQUERY_H

#include "core/bt/BdAddr.h"
#include "core/devices/DeviceList.h"

class TServiceQueryClient;

// A service discovery dialog as the environment page drives it: one query at a time, started
// for a device, busy until it has ended.
class TServiceQuery {
public:
    virtual void StartQuery(TDeviceInfo& device, bool interactive) = 0;
    virtual bool IsBusy() const = 0;
    // The page the dialog reports to; nullptr when none waits for it. The page sets itself
    // when it takes the dialog and takes itself away when it lets the dialog go.
    virtual void SetClient(TServiceQueryClient* client) = 0;

protected:
    ~TServiceQuery() = default;
};

// The page that waits for a query, as the discovery dialogs report back to it.
class TServiceQueryClient {
public:
    // The services a successful search found; taken (services emptied) when the device is
    // still listed.
    virtual void ServicesFound(const BD_ADDR& address, TServiceList& services) = 0;
    // A dialog that delivered a service list on its own: the page's buttons as after a query.
    virtual void ServiceListDelivered() = 0;
    // The query has ended: the waiting page goes on.
    virtual void QueryEnded() = 0;

protected:
    ~TServiceQueryClient() = default;
};

#endif
