#include "core/devices/QuerySequence.h"

#include "core/common/TextConversion.h"
#include "core/wire/TlFrames.h"

namespace {

// Kept in UTF-8 here; the page takes the local character set.
constexpr const char* kAskingName = "Frage nach Namen von ";

} // namespace

TQuerySequence::TQuerySequence(TDeviceList& list, TQuerySequenceHost& host, TFrameWriter& frames)
    : list_(list), host_(host), frames_(frames) {}

void TQuerySequence::SearchCompleted() {
    nameIndex_ = 0;
    NextNameRequest();
}

void TQuerySequence::NextNameRequest() {
    // A step still waiting for a query is taken over by this one.
    if (waiter_ == TWaiter::NameSequence)
        waiter_ = TWaiter::None;
    Step(true);
}

void TQuerySequence::QueryServicesOf(TDeviceInfo* device) {
    if (device && list_.Contains(device) && !host_.Ending() && host_.StartQuery(*device, true)) {
        waiter_ = TWaiter::User;
        return;
    }
    frames_.ServiceQueryDone();
}

void TQuerySequence::QueryEnded() {
    const TWaiter waiter = waiter_;
    waiter_ = TWaiter::None;
    switch (waiter) {
    case TWaiter::NameSequence:
        Step(false);
        break;
    case TWaiter::User:
        frames_.ServiceQueryDone();
        break;
    case TWaiter::None:
        break;
    }
}

void TQuerySequence::DeviceRemoving(const TDeviceInfo& device) {
    if (current_ == &device)
        current_ = nullptr;
    // The devices behind it move up by one; the sequence's next one moves with them.
    for (std::size_t i = 0; i < nameIndex_ && i < list_.DeviceCount(); ++i) {
        if (list_.DeviceAt(i) == &device) {
            --nameIndex_;
            break;
        }
    }
}

void TQuerySequence::Abandon() {
    const TWaiter waiter = waiter_;
    waiter_ = TWaiter::None;
    current_ = nullptr;
    nameIndex_ = list_.DeviceCount();
    if (waiter == TWaiter::User)
        frames_.ServiceQueryDone();
}

void TQuerySequence::Step(bool queryCurrent) {
    for (;;) {
        if (host_.Ending())
            return;
        // 1. The device visited last gets its services asked before the sequence moves on. It
        // may have left the list; then it is not looked at again.
        if (current_ && !list_.Contains(current_))
            current_ = nullptr;
        if (queryCurrent && current_ && current_->services.empty() && host_.AutoQueryServices() &&
            host_.StartQuery(*current_, false)) {
            waiter_ = TWaiter::NameSequence;
            return;
        }
        queryCurrent = true;
        // 2. Every device visited.
        if (nameIndex_ >= list_.DeviceCount()) {
            current_ = nullptr;
            host_.NameSequenceEnded();
            return;
        }
        // 3.
        current_ = list_.DeviceAt(nameIndex_++);
        // 4. A known name is not asked again.
        if (!current_->name.empty())
            continue;
        // 5. One request at a time: the answer runs the next step.
        const BD_ADDR address = current_->address;
        const std::uint8_t repetitionMode = current_->pageScanRepetitionMode;
        const std::uint8_t scanMode = current_->pageScanMode;
        host_.ShowStatus(LocalFromDisplayUtf8(kAskingName) + BdAddrToText(address));
        frames_.HciRemoteNameRequest(address, repetitionMode, scanMode);
        return;
    }
}
