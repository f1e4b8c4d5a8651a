#ifndef TESSARLINK_CORE_DEVICES_QUERYSEQUENCE_H
#define TESSARLINK_CORE_DEVICES_QUERYSEQUENCE_H

#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"

#include <string>

// What the sequence needs of the page that runs the queries.
class TQuerySequenceHost {
public:
    // CBAutoSDP of the main window.
    virtual bool AutoQueryServices() const = 0;
    // Starts a service query of device. True while it runs: the sequence hears QueryEnded when
    // it has ended. False when none could start (one runs already) or it ended at once.
    virtual bool StartQuery(TDeviceInfo& device, bool interactive) = 0;
    // Status panel 0 of the main window (local character set).
    virtual void ShowStatus(const std::string& text) = 0;
    // The name-request sequence has visited every device.
    virtual void NameSequenceEnded() = 0;
    // The program is ending: nothing new goes out.
    virtual bool Ending() const = 0;

protected:
    ~TQuerySequenceHost() = default;
};

// The name requests after a search and the service queries that wait for their turn, without
// waiting in a loop: the page hands in the frames and the end of each query, the sequence says
// what goes out next.
//
// After a search the devices are visited in list order, one name request at a time; the answer
// runs the next step. With automatic queries on, the device visited last gets its services
// asked before the sequence moves on, and the step after waits for that query's end. A query
// the user asks for (QueryServicesOf) tells the adapter with the "query done" frame that it is
// over, also when it could not start.
//
// One query at a time: a step that comes while one runs finds no query started and moves on,
// as does a step for a device that has left the list. Only the latest step owns the sequence:
// a name answer or a completed search while a query runs takes the sequence over, and the
// query's end then continues nothing. Once the program is ending, nothing new is asked.
// Core code, GUI thread only (or one thread).
class TQuerySequence {
public:
    TQuerySequence(TDeviceList& list, TQuerySequenceHost& host, TFrameWriter& frames);

    // A search has completed and the list has aged: the names from the first device on.
    void SearchCompleted();
    // A name answer (or its failure) has come: the next step.
    void NextNameRequest();
    // The user asks for the services of device (nullptr or no longer listed: no query).
    void QueryServicesOf(TDeviceInfo* device);
    // The query that StartQuery reported running has ended: whatever waited for it goes on.
    void QueryEnded();
    // The list is about to remove device (the page's view passes it on before the node goes).
    void DeviceRemoving(const TDeviceInfo& device);
    // The page goes away: nothing waits any more. A user's query still owes the adapter its
    // "query done", which goes out now.
    void Abandon();

    // Who waits for the running query's end.
    enum class TWaiter { None, NameSequence, User };
    TWaiter Waiter() const { return waiter_; }

private:
    // One step; queryCurrent false after the current device's query has ended.
    void Step(bool queryCurrent);

    TDeviceList& list_;
    TQuerySequenceHost& host_;
    TFrameWriter& frames_;
    std::size_t nameIndex_ = 0;      // the next device the sequence visits
    TDeviceInfo* current_ = nullptr; // the device visited last, while it is listed
    TWaiter waiter_ = TWaiter::None;
};

#endif
