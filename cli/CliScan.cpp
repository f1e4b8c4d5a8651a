#include "cli/CliScan.h"

#include "cli/CliMain.h"
#include "cli/Json.h"
#include "cli/TCliSession.h"
#include "environment/ClassOfDevice.h"
#include "environment/DeviceList.h"
#include "protocol/TlDispatch.h"
#include "protocol/TlFrames.h"
#include "sdp/SdpClient.h"

#include <chrono>

namespace {

// An inquiry lasts its duration in units of 1.28 s; the adapter reports its end a little later.
constexpr unsigned kInquiryMarginMs = 5000;
// Every name request is answered, but a device may take the page time-out to fail.
constexpr unsigned kNameWaitMs = 15000;
constexpr unsigned kTickMs = 50;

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

// The core's device list fed by the adapter's inquiry and name answers, and with services the
// core's SDP client asked by the name sequence, as the program's page does with its
// automatic service query.
class TScan final : public TDispatchHandlers, public TDeviceListView, public TSdpClientEvents {
public:
    TScan(TCliSession& session, bool services) : session_(session), services_(services), list_(this) {
        AddDispatchReceiver(*this);
    }
    ~TScan() override { RemoveDispatchReceiver(*this); }
    TScan(const TScan&) = delete;
    TScan& operator=(const TScan&) = delete;

    bool Run(std::ostream& err) {
        TlHciInquiry();
        const unsigned inquiryMs = TlInquiryDuration() * 1280u + kInquiryMarginMs;
        if (!session_.PumpUntil([this] { return inquiryDone_; }, inquiryMs)) {
            err << "tessarlink-cli: the adapter did not end its search\n";
            return false;
        }
        // The name sequence runs from the inquiry's end; each answer moves it on.
        while (!namesDone_) {
            const std::uint64_t before = steps_;
            if (!session_.PumpUntil([&] { return namesDone_ || steps_ != before; }, kNameWaitMs)) {
                err << "tessarlink-cli: a device's name was never answered\n";
                return false;
            }
        }
        return !session_.LinkLost();
    }

    const TDeviceList& List() const { return list_; }

    // TDispatchHandlers.
    void OnInquiryResult(const TInquiryResult& result) override { list_.OnInquiryResult(result); }
    void OnInquiryComplete(std::uint8_t) override {
        inquiryDone_ = true;
        list_.OnInquiryComplete();
    }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& name) override {
        list_.OnRemoteName(status, address, name);
    }
    void NextNameRequest() override {
        ++steps_;
        list_.NextNameRequest();
    }
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        if (querying_)
            client_.OnAdapterEvent(frame, size, TSdpClient::Clock::now());
    }

    // TDeviceListView: nothing to show, but the services to ask.
    void DeviceAdded(const TDeviceInfo&) override {}
    void DeviceClassChanged(const TDeviceInfo&) override {}
    void DeviceNameChanged(const TDeviceInfo&) override {}
    void DeviceRemoving(const TDeviceInfo&) override {}
    void ServicesChanged(const TDeviceInfo&) override {}
    void NameAnswered(const BD_ADDR&, const std::string&) override {}
    void ShowStatus(const std::string&) override {}
    bool AutoQueryServices() const override { return services_; }
    void QueryServices(TDeviceInfo& device) override {
        const BD_ADDR address = device.address;
        ended_ = false;
        closed_ = false;
        querying_ = true;
        client_.SetEvents(this);
        client_.Start(device, TSdpClient::Clock::now());
        while (!(ended_ && closed_) && !session_.LinkLost()) {
            session_.PumpUntil([this] { return ended_ && closed_; }, kTickMs);
            client_.Tick(TSdpClient::Clock::now());
            // A failed query whose channel never opened has nothing to close.
            if (ended_ && (failedBeforeConnect_ || client_.Disconnected()))
                closed_ = true;
        }
        querying_ = false;
        ++steps_;
        if (!found_.empty())
            list_.SetDeviceServices(address, found_);
        found_.clear();
    }
    void NameSequenceEnded() override { namesDone_ = true; }

    // TSdpClientEvents.
    void SdpConnected() override { connected_ = true; }
    void SdpServicesRead(TServiceList& services) override {
        found_ = std::move(services);
        ended_ = true;
    }
    void SdpFailed(TSdpFailure failure, std::uint16_t) override {
        failedBeforeConnect_ =
            failure == TSdpFailure::ConnectFailed || failure == TSdpFailure::ConnectTimeout;
        ended_ = true;
    }
    void SdpChannelClosed() override { closed_ = true; }

private:
    TCliSession& session_;
    bool services_;
    TDeviceList list_;
    TSdpClient client_;
    TServiceList found_;
    bool inquiryDone_ = false;
    bool namesDone_ = false;
    bool querying_ = false;
    bool connected_ = false;
    bool ended_ = false;
    bool closed_ = false;
    bool failedBeforeConnect_ = false;
    std::uint64_t steps_ = 0;
};

void PrintJson(const TDeviceList& list, bool services, std::ostream& out) {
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
        if (device.name.empty())
            json.Null();
        else
            json.String(device.name);
        json.Member("class_of_device", ClassOfDeviceText(device.classOfDevice));
        json.Member("major", MajorClassText(cod.majorClass));
        json.Member("minor", MinorClassText(cod.majorClass, cod.minorClass));
        json.Member("service_classes", ServiceClassText(cod.serviceClass));
        if (services) {
            json.Key("services");
            json.BeginArray();
            for (const auto& service : device.services) {
                const ServiceRecord& record = *service->record;
                json.BeginObject();
                json.Key("name");
                if (record.name)
                    json.String(*record.name);
                else
                    json.Null();
                json.Member("kind", KindText(record.kind));
                json.Member("psm", static_cast<std::int64_t>(record.psm));
                json.Member("channel", static_cast<std::int64_t>(record.channel));
                json.EndObject();
            }
            json.EndArray();
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out << '\n';
}

void PrintText(const TDeviceList& list, bool services, std::ostream& out) {
    for (std::size_t i = 0; i < list.DeviceCount(); ++i) {
        const TDeviceInfo& device = *list.DeviceAt(i);
        const TClassOfDeviceFields cod = SplitClassOfDevice(device.classOfDevice);
        out << AddressText(device.address) << "  " << (device.name.empty() ? "(no name)" : device.name)
            << "  [" << ClassOfDeviceText(device.classOfDevice) << " " << MajorClassText(cod.majorClass)
            << ", " << MinorClassText(cod.majorClass, cod.minorClass) << "]\n";
        if (!services)
            continue;
        for (const auto& service : device.services) {
            const ServiceRecord& record = *service->record;
            out << "    " << record.name.value_or("(no name)") << "  " << KindText(record.kind) << " psm "
                << record.psm << " channel " << record.channel << '\n';
        }
    }
    if (list.DeviceCount() == 0)
        out << "No devices in range.\n";
}

} // namespace

int Scan(TCliSession& session, bool services, bool json, std::ostream& out, std::ostream& err) {
    TScan scan(session, services);
    if (!scan.Run(err))
        return kExitNoAdapter;
    if (json)
        PrintJson(scan.List(), services, out);
    else
        PrintText(scan.List(), services, out);
    return kExitDone;
}
