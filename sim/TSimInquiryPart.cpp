/*
 * Simulates inquiries and remote name requests over a fixed list of devices: the scenario's own,
 * followed by flood devices, built once at construction. Each inquiry gets a number over the
 * adapter's life, and that number decides which devices are in range and which class they report.
 * StartInquiry turns the devices found into result frames, groups them into batches and schedules
 * each batch on the line under the Inquiry tag, then schedules the completion. Cancelling that tag
 * drops whatever has not been sent yet. DeviceInRange and AnswerRemoteName judge a device by the
 * number of the last inquiry.
 */
#include "sim/TSimInquiryPart.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimLine.h"
#include "sim/TSimPartContext.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The flood is capped at kSimMaxFloodDevices, and a zero or negative floodDevices adds no devices.
std::vector<TSimDevice> DevicesInRange(const TSimScenario& scenario) {
    std::vector<TSimDevice> devices = scenario.devices;
    for (int i = 0; i < std::min(scenario.floodDevices, kSimMaxFloodDevices); ++i)
        devices.push_back(SimFloodDevice(i));
    return devices;
}

} // namespace

TSimInquiryPart::TSimInquiryPart(const TSimPartContext& context)
    : context_(context), devices_(DevicesInRange(context.scenario)) {}

// Only the pending frames go; inquiryCount_ is kept, so the next session's first inquiry is
// numbered after this session's last one.
void TSimInquiryPart::SessionEnded() {
    context_.line.Cancel(TSimTimerTag::Inquiry);
}

void TSimInquiryPart::StartInquiry() {
    const TSimScenario& scenario = context_.scenario;
    // A new inquiry replaces one still running.
    context_.line.Cancel(TSimTimerTag::Inquiry);
    // The first inquiry is number 1, which is also what DeviceInRange assumes before any inquiry
    // has run.
    const int inquiry = ++inquiryCount_;

    struct Report {
        std::vector<std::uint8_t> entry;
        const std::string* name; // sent by 2004 behind the 2002, or nullptr
        bool spaced;             // false for the flood, which comes back to back
    };
    std::vector<Report> reports;
    std::vector<Report> secondReports;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const TSimDevice& device = devices_[i];
        if (!device.InRange(inquiry))
            continue;
        // A copy, so the class this inquiry reports never changes the stored device.
        TSimDevice reported = device;
        reported.classOfDevice = device.ClassIn(inquiry);
        // A name rides along with a result only in the InquiryName mode, and only for a device
        // that would answer a name request with success.
        const bool givesName = scenario.names == TSimNames::InquiryName && !device.nameSilent &&
                               device.nameStatus == 0 && !device.name.empty();
        // Only the scenario's own devices count as spaced, since they sit below
        // scenario.devices.size() in devices_ and the flood follows them.
        reports.push_back(
            {SimInquiryEntry(reported), givesName ? &device.name : nullptr, i < scenario.devices.size()});
        // Second reports differ only in their page scan fields, carry no name and are sent after
        // every first report.
        if (device.secondReport) {
            reported.pageScanRepetitionMode = device.secondReport->repetitionMode;
            reported.pageScanPeriodMode = device.secondReport->periodMode;
            reported.pageScanMode = device.secondReport->mode;
            secondReports.push_back({SimInquiryEntry(reported), nullptr, true});
        }
    }
    reports.insert(reports.end(), secondReports.begin(), secondReports.end());

    using Frames = std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>;
    // Batch times start at the delay d, and each later batch comes d/2 after the one before it: d,
    // 1.5d, 2d, and so on. The completion takes the next slot after the last batch, or d when
    // nothing was found.
    auto at = scenario.inquiryDelay;
    Frames batch;
    // What has gathered goes out at one time; the next time comes a little later.
    auto flush = [&] {
        if (batch.empty())
            return;
        // The batch is moved into the timer and then cleared, because a moved-from vector is valid
        // but its contents are unspecified.
        context_.line.Schedule(at, TSimTimerTag::Inquiry, [this, frames = std::move(batch)] {
            for (const auto& [type, payload] : frames)
                context_.Answer(type, payload);
        });
        batch.clear();
        at += scenario.inquiryDelay / 2;
    };
    // HCI result events carry responsesPerEvent entries each, clamped to 1 through
    // kSimMaxResponsesPerEvent; the other form sends one result per frame.
    const std::size_t perEvent =
        scenario.inquiryViaHci
            ? static_cast<std::size_t>(std::clamp(scenario.responsesPerEvent, 1, kSimMaxResponsesPerEvent))
            : 1;
    for (std::size_t first = 0; first < reports.size(); first += perEvent) {
        const std::size_t last = std::min(first + perEvent, reports.size());
        // A batch goes out as soon as it holds a spaced report. Flood reports pile up until the
        // next spaced report or the end, so a flood of any size leaves in one batch.
        bool spaced = false;
        if (scenario.inquiryViaHci) {
            std::vector<std::vector<std::uint8_t>> entries;
            for (std::size_t i = first; i < last; ++i) {
                entries.push_back(reports[i].entry);
                spaced = spaced || reports[i].spaced;
            }
            batch.emplace_back(TL_EV_HCI_EVENT, SimHciInquiryResult(entries));
        } else {
            const Report& report = reports[first];
            spaced = report.spaced;
            batch.emplace_back(TL_EV_INQUIRY_RESULT, report.entry);
            if (report.name)
                batch.emplace_back(TL_EV_INQUIRY_NAME, SimInquiryName(*report.name));
        }
        if (spaced)
            flush();
    }
    flush();
    // With this fault no completion is ever scheduled, so the inquiry never finishes.
    if (scenario.fault == TSimFault::EndlessInquiry)
        return;
    if (scenario.inquiryViaHci)
        context_.line.Schedule(at, TSimTimerTag::Inquiry, [this] {
            // HCI Inquiry Complete: event code, one parameter byte, status success.
            context_.Answer(TL_EV_HCI_EVENT, {0x01, 0x01, 0x00});
        });
    else
        context_.line.Schedule(at, TSimTimerTag::Inquiry,
                               [this] { context_.Answer(TL_EV_INQUIRY_COMPLETE, {0x00}); });
}

const TSimDevice* TSimInquiryPart::DeviceInRange(const BD_ADDR& address) const {
    // In range as the last inquiry found it (before the first, as the first will).
    const int inquiry = std::max(inquiryCount_, 1);
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const TSimDevice& d) {
        return d.address == address && d.InRange(inquiry);
    });
    // A pointer into devices_, which is const and never resized, so it stays valid as long as the
    // part exists.
    return device == devices_.end() ? nullptr : &*device;
}

void TSimInquiryPart::AnswerRemoteName(const std::vector<std::uint8_t>& parameters) {
    // The answer takes the HCI event form or the adapter's own frame, depending on the scenario's
    // names mode.
    auto answer = [this](std::uint8_t status, const BD_ADDR& address, const std::string& name) {
        if (context_.scenario.names == TSimNames::HciEvent)
            context_.Answer(TL_EV_HCI_EVENT, SimHciRemoteNameComplete(status, address, name));
        else
            context_.Answer(TL_EV_REMOTE_NAME, SimRemoteNameAnswer(status, address, name));
    };
    // A short request still gets its single answer, with an all-zero address.
    if (parameters.size() < 6) {
        answer(0x12, BD_ADDR{}, ""); // invalid parameters
        return;
    }
    BD_ADDR address;
    std::copy_n(parameters.begin(), 6, address.begin());
    const TSimDevice* device = DeviceInRange(address);
    if (!device)
        answer(0x04, address, ""); // page time-out
    else if (device->nameSilent)
        Trace("TSimAdapter: name request for a silent device\n");
    else if (device->nameStatus != 0)
        answer(device->nameStatus, address, "");
    else
        answer(0x00, address, device->name);
}
