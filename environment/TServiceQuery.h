#ifndef TESSARLINK_ENVIRONMENT_TSERVICEQUERY_H
#define TESSARLINK_ENVIRONMENT_TSERVICEQUERY_H

struct TDeviceInfo;

// A service discovery dialog as the environment page drives it: one query at a time, started
// for a device, busy until it has ended. When it ends it calls TEnvironment::QueryEnded, which
// wakes the page's wait.
class TServiceQuery {
public:
    virtual void StartQuery(TDeviceInfo& device, bool interactive) = 0;
    virtual bool IsBusy() const = 0;

protected:
    ~TServiceQuery() = default;
};

#endif
