/*
 * Searches for Bluetooth devices through the session's adapter and prints them as text or JSON.
 * TScan registers itself for the adapter's events and runs the adapter's inquiry. It then runs the
 * device list's name sequence, and each time the list calls QueryServices it runs one SDP query
 * through its TSdpClient, noting for each address whether the services were read or why not. Scan
 * builds one TScan, calls Run once, prints whatever was found however the scan ended, and turns
 * the way it ended into the exit code. An interrupt or a lost link is checked between steps and
 * ends the scan where it stands.
 */
#include "cli/CliScan.h"

#include "cli/CliMain.h"
#include "cli/Json.h"
#include "cli/TCliSession.h"
#include "core/bt/ClassOfDevice.h"
#include "core/devices/DeviceList.h"
#include "core/sdp/SdpClient.h"
#include "core/wire/TlDispatch.h"
#include "core/wire/TlFrames.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// How long an abandoned service query waits for its channel's close.
constexpr unsigned kCloseWaitMs = 1000;
// Each pump in a service query waits at most this long before the SDP client is ticked, so the
// client's timeouts are checked at this interval even when no frame arrives.
constexpr unsigned kTickMs = 50;

// Any kind value outside the four known ones is shown as "unknown".
const char* KindText(std::uint8_t kind) {
    switch (kind) {
    case SERVICE_KIND_SERIAL:
        return "serial";
    case SERVICE_KIND_HCRP:
        return "hcrp";
    case SERVICE_KIND_OBEX_PUSH:
        return "obex_push";
    case SERVICE_KIND_OBEX_FILES:
        return "obex_files";
    default:
        return "unknown";
    }
}

// Serial and OBEX services run over RFCOMM and have a server channel; HCRP and services of no
// known kind run over L2CAP alone (an HCRP record's channel field holds its data PSM).
bool HasRfcommChannel(const ServiceRecord& record) {
    return record.kind == SERVICE_KIND_SERIAL || record.kind == SERVICE_KIND_OBEX_PUSH ||
           record.kind == SERVICE_KIND_OBEX_FILES;
}

// The texts of the set service class bits, each as the program shows it, in its order.
std::vector<std::string> ServiceClassTexts(std::uint32_t serviceClass) {
    std::vector<std::string> texts;
    // Only bits 0 to 10 are looked at, and the loop stops once the bit passes the value itself.
    // For example, 0x5 tests bits 1, 2 and 4 and stops at 8. Bits whose text is empty are left
    // out.
    for (std::uint32_t bit = 1; bit <= serviceClass && bit < (1u << 11); bit <<= 1) {
        if (serviceClass & bit)
            if (std::string text = ServiceClassText(bit); !text.empty())
                texts.push_back(std::move(text));
    }
    return texts;
}

// Only the low byte is shown, in two uppercase digits, so 0x104 gives "0x04".
std::string HexByte(unsigned value) {
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

std::string SdpFailureText(TSdpFailure failure, std::uint16_t reason) {
    switch (failure) {
    case TSdpFailure::ConnectFailed:
        return "the connection failed (error " + HexByte(reason) + ")";
    case TSdpFailure::ConnectTimeout:
        // The timeout's count is divided by 1000 with integer division, so any remainder is
        // dropped from the shown seconds.
        return "no connection within " + std::to_string(TSdpClient::kConnectTimeout.count() / 1000) + " s";
    case TSdpFailure::ResponseTimeout:
        return "no answer within " + std::to_string(TSdpClient::kResponseTimeout.count() / 1000) + " s";
    case TSdpFailure::ErrorResponse:
        return "the device answered with an error";
    case TSdpFailure::Disconnected:
        return "the connection ended during the search";
    }
    // Reached only for a failure value none of the cases name.
    return "the search failed";
}

// "the 3 devices found so far are listed"
std::string FoundListed(std::size_t count) {
    // The single device gets its own wording, so the message never reads "1 devices".
    if (count == 1)
        return "the 1 device found so far is listed";
    return "the " + std::to_string(count) + " devices found so far are listed";
}

// How a scan ended.
enum class TScanEnd { Done, InquiryHung, Interrupted, LinkLost };

// The core's device list fed by the adapter's inquiry and name answers, and with services the
// core's SDP client asked by the name sequence, as the program's page does with its
// automatic service query.
class TScan final : public TDispatchHandlers, public TDeviceListView, public TSdpClientEvents {
public:
    // list_ reports to this object as its view and client_ reports to it as its events.
    // Registering as a receiver routes the adapter's dispatched events here until the destructor
    // removes it.
    TScan(TCliSession& session, bool services, const TScanWaits& waits)
        : session_(session), services_(services), waits_(waits), list_(this),
          client_(session.Adapter().Frames(), this) {
        session_.Adapter().AddReceiver(*this);
    }
    ~TScan() override { session_.Adapter().RemoveReceiver(*this); }
    TScan(const TScan&) = delete;
    TScan& operator=(const TScan&) = delete;

    // The inquiry runs first, then the name sequence, with service queries run from inside it. An
    // interrupt or a lost link returns at once with what was found so far.
    TScanEnd Run(std::ostream& err) {
        TScanEnd end = TScanEnd::Done;
        doing_ = "during the search for devices";
        session_.Progress("Searching for devices ...");
        session_.Adapter().Frames().HciInquiry();
        // The inquiry duration counts 1.28 s units, so a duration of 8 waits 10240 ms plus the
        // margin.
        const unsigned inquiryMs =
            session_.Adapter().Frames().InquiryDuration() * 1280u + waits_.inquiryMarginMs;
        // A false result means the inquiry end never came within the wait, or the session was cut
        // short.
        if (!session_.PumpUntil([this] { return inquiryDone_; }, inquiryMs)) {
            if (const auto cut = CutShort())
                return *cut;
            // What was found stays: the names are asked as after a search that ended.
            err << "tessarlink-cli: the adapter did not end its search; " << FoundListed(list_.DeviceCount())
                << '\n';
            end = TScanEnd::InquiryHung;
            // Marking the inquiry done here makes a late OnInquiryComplete do nothing. Starting
            // the list's names by hand stands in for the end that never came.
            inquiryDone_ = true;
            doing_ = "while asking the devices' names";
            list_.OnInquiryComplete(session_.Adapter().Frames());
        }
        // The name sequence runs from the inquiry's end; each answer moves it on.
        while (!namesDone_) {
            // steps_ moves on each name request and each service query, so the wait below starts
            // afresh whenever the sequence moves. It times out only when nothing happens for
            // nameMs.
            const std::uint64_t before = steps_;
            if (session_.PumpUntil([&] { return namesDone_ || steps_ != before; }, waits_.nameMs))
                continue;
            if (const auto cut = CutShort())
                return *cut;
            // The device is listed without a name; the sequence goes on as after a failed answer.
            session_.Progress("No name from " + askingName_ + " within " +
                              std::to_string(waits_.nameMs / 1000) + " s");
            // Forcing the next request skips the silent device, just as a failed answer would.
            NextNameRequest();
        }
        // Checked again because an interrupt or a lost link can come during the last name or
        // query.
        if (const auto cut = CutShort())
            return *cut;
        return end;
    }

    const TDeviceList& List() const { return list_; }
    // Why a device's services are unknown (a failed or abandoned query, or none asked because
    // the scan was cut short: notAsked); empty when they were read.
    std::string ServiceError(const BD_ADDR& address, const std::string& notAsked) const {
        if (servicesRead_.count(address) != 0)
            return {};
        const auto it = serviceErrors_.find(address);
        return it == serviceErrors_.end() ? notAsked : it->second;
    }
    const std::string& Doing() const { return doing_; }

    // TDispatchHandlers.
    void OnInquiryResult(const TInquiryResult& result) override { list_.OnInquiryResult(result); }
    // The status byte is not looked at; any end starts the names.
    void OnInquiryComplete(std::uint8_t) override {
        // After a search given up on, a late end would only start the names afresh.
        if (inquiryDone_)
            return;
        inquiryDone_ = true;
        doing_ = "while asking the devices' names";
        list_.OnInquiryComplete(session_.Adapter().Frames());
    }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& name) override {
        list_.OnRemoteName(status, address, name);
    }
    void NextNameRequest() override {
        ++steps_;
        list_.NextNameRequest(session_.Adapter().Frames());
    }
    // Frames reach the SDP client only while a query is running.
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        if (querying_)
            client_.OnAdapterEvent(frame, size, TSdpClient::Clock::now());
    }

    // TDeviceListView: nothing to show but progress, and the services to ask.
    void DeviceAdded(const TDeviceInfo& device) override {
        session_.Progress("Found " + AddressText(device.address));
    }
    void DeviceClassChanged(const TDeviceInfo&) override {}
    void DeviceNameChanged(const TDeviceInfo& device) override {
        if (!device.name.empty())
            session_.Progress(AddressText(device.address) + " is called \"" + device.name + "\"");
    }
    void DeviceRemoving(const TDeviceInfo&) override {}
    void ServicesChanged(const TDeviceInfo&) override {}
    void NameAnswered(const BD_ADDR&, const std::string&) override {}
    // The address is taken as the last 17 characters of the status. Shorter texts leave the
    // earlier name, or "a device", in place.
    void ShowStatus(const std::string& text) override {
        // The list's status names the device whose name it asks last; kept for the progress.
        if (text.size() >= kAddressTextSize)
            askingName_ = text.substr(text.size() - kAddressTextSize);
    }
    bool AutoQueryServices() const override { return services_; }
    // The list calls this for each device when AutoQueryServices is true. steps_ is counted before
    // the early return, so even a skipped query counts as progress for Run's name wait.
    void QueryServices(TDeviceInfo& device) override {
        const BD_ADDR address = device.address;
        ++steps_;
        if (session_.Interrupted() || session_.LinkLost())
            return;
        const std::string shown = DeviceDisplayText(device);
        doing_ = "while asking " + AddressText(address) + " for its services";
        session_.Progress("Asking " + shown + " for its services ...");
        // These per-query flags are reset because the callbacks below set them during this call
        // alone.
        ended_ = false;
        closed_ = false;
        failedBeforeConnect_ = false;
        failure_.clear();
        querying_ = true;
        client_.SetEvents(this);
        client_.Start(device, TSdpClient::Clock::now());
        // A query ends only once its result is in and its channel is closed, or when the link is
        // lost.
        while (!(ended_ && closed_) && !session_.LinkLost()) {
            if (session_.Interrupted()) {
                // Abandoned the clean way: an open channel is closed before the session ends.
                const bool open = !client_.Disconnected();
                // Abort may close an open channel. The close is then waited for up to
                // kCloseWaitMs, so it is seen before the session finishes.
                client_.Abort();
                if (open && client_.Disconnected())
                    session_.FinishUntil([this] { return closed_; }, kCloseWaitMs);
                failure_ = "interrupted during the query";
                // Clearing found_ makes an interrupted query count as failed even if services had
                // already come in.
                found_.clear();
                break;
            }
            session_.PumpUntil([this] { return ended_ && closed_; }, kTickMs);
            client_.Tick(TSdpClient::Clock::now());
            // A failed query whose channel never opened has nothing to close.
            if (ended_ && (failedBeforeConnect_ || client_.Disconnected()))
                closed_ = true;
        }
        querying_ = false;
        // The loop was left by a lost link with neither a result nor a failure text.
        if (!ended_ && failure_.empty())
            failure_ = "the link to the adapter was lost";
        if (!failure_.empty()) {
            // A failure replaces any earlier read of the same address. A success with no services
            // is still marked as read, so it prints an empty list rather than an error.
            serviceErrors_[address] = failure_;
            servicesRead_.erase(address);
            session_.Progress("  " + AddressText(address) + ": " + failure_);
        } else {
            servicesRead_.insert(address);
            if (!found_.empty())
                list_.SetDeviceServices(address, found_);
        }
        found_.clear();
        // An interrupt is told with what was being done when it came.
        if (!session_.Interrupted())
            doing_ = "while asking the devices' names";
    }
    void NameSequenceEnded() override { namesDone_ = true; }

    // TSdpClientEvents.
    void SdpConnected() override { connected_ = true; }
    void SdpServicesRead(TServiceList& services) override {
        // The services are moved out of the client's list; QueryServices hands them to the device
        // list.
        found_ = std::move(services);
        ended_ = true;
    }
    void SdpFailed(TSdpFailure failure, std::uint16_t reason) override {
        // Only connect failures mean no channel was opened, which lets QueryServices stop waiting
        // for a close.
        failedBeforeConnect_ =
            failure == TSdpFailure::ConnectFailed || failure == TSdpFailure::ConnectTimeout;
        failure_ = SdpFailureText(failure, reason);
        ended_ = true;
    }
    void SdpChannelClosed() override { closed_ = true; }

private:
    static constexpr std::size_t kAddressTextSize = 17; // "00-1A-7D-DA-71-13"

    // An interrupt or a lost link ends the scan where it stands.
    std::optional<TScanEnd> CutShort() const {
        if (session_.Interrupted())
            return TScanEnd::Interrupted;
        if (session_.LinkLost())
            return TScanEnd::LinkLost;
        return std::nullopt;
    }

    TCliSession& session_;
    bool services_;
    TScanWaits waits_;
    TDeviceList list_;
    TSdpClient client_;
    TServiceList found_;
    std::map<BD_ADDR, std::string> serviceErrors_;
    std::set<BD_ADDR> servicesRead_;
    std::string failure_;
    std::string doing_;
    std::string askingName_ = "a device";
    bool inquiryDone_ = false;
    bool namesDone_ = false;
    bool querying_ = false;
    bool connected_ = false;
    bool ended_ = false;
    bool closed_ = false;
    bool failedBeforeConnect_ = false;
    // Counts name requests and service queries; Run only compares it with an earlier value.
    std::uint64_t steps_ = 0;
};

// Writes one object with a "devices" array. A device has "services" and "error" keys only when
// services were asked. When the services are unknown, "services" is null and "error" holds the
// reason; otherwise "error" is null.
void PrintJson(const TScan& scan, bool services, const std::string& notAsked, std::ostream& out) {
    const TDeviceList& list = scan.List();
    TJsonWriter json(out);
    json.BeginObject();
    json.Key("devices");
    json.BeginArray();
    for (std::size_t i = 0; i < list.DeviceCount(); ++i) {
        const TDeviceInfo& device = *list.DeviceAt(i);
        const TClassOfDeviceFields cod = SplitClassOfDevice(device.classOfDevice);
        json.BeginObject();
        json.Member("address", AddressText(device.address));
        json.Key("name");
        // An empty name is written as null, not as an empty string.
        if (device.name.empty())
            json.Null();
        else
            json.String(device.name);
        json.Member("class_of_device", ClassOfDeviceText(device.classOfDevice));
        json.Member("major", MajorClassText(cod.majorClass));
        json.Member("major_code", static_cast<std::int64_t>(cod.majorClass));
        json.Member("minor", MinorClassText(cod.majorClass, cod.minorClass));
        json.Member("minor_code", static_cast<std::int64_t>(cod.minorClass));
        json.Key("service_classes");
        json.BeginArray();
        for (const std::string& text : ServiceClassTexts(cod.serviceClass))
            json.String(text);
        json.EndArray();
        if (services) {
            const std::string error = scan.ServiceError(device.address, notAsked);
            json.Key("services");
            if (!error.empty()) {
                json.Null();
            } else {
                json.BeginArray();
                for (const auto& service : device.services) {
                    const ServiceRecord& record = *service->record;
                    json.BeginObject();
                    json.MemberOrNull("name", record.name);
                    json.Member("kind", KindText(record.kind));
                    json.Member("psm", static_cast<std::int64_t>(record.psm));
                    json.Key("channel");
                    // The channel is written only for RFCOMM kinds; for HCRP it would be a PSM, so
                    // it is null.
                    if (HasRfcommChannel(record))
                        json.Number(record.channel);
                    else
                        json.Null();
                    json.EndObject();
                }
                json.EndArray();
            }
            json.Key("error");
            if (!error.empty())
                json.String(error);
            else
                json.Null();
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out << '\n';
}

// Writes one line per device, then its services indented below it, or one "services unknown" line
// giving the reason.
void PrintText(const TScan& scan, bool services, const std::string& notAsked, std::ostream& out) {
    const TDeviceList& list = scan.List();
    for (std::size_t i = 0; i < list.DeviceCount(); ++i) {
        const TDeviceInfo& device = *list.DeviceAt(i);
        const TClassOfDeviceFields cod = SplitClassOfDevice(device.classOfDevice);
        out << AddressText(device.address) << "  " << (device.name.empty() ? "(no name)" : device.name)
            << "  [" << ClassOfDeviceText(device.classOfDevice) << " " << MajorClassText(cod.majorClass)
            << ", " << MinorClassText(cod.majorClass, cod.minorClass) << "]\n";
        if (!services)
            continue;
        if (const std::string error = scan.ServiceError(device.address, notAsked); !error.empty()) {
            out << "    services unknown: " << error << '\n';
            continue;
        }
        for (const auto& service : device.services) {
            const ServiceRecord& record = *service->record;
            // A record without a name is printed as "(no name)".
            out << "    " << record.name.value_or("(no name)") << "  " << KindText(record.kind) << " psm "
                << record.psm;
            if (HasRfcommChannel(record))
                out << " channel " << record.channel;
            out << '\n';
        }
    }
    // An empty list still prints a line, whatever way the scan ended.
    if (list.DeviceCount() == 0)
        out << "No devices in range.\n";
}

} // namespace

// Prints the list even when the scan was interrupted or the link was lost. notAsked tells why the
// devices the scan never reached have no services.
int Scan(TCliSession& session, bool services, bool json, std::ostream& out, std::ostream& err,
         const TScanWaits& waits) {
    TScan scan(session, services, waits);
    const TScanEnd end = scan.Run(err);
    const std::size_t count = scan.List().DeviceCount();
    std::string notAsked = "not asked";
    if (end == TScanEnd::Interrupted) {
        // The note joins what was being done when the interrupt came with how many devices are
        // listed.
        session.SetInterruptNote(scan.Doing() + "; " + FoundListed(count));
        notAsked = "not asked: the scan was interrupted";
    } else if (end == TScanEnd::LinkLost) {
        err << "tessarlink-cli: the link to the adapter was lost; " << FoundListed(count) << '\n';
        notAsked = "not asked: the link to the adapter was lost";
    }
    // What was found is printed however the scan ended; the exit code tells.
    if (json)
        PrintJson(scan, services, notAsked, out);
    else
        PrintText(scan, services, notAsked, out);
    // A finished scan exits with kExitDone and an interrupted one with the session's interrupt
    // code. A hung inquiry or a lost link falls through to kExitNoAdapter.
    switch (end) {
    case TScanEnd::Done:
        return kExitDone;
    case TScanEnd::Interrupted:
        return session.InterruptExitCode();
    case TScanEnd::InquiryHung:
    case TScanEnd::LinkLost:
        break;
    }
    return kExitNoAdapter;
}
