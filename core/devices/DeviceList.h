#ifndef TESSARLINK_CORE_DEVICES_DEVICELIST_H
#define TESSARLINK_CORE_DEVICES_DEVICELIST_H

#include "core/bt/BdAddr.h"
#include "core/bt/ServiceRecord.h"
#include "core/wire/TlDecode.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The program's memory of the Bluetooth devices in range: filled by inquiry results, completed
// by name answers and service searches, thinned out by aging at the end of every search. Pure
// core code: the environment page observes it (TDeviceListView) and shows it as a tree; a
// command-line front end can use it without any window. GUI thread only (or one thread).

// One service of a device, as a service search delivered it.
struct TService {
    bool valid = false; // the record's kind is not SERVICE_KIND_UNKNOWN
    std::chrono::system_clock::time_point queried{};
    std::unique_ptr<ServiceRecord> record;
    // Empty, or the word that marks the installed master-mode target ("installed").
    std::string installedMark;
};
using TServiceList = std::vector<std::unique_ptr<TService>>;

// One device found by an inquiry.
struct TDeviceInfo {
    BD_ADDR address{};
    std::uint8_t pageScanRepetitionMode = 0; // of the first report; passed to the name request
    std::uint8_t pageScanPeriodMode = 0;
    std::uint8_t pageScanMode = 0;   // of the first report; passed to the name request
    std::uint32_t classOfDevice = 0; // 24 bits
    std::string name;                // local character set; empty while none is known
    bool found = true;
    int misses = 0; // completed searches since the device was last reported
    std::uint32_t state = 0;
    TServiceList services; // in the order the service search delivered them
};

// What the list needs of the page that shows it. Every call comes after the model changed.
class TDeviceListView {
public:
    // A new device, appended to the list: a top-level node with DeviceDisplayText and the
    // icon of its class.
    virtual void DeviceAdded(const TDeviceInfo& device) = 0;
    // The class changed: a new icon, and its services are gone (delete their nodes). The node's
    // text stays until the next name answer.
    virtual void DeviceClassChanged(const TDeviceInfo& device) = 0;
    // The name changed (set or cleared): the node shows DeviceDisplayText again.
    virtual void DeviceNameChanged(const TDeviceInfo& device) = 0;
    // The device is about to go: its node with its children. It is still in the list.
    virtual void DeviceRemoving(const TDeviceInfo& device) = 0;
    // The device holds a new service list (already marked): rebuild its service nodes.
    virtual void ServicesChanged(const TDeviceInfo& device) = 0;
    // A name answer with status 0 (after the list took it): the master-mode target's name shows
    // it when the address is the target's, even when it is empty.
    virtual void NameAnswered(const BD_ADDR& address, const std::string& localName) = 0;
    // Status panel 0 of the main window (local character set).
    virtual void ShowStatus(const std::string& text) = 0;
    // CBAutoSDP of the main window.
    virtual bool AutoQueryServices() const = 0;
    // A service query without interaction; returns when the query has ended. The device may be
    // gone from the list when it returns.
    virtual void QueryServices(TDeviceInfo& device) = 0;
    // The name-request sequence has visited every device: "Bereit" and the page's state after
    // a search.
    virtual void NameSequenceEnded() = 0;

protected:
    ~TDeviceListView() = default;
};

// Marks installed services when a service list arrives (the service installation does it).
class TInstalledMarker {
public:
    virtual void MarkInstalled(TDeviceInfo& device) = 0;

protected:
    ~TInstalledMarker() = default;
};

class TDeviceList {
public:
    static constexpr int kRemoveAfterMisses = 3;
    static constexpr std::size_t kMaxNameLength = 248;

    // view and marker may be null (a list without a page); both must outlive the list.
    explicit TDeviceList(TDeviceListView* view = nullptr, TInstalledMarker* marker = nullptr);
    ~TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    // Lookups, first match wins.
    TDeviceInfo* FindDevice(const BD_ADDR& address) const;
    std::size_t DeviceCount() const;
    TDeviceInfo* DeviceAt(std::size_t index) const; // nullptr outside the list
    // The stored name of the device with that address, empty when there is none.
    std::string DeviceNameText(const BD_ADDR& address) const;
    // True while device is in the list (a pointer kept across a wait may have gone stale).
    bool Contains(const TDeviceInfo* device) const;

    // Changes.
    void AddOrUpdateDevice(const TInquiryResult& report);
    void SetDeviceName(const BD_ADDR& address, const std::string& localName);
    // Takes the list when the device is known (services is emptied); otherwise the caller keeps it.
    void SetDeviceServices(const BD_ADDR& address, TServiceList& services);
    void ClearDeviceName(TDeviceInfo& device);
    void ClearAllDeviceNames();
    void AgeDevices();

    // Handlers for the messages (the environment's receiver calls them).
    void OnInquiryResult(const TInquiryResult& result);
    void OnInquiryComplete(TFrameWriter& frames);
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name);
    void NextNameRequest(TFrameWriter& frames);

private:
    TDeviceListView* view_;
    TInstalledMarker* marker_;
    std::vector<std::unique_ptr<TDeviceInfo>> devices_;
    std::size_t nameIndex_ = 0;
    TDeviceInfo* current_ = nullptr; // the device the name-request sequence visits
    // Counts the sequence's steps: a step that waited in a service query sees whether a nested
    // step has taken the sequence over meanwhile.
    std::uint64_t sequenceSteps_ = 0;
    // The devices service queries wait for, innermost last; one that aging removes meanwhile is
    // kept out of the list but alive until its query returns, so the waiting page never holds a
    // freed device.
    std::vector<const TDeviceInfo*> queried_;
    std::vector<std::unique_ptr<TDeviceInfo>> removedWhileQueried_;
};

// The text of a device's node: the address text, or "name (address)" with a name over 234
// characters cut to 230 and "...".
std::string DeviceDisplayText(const TDeviceInfo& device);

#endif
