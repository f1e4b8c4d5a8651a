#ifndef TESSARLINK_CORE_DEVICES_TSERVICEQUERY_H
#define TESSARLINK_CORE_DEVICES_TSERVICEQUERY_H

#include "core/bt/BdAddr.h"
#include "core/devices/DeviceList.h"

// A service discovery dialog as the environment page drives it: one query at a time, started
// for a device, busy until it has ended.
class TServiceQuery {
public:
    virtual void StartQuery(TDeviceInfo& device, bool interactive) = 0;
    virtual bool IsBusy() const = 0;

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

// The program's page, or nullptr while there is none. The page sets itself.
TServiceQueryClient* ServiceQueryClient();
void SetServiceQueryClient(TServiceQueryClient* client);

#endif
