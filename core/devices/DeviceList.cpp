#include "core/devices/DeviceList.h"

#include "core/common/LocalCharset.h"
#include "core/common/TextConversion.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Name answers are converted into a buffer of this size before the list takes them.
constexpr std::size_t kNameBufferSize = 512;
// Longer names are shortened on the tree node to keep it readable.
constexpr std::size_t kShownNameLimit = 234;
constexpr std::size_t kShownNameCut = 230;
constexpr std::uint32_t kClassMask = 0xFFFFFF;
// State bits of a device held by a connection; aging leaves such a device alone.
constexpr std::uint32_t kLinkStateBits = 0x0F;

// The fixed status texts, kept in UTF-8 here; the view takes the local character set.
constexpr const char* kDeviceFound = "Ger\xC3\xA4t gefunden: ";
constexpr const char* kAskingName = "Frage nach Namen von ";

// Whether names are kept in UTF-8: then a cut must fall between two characters.
bool LocalSetIsUtf8() {
    return LocalFromDisplayUtf8("\xC3\xA4") == "\xC3\xA4";
}

// The length of text cut to at most limit bytes. In a UTF-8 local set the cut moves back to
// the start of a character that would not fit whole; in an 8-bit set every byte is a character.
std::size_t CutLength(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    if (!LocalSetIsUtf8())
        return limit;
    // The character that holds the first byte left out begins at most 3 bytes earlier.
    std::size_t start = limit;
    while (start > 0 && limit - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    const std::size_t length = Utf8CharLength(text.c_str() + start);
    if (start < limit && length > limit - start)
        return start;
    return limit;
}

} // namespace

TDeviceList::TDeviceList(TDeviceListView* view, TInstalledMarker* marker) : view_(view), marker_(marker) {}

TDeviceList::~TDeviceList() = default;

// --- Lookups ------------------------------------------------------------------------------------

TDeviceInfo* TDeviceList::FindDevice(const BD_ADDR& address) const {
    for (const auto& device : devices_) {
        if (device->address == address)
            return device.get();
    }
    return nullptr;
}

std::size_t TDeviceList::DeviceCount() const {
    return devices_.size();
}

TDeviceInfo* TDeviceList::DeviceAt(std::size_t index) const {
    return index < devices_.size() ? devices_[index].get() : nullptr;
}

std::string TDeviceList::DeviceNameText(const BD_ADDR& address) const {
    const TDeviceInfo* device = FindDevice(address);
    return device ? device->name : std::string();
}

bool TDeviceList::Contains(const TDeviceInfo* device) const {
    return device && std::any_of(devices_.begin(), devices_.end(),
                                 [device](const auto& held) { return held.get() == device; });
}

// --- Changes ------------------------------------------------------------------------------------

void TDeviceList::AddOrUpdateDevice(const TInquiryResult& report) {
    const std::uint32_t classOfDevice = report.classOfDevice & kClassMask;
    if (TDeviceInfo* known = FindDevice(report.address)) {
        // A class of 0 says nothing; another class is another device behind the same address,
        // so what was learnt about it no longer holds. The page scan fields of the first
        // report stay.
        const bool classChanged = classOfDevice != 0 && classOfDevice != known->classOfDevice;
        if (classChanged) {
            known->classOfDevice = classOfDevice;
            known->name.clear();
            known->services.clear();
        }
        known->misses = 0;
        if (classChanged && view_)
            view_->DeviceClassChanged(*known);
        return;
    }
    auto device = std::make_unique<TDeviceInfo>();
    device->address = report.address;
    device->pageScanRepetitionMode = report.pageScanRepetitionMode;
    device->pageScanPeriodMode = report.pageScanPeriodMode;
    device->pageScanMode = report.pageScanMode;
    device->classOfDevice = classOfDevice;
    device->found = true;
    devices_.push_back(std::move(device));
    if (view_)
        view_->DeviceAdded(*devices_.back());
}

void TDeviceList::SetDeviceName(const BD_ADDR& address, const std::string& localName) {
    // The stored name is a C string: whatever follows a zero is no part of it.
    const std::string name(localName.c_str());
    if (name.empty())
        return;
    TDeviceInfo* device = FindDevice(address);
    if (!device)
        return;
    device->name = name.substr(0, CutLength(name, kMaxNameLength));
    if (view_)
        view_->DeviceNameChanged(*device);
}

void TDeviceList::SetDeviceServices(const BD_ADDR& address, TServiceList& services) {
    TDeviceInfo* device = FindDevice(address);
    if (!device)
        return;
    device->services = std::move(services);
    services.clear();
    if (marker_)
        marker_->MarkInstalled(*device);
    if (view_)
        view_->ServicesChanged(*device);
}

void TDeviceList::ClearDeviceName(TDeviceInfo& device) {
    device.name.clear();
    if (view_)
        view_->DeviceNameChanged(device);
}

void TDeviceList::ClearAllDeviceNames() {
    for (const auto& device : devices_)
        device->name.clear();
    if (!view_)
        return;
    // Each call may act on the list; walk it by index and stop where it ends.
    for (std::size_t i = 0; i < devices_.size(); ++i)
        view_->DeviceNameChanged(*devices_[i]);
}

void TDeviceList::AgeDevices() {
    std::size_t i = 0;
    while (i < devices_.size()) {
        TDeviceInfo* device = devices_[i].get();
        if (device->state & kLinkStateBits) {
            ++i;
            continue;
        }
        const int missedBefore = device->misses++;
        if (missedBefore < kRemoveAfterMisses) {
            ++i;
            continue;
        }
        if (view_)
            view_->DeviceRemoving(*device);
        // Found again by pointer: the view had the last word and the list may have moved.
        const auto at = std::find_if(devices_.begin(), devices_.end(),
                                     [device](const auto& held) { return held.get() == device; });
        if (at == devices_.end())
            continue;
        i = static_cast<std::size_t>(at - devices_.begin());
        if (current_ == device)
            current_ = nullptr;
        // The devices behind it move up by one; the sequence's next one moves with them.
        if (i < nameIndex_)
            --nameIndex_;
        std::unique_ptr<TDeviceInfo> removed = std::move(*at);
        devices_.erase(at);
        if (std::find(queried_.begin(), queried_.end(), device) != queried_.end())
            removedWhileQueried_.push_back(std::move(removed));
        // The next device is now at index i.
    }
}

// --- Handlers -----------------------------------------------------------------------------------

void TDeviceList::OnInquiryResult(const TInquiryResult& result) {
    AddOrUpdateDevice(result);
    if (view_)
        view_->ShowStatus(LocalFromDisplayUtf8(kDeviceFound) + BdAddrToText(result.address));
}

void TDeviceList::OnInquiryComplete(TFrameWriter& frames) {
    AgeDevices();
    nameIndex_ = 0;
    NextNameRequest(frames);
}

void TDeviceList::OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) {
    if (status != 0 || !address)
        return;
    // Copied: the caller's address may live in a device that the view's call removes.
    const BD_ADDR target = *address;
    char localName[kNameBufferSize];
    UTF8ToLocal(utf8Name.c_str(), localName, sizeof localName);
    SetDeviceName(target, localName);
    if (view_)
        view_->NameAnswered(target, localName);
}

void TDeviceList::NextNameRequest(TFrameWriter& frames) {
    const std::uint64_t step = ++sequenceSteps_;
    for (;;) {
        // 1. The device visited last gets its services asked before the sequence moves on.
        if (current_ && current_->services.empty() && view_ && view_->AutoQueryServices()) {
            TDeviceInfo& device = *current_;
            queried_.push_back(&device);
            view_->QueryServices(device);
            // Innermost first: nested queries have returned before this one.
            queried_.pop_back();
            std::erase_if(removedWhileQueried_, [this](const auto& held) {
                return std::find(queried_.begin(), queried_.end(), held.get()) == queried_.end();
            });
            // Frames handled during the wait may have run steps of their own (a name answer, a
            // completed search): the latest step owns the sequence, this one only ends.
            if (step != sequenceSteps_)
                return;
        }
        // 2. Every device visited.
        if (nameIndex_ >= devices_.size()) {
            current_ = nullptr;
            if (view_)
                view_->NameSequenceEnded();
            return;
        }
        // 3.
        current_ = devices_[nameIndex_++].get();
        // 4. A known name is not asked again.
        if (!current_->name.empty())
            continue;
        // 5. One request at a time: the answer runs the next step.
        const BD_ADDR address = current_->address;
        const std::uint8_t repetitionMode = current_->pageScanRepetitionMode;
        const std::uint8_t scanMode = current_->pageScanMode;
        if (view_)
            view_->ShowStatus(LocalFromDisplayUtf8(kAskingName) + BdAddrToText(address));
        frames.HciRemoteNameRequest(address, repetitionMode, scanMode);
        return;
    }
}

// --- Display ------------------------------------------------------------------------------------

std::string DeviceDisplayText(const TDeviceInfo& device) {
    std::string text = BdAddrToText(device.address);
    if (device.name.empty())
        return text;
    std::string shown = device.name;
    if (shown.size() > kShownNameLimit)
        shown = shown.substr(0, CutLength(shown, kShownNameCut)) + "...";
    return shown + " (" + text + ")";
}
