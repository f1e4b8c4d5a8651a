#include "sim/TSimFirmware.h"

#include "core/bt/ServiceRecord.h"
#include "core/common/Trace.h"
#include "core/config/ConfigBlockLayout.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimParameters.h"
#include "sim/TSimServices.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// Inquiry: results come quickly so tests stay fast, whatever inquiry length was asked for.
// Paging a device and its answers take a moment, short enough for tests.
constexpr auto kConnectDelay = 30ms;
constexpr auto kSearchFirstRecord = 50ms;
constexpr auto kSearchSpacing = 20ms;

// L2CAP channel handles the adapter hands out, as the first dynamic channel ids.
constexpr std::uint16_t kFirstChannel = 0x0040;
constexpr std::uint16_t kSdpPsm = 1;

// Failure codes of the adapter's own: the device is not in range (page time-out), it refused a
// PSM it does not offer, the link was lost during a search, its SDP server answered an error.
constexpr std::uint16_t kPageTimeout = 0x04;
constexpr std::uint16_t kUnsupportedPsm = 0x1A;
constexpr std::uint16_t kLinkLost = 0x08;
constexpr std::uint16_t kSdpFailed = 0x1F;
constexpr std::uint16_t kInvalidParameters = 0x12;
// A second RFCOMM connection while one stands or is being made.
constexpr std::uint16_t kCommandDisallowed = 0x0C;
// The remote answers a server channel without a service with a refusal; the adapter reports
// that with the first of its own refusal codes.
constexpr std::uint16_t kNoRfcommService = 0xD9;
// Authentication: a wrong PIN, a refused PIN request, no PIN reply in time.
constexpr std::uint16_t kAuthenticationFailure = 0x05;
constexpr std::uint16_t kPinMissing = 0x06;
constexpr std::uint16_t kPinTimeout = 0x08;
// What a device without a PIN of its own takes when the program demands authentication.
constexpr char kDefaultDevicePin[] = "0000";
// PIN reply: given flag, address, then a 17-byte field holding up to 16 PIN bytes.
constexpr std::size_t kPinReplyField = 7;
constexpr std::size_t kMaxPin = 16;

bool Contains(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::uint16_t BigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> AddressAnd16(const BD_ADDR& address, std::uint16_t value) {
    std::vector<std::uint8_t> out(address.begin(), address.end());
    Put16(out, value);
    return out;
}

std::vector<std::uint8_t> Channel16(std::uint16_t channel) {
    std::vector<std::uint8_t> out;
    Put16(out, channel);
    return out;
}

// Whether the device has an RFCOMM service on this server channel.
bool OffersRfcommChannel(const TSimDevice& device, std::uint8_t channel) {
    return std::any_of(device.services.begin(), device.services.end(), [channel](const TSimService& service) {
        return service.kind != TSimServiceKind::Hcrp && service.channel == channel;
    });
}

// Whether the device answers an L2CAP connect to this PSM.
bool OffersPsm(const TSimDevice& device, std::uint16_t psm) {
    return std::any_of(device.services.begin(), device.services.end(), [psm](const TSimService& service) {
        if (service.kind == TSimServiceKind::Hcrp)
            return psm == service.controlPsm || psm == service.dataPsm || psm == service.notificationPsm;
        return psm == kRfcommPsm;
    });
}

std::vector<BD_ADDR> DistinctPairings(const std::vector<BD_ADDR>& pairings) {
    std::vector<BD_ADDR> distinct;
    for (const BD_ADDR& address : pairings) {
        if (std::find(distinct.begin(), distinct.end(), address) == distinct.end())
            distinct.push_back(address);
    }
    return distinct;
}

std::vector<std::uint8_t> AddressBytes(const BD_ADDR& address) {
    return std::vector<std::uint8_t>(address.begin(), address.end());
}

// The address as the program shows it, most significant byte first.
std::string AddressText(const BD_ADDR& a) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", a[5], a[4], a[3], a[2], a[1], a[0]);
    return text;
}

std::vector<TSimDevice> DevicesInRange(const TSimScenario& scenario) {
    std::vector<TSimDevice> devices = scenario.devices;
    for (int i = 0; i < std::min(scenario.floodDevices, kSimMaxFloodDevices); ++i)
        devices.push_back(SimFloodDevice(i));
    return devices;
}

} // namespace

TSimFirmware::TSimFirmware(const TSimScenario& scenario, TSimLine& line)
    : scenario_(scenario), line_(line),
      configBlock_(scenario.configBlock.empty() ? SimDefaultConfigBlock(scenario) : scenario.configBlock),
      configBlockExt_(scenario.configBlockExt.empty() ? SimDefaultConfigBlockExt(scenario)
                                                      : scenario.configBlockExt),
      localName_(scenario.localName), parameters_(SimDefaultParameters(scenario)),
      pairings_(DistinctPairings(scenario.pairings)), devices_(DevicesInRange(scenario)) {}

// --- What the adapter holds ---------------------------------------------------------------------

std::vector<std::uint8_t> TSimFirmware::ConfigBlock() const {
    std::lock_guard lock(mutex_);
    return configBlock_;
}

std::vector<std::uint8_t> TSimFirmware::ConfigBlockExt() const {
    std::lock_guard lock(mutex_);
    return configBlockExt_;
}

std::string TSimFirmware::LocalName() const {
    std::lock_guard lock(mutex_);
    return localName_;
}

bool TSimFirmware::SessionClosed() const {
    std::lock_guard lock(mutex_);
    return sessionClosed_;
}

std::optional<std::vector<std::uint8_t>> TSimFirmware::ParameterValue(std::uint16_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return std::nullopt;
    return it->second;
}

std::map<std::uint16_t, std::vector<std::uint8_t>> TSimFirmware::Parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

std::vector<TSimParameterRequest> TSimFirmware::ParameterRequests() const {
    std::lock_guard lock(mutex_);
    return parameterRequests_;
}

std::vector<BD_ADDR> TSimFirmware::Pairings() const {
    std::lock_guard lock(mutex_);
    return pairings_;
}

std::size_t TSimFirmware::OpenTestConnections() const {
    std::lock_guard lock(mutex_);
    return openTests_;
}

// --- Sessions -----------------------------------------------------------------------------------

void TSimFirmware::SessionStarted() {
    identitySent_ = false;
    configBlockDeferred_ = false;
}

void TSimFirmware::SessionEnded() {
    identitySent_ = false;
    configBlockDeferred_ = false;
    line_.Cancel(TSimTimerTag::Inquiry);
    line_.Cancel(TSimTimerTag::Parameter);
    line_.Cancel(TSimTimerTag::Connection);
    line_.Cancel(TSimTimerTag::ServiceSearch);
    channels_.clear();
    pending_.clear();
    rfcomm_.reset();
    CountOpenTests();
    searchesBusyUntil_ = {};
}

std::vector<std::uint8_t> TSimFirmware::LocalAddress() const {
    return std::vector<std::uint8_t>(scenario_.localAddress.begin(), scenario_.localAddress.end());
}

// --- Frames -------------------------------------------------------------------------------------

void TSimFirmware::Answer(std::uint16_t type, std::vector<std::uint8_t> payload) {
    if (scenario_.fault == TSimFault::Silence || scenario_.fault == TSimFault::SilentAfterHandshake)
        return;
    line_.SendFrame(type, std::move(payload));
}

void TSimFirmware::FrameReceived(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    if (type == TL_PARAMETER_SET || type == TL_PARAMETER_GET) {
        HandleParameter(type, payload);
        return;
    }
    if (type == TL_PIN_REPLY) {
        HandlePinReply(payload);
        return;
    }
    // What the frame changes comes first: whoever waits for the frame in the log sees its effect.
    Apply(type, payload);
    line_.LogFrameToAdapter(type, payload);
    Respond(type, payload);
}

void TSimFirmware::Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        if (payload.size() >= 4 && BigEndian16(payload, 0) == HCI_CHANGE_LOCAL_NAME) {
            const std::size_t length = std::min<std::size_t>(BigEndian16(payload, 2), payload.size() - 4);
            const auto first = payload.begin() + 4;
            const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(length), 0);
            std::lock_guard lock(mutex_);
            localName_.assign(first, end);
            // The block's name field follows, its last byte kept zero.
            constexpr TBlockField field = ConfigBlockField::kLocalName;
            if (configBlock_.size() >= field.end()) {
                const auto at = configBlock_.begin() + static_cast<std::ptrdiff_t>(field.offset);
                std::fill_n(at, field.size, 0);
                std::copy_n(localName_.begin(), std::min(localName_.size(), field.size - 1), at);
            }
        }
        break;
    case TL_WRITE_CONFIG: {
        std::lock_guard lock(mutex_);
        configBlock_ = payload;
        break;
    }
    case TL_WRITE_CONFIG_EXT: {
        std::lock_guard lock(mutex_);
        configBlockExt_ = payload;
        break;
    }
    case TL_REMOVE_PAIRED_DEVICE:
        RemovePairing(payload);
        break;
    case TL_CLOSE_CONFIG_SESSION: {
        {
            std::lock_guard lock(mutex_);
            sessionClosed_ = true;
        }
        line_.EndSession();
        break;
    }
    default:
        break;
    }
}

// For a get, element becomes the value held; for a set, the element received.
TSimFirmware::ParameterOutcome TSimFirmware::JudgeParameter(std::uint16_t type,
                                                            const std::vector<std::uint8_t>& payload,
                                                            std::vector<std::uint8_t>& element) const {
    if (scenario_.adapterType != 2 || payload.size() < 2)
        return ParameterOutcome::Ignored;
    const std::uint16_t id = BigEndian16(payload, 0);
    if (scenario_.allParametersSilent || Contains(scenario_.silentParameters, id))
        return ParameterOutcome::Silent;
    if (Contains(scenario_.refusedParameters, id))
        return ParameterOutcome::Refused;
    std::lock_guard lock(mutex_);
    const auto held = parameters_.find(id);
    if (held == parameters_.end())
        return ParameterOutcome::Refused;
    if (type == TL_PARAMETER_GET) {
        element = held->second;
        return ParameterOutcome::Accepted;
    }
    // The element right behind the id; bytes after it are no part of the value.
    const std::size_t size = SimElementSize(payload.data() + 2, payload.size() - 2);
    if (size == 0)
        return ParameterOutcome::Refused;
    element.assign(payload.begin() + 2, payload.begin() + 2 + static_cast<std::ptrdiff_t>(size));
    return SimAcceptsValue(id, element, held->second) ? ParameterOutcome::Accepted
                                                      : ParameterOutcome::Refused;
}

void TSimFirmware::HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const bool set = type == TL_PARAMETER_SET;
    std::vector<std::uint8_t> element;
    const ParameterOutcome outcome = JudgeParameter(type, payload, element);
    // Stored first, as for every frame: whoever waits for the request sees its effect.
    if (payload.size() >= 2) {
        const std::uint16_t id = BigEndian16(payload, 0);
        std::lock_guard lock(mutex_);
        parameterRequests_.push_back({set, id});
        if (set && outcome == ParameterOutcome::Accepted)
            parameters_[id] = element;
    }
    line_.LogFrameToAdapter(type, payload);
    if (outcome == ParameterOutcome::Ignored || outcome == ParameterOutcome::Silent) {
        if (payload.size() < 2)
            Trace("TSimAdapter: parameter request of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = BigEndian16(payload, 0);
    const bool ok = outcome == ParameterOutcome::Accepted;
    std::uint16_t answerType;
    std::vector<std::uint8_t> answer;
    if (set) {
        answerType = TL_EV_PARAMETER_SET_CONFIRM;
        answer = SimParameterConfirm(id, ok);
    } else if (ok && id == SimParam::LOCAL_BD_ADDR) {
        // The adapter gives its address only by the local-address message; the program waits for
        // no parameter answer to this get.
        answerType = TL_EV_LOCAL_BD_ADDR;
        answer = LocalAddress();
    } else {
        answerType = TL_EV_PARAMETER_ANSWER;
        answer = SimParameterAnswer(id, ok, element);
    }
    if (scenario_.parameterDelay > std::chrono::milliseconds::zero())
        line_.Schedule(scenario_.parameterDelay, TSimTimerTag::Parameter,
                       [this, answerType, answer] { Answer(answerType, answer); });
    else
        Answer(answerType, std::move(answer));
}

void TSimFirmware::Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        HandleHci(payload);
        break;
    case TL_READ_CONFIG:
        AnswerReadConfig();
        break;
    case TL_READ_CONFIG_EXT:
        if (scenario_.adapterType == 1) {
            std::vector<std::uint8_t> block;
            {
                std::lock_guard lock(mutex_);
                block = configBlockExt_;
            }
            Answer(TL_EV_CONFIG_BLOCK_EXT, std::move(block));
        }
        break;
    case TL_L2CAP_CONNECT:
        ConnectL2cap(payload);
        break;
    case TL_L2CAP_DATA:
        L2capData(payload);
        break;
    case TL_L2CAP_DISCONNECT:
        DisconnectL2cap(payload);
        break;
    case TL_SERVICE_SEARCH:
        ServiceSearch(payload);
        break;
    case TL_RFCOMM_CONNECT:
        ConnectRfcomm(payload);
        break;
    case TL_RFCOMM_DISCONNECT:
        DisconnectRfcomm();
        break;
    case TL_READ_PAIRED_DEVICES:
        SendPairedList();
        break;
    case TL_STARTUP_21:
    case TL_STARTUP_503:
    case TL_WRITE_CONFIG:
    case TL_WRITE_CONFIG_EXT:
    case TL_CLOSE_CONFIG_SESSION:
    case TL_REMOVE_PAIRED_DEVICE:
    case TL_SERVICE_QUERY_DONE:
        break; // nothing the program waits for
    default:
        Trace("TSimAdapter: frame type %u not served\n", type);
        break;
    }
}

void TSimFirmware::HandleHci(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 4) {
        Trace("TSimAdapter: HCI command of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t opcode = BigEndian16(payload, 0);
    const std::size_t length = std::min<std::size_t>(BigEndian16(payload, 2), payload.size() - 4);
    const std::vector<std::uint8_t> parameters(payload.begin() + 4,
                                               payload.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    switch (opcode) {
    case HCI_READ_BD_ADDR:
        if (scenario_.localAddressViaHci)
            Answer(TL_EV_HCI_EVENT, SimCommandComplete(opcode, 0, LocalAddress()));
        else
            Answer(TL_EV_LOCAL_BD_ADDR, LocalAddress());
        break;
    case HCI_VENDOR_VERSION: {
        std::vector<std::uint8_t> text(scenario_.moduleVersion.begin(), scenario_.moduleVersion.end());
        text.push_back(0);
        Answer(TL_EV_HCI_EVENT, SimCommandComplete(opcode, 0, text));
        SendIdentityOnce();
        break;
    }
    case HCI_INQUIRY:
        StartInquiry();
        break;
    case HCI_REMOTE_NAME_REQUEST:
        AnswerRemoteName(parameters);
        break;
    case HCI_CHANGE_LOCAL_NAME:
        break; // stored by Apply; the program waits for no answer
    default:
        Trace("TSimAdapter: HCI command 0x%04X not served\n", opcode);
        break;
    }
}

void TSimFirmware::StartInquiry() {
    // A new inquiry replaces one still running.
    line_.Cancel(TSimTimerTag::Inquiry);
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
        TSimDevice reported = device;
        reported.classOfDevice = device.ClassIn(inquiry);
        const bool givesName = scenario_.names == TSimNames::InquiryName && !device.nameSilent &&
                               device.nameStatus == 0 && !device.name.empty();
        reports.push_back(
            {SimInquiryEntry(reported), givesName ? &device.name : nullptr, i < scenario_.devices.size()});
        if (device.secondReport) {
            reported.pageScanRepetitionMode = device.secondReport->repetitionMode;
            reported.pageScanPeriodMode = device.secondReport->periodMode;
            reported.pageScanMode = device.secondReport->mode;
            secondReports.push_back({SimInquiryEntry(reported), nullptr, true});
        }
    }
    reports.insert(reports.end(), secondReports.begin(), secondReports.end());

    using Frames = std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>;
    auto at = scenario_.inquiryDelay;
    Frames batch;
    // What has gathered goes out at one time; the next time comes a little later.
    auto flush = [&] {
        if (batch.empty())
            return;
        line_.Schedule(at, TSimTimerTag::Inquiry, [this, frames = std::move(batch)] {
            for (const auto& [type, payload] : frames)
                Answer(type, payload);
        });
        batch.clear();
        at += scenario_.inquiryDelay / 2;
    };
    const std::size_t perEvent =
        scenario_.inquiryViaHci
            ? static_cast<std::size_t>(std::clamp(scenario_.responsesPerEvent, 1, kSimMaxResponsesPerEvent))
            : 1;
    for (std::size_t first = 0; first < reports.size(); first += perEvent) {
        const std::size_t last = std::min(first + perEvent, reports.size());
        bool spaced = false;
        if (scenario_.inquiryViaHci) {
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
    if (scenario_.fault == TSimFault::EndlessInquiry)
        return;
    if (scenario_.inquiryViaHci)
        line_.Schedule(at, TSimTimerTag::Inquiry, [this] { Answer(TL_EV_HCI_EVENT, {0x01, 0x01, 0x00}); });
    else
        line_.Schedule(at, TSimTimerTag::Inquiry, [this] { Answer(TL_EV_INQUIRY_COMPLETE, {0x00}); });
}

const TSimDevice* TSimFirmware::DeviceInRange(const BD_ADDR& address) const {
    // In range as the last inquiry found it (before the first, as the first will).
    const int inquiry = std::max(inquiryCount_, 1);
    const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const TSimDevice& d) {
        return d.address == address && d.InRange(inquiry);
    });
    return device == devices_.end() ? nullptr : &*device;
}

void TSimFirmware::AnswerRemoteName(const std::vector<std::uint8_t>& parameters) {
    auto answer = [this](std::uint8_t status, const BD_ADDR& address, const std::string& name) {
        if (scenario_.names == TSimNames::HciEvent)
            Answer(TL_EV_HCI_EVENT, SimHciRemoteNameComplete(status, address, name));
        else
            Answer(TL_EV_REMOTE_NAME, SimRemoteNameAnswer(status, address, name));
    };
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

// The adapter tells who it is once per session, after the program's opening sequence (its
// last frame is the vendor version command), and ahead of the first configuration block, so
// that the program knows type and version when the block arrives.
void TSimFirmware::SendIdentityOnce() {
    if (identitySent_)
        return;
    identitySent_ = true;
    const std::string text = scenario_.IdentityText();
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    Answer(TL_EV_IDENTITY, std::move(payload));
    if (scenario_.searchModeFlag == 0 || scenario_.searchModeFlag == 1)
        Answer(TL_EV_SEARCH_MODE, {static_cast<std::uint8_t>(scenario_.searchModeFlag)});
    if (configBlockDeferred_) {
        configBlockDeferred_ = false;
        SendConfigBlock();
    }
}

void TSimFirmware::SendConfigBlock() {
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(mutex_);
        block = configBlock_;
    }
    Answer(TL_EV_CONFIG_BLOCK, std::move(block));
}

void TSimFirmware::AnswerReadConfig() {
    if (scenario_.adapterType != 1)
        return;
    if (identitySent_)
        SendConfigBlock();
    else
        configBlockDeferred_ = true; // goes out right behind the identity
}

// --- L2CAP and SDP ------------------------------------------------------------------------------

void TSimFirmware::ConnectL2cap(const std::vector<std::uint8_t>& payload) {
    // PSM, address, 0, page scan modes, 0, 1, the authentication flag.
    if (payload.size() < 8) {
        Trace("TSimAdapter: L2CAP connect of %zu bytes\n", payload.size());
        Answer(TL_EV_L2CAP_FAILED, AddressAnd16(BD_ADDR{}, kInvalidParameters));
        return;
    }
    PendingConnect connect;
    connect.psm = BigEndian16(payload, 0);
    connect.address = BdAddrFromBytes(payload.data() + 2);
    connect.device = DeviceInRange(connect.address);
    connect.authenticate = payload.size() >= 16 && payload[15] != 0;
    if (connect.device && connect.device->sdpFault == TSimSdpFault::ConnectSilent) {
        Trace("TSimAdapter: L2CAP connect to a silent device\n");
        return;
    }
    const std::uint32_t id = AddPending(connect);
    line_.Schedule(kConnectDelay, TSimTimerTag::Connection, [this, id] { Paged(id); });
}

void TSimFirmware::L2capData(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 4) {
        Trace("TSimAdapter: L2CAP data of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = BigEndian16(payload, 0);
    // The data as far as the frame holds it, whatever its length field claims.
    const std::size_t length = std::min<std::size_t>(BigEndian16(payload, 2), payload.size() - 4);
    if (length != BigEndian16(payload, 2) || length != payload.size() - 4)
        Trace("TSimAdapter: L2CAP data length %u in a frame of %zu bytes\n", BigEndian16(payload, 2),
              payload.size());
    const auto channel = channels_.find(id);
    if (channel == channels_.end()) {
        Trace("TSimAdapter: L2CAP data for channel 0x%04X, not open\n", id);
        return;
    }
    if (!channel->second.sdp)
        return; // the other services take what they get and say nothing
    ServeSdp(id, std::vector<std::uint8_t>(payload.begin() + 4,
                                           payload.begin() + 4 + static_cast<std::ptrdiff_t>(length)));
}

void TSimFirmware::ServeSdp(std::uint16_t id, const std::vector<std::uint8_t>& pdu) {
    Channel& channel = channels_.at(id);
    const TSimDevice& device = *channel.device;
    const std::uint16_t tid = pdu.size() >= 3 ? BigEndian16(pdu, 1) : 0;
    auto send = [this, id](const std::vector<std::uint8_t>& response) {
        std::vector<std::uint8_t> payload = Channel16(id);
        Put16(payload, static_cast<std::uint16_t>(response.size()));
        payload.insert(payload.end(), response.begin(), response.end());
        Answer(TL_EV_L2CAP_DATA, std::move(payload));
    };
    switch (device.sdpFault) {
    case TSimSdpFault::NoAnswer:
        Trace("TSimAdapter: SDP request left unanswered\n");
        return;
    case TSimSdpFault::DropAfter:
        if (channel.answers >= device.sdpFaultValue) {
            channels_.erase(id);
            Answer(TL_EV_L2CAP_DISCONNECTED, Channel16(id));
            return;
        }
        break;
    case TSimSdpFault::ErrorResponse:
        ++channel.answers;
        send(SimSdpErrorResponse(tid, static_cast<std::uint16_t>(device.sdpFaultValue)));
        return;
    default:
        break;
    }
    std::vector<std::uint8_t> response = channel.sdp->Answer(pdu);
    ++channel.answers;
    if (device.sdpFault == TSimSdpFault::LengthsPastEnd)
        SimStretchSdpResponse(response);
    if (device.sdpFault == TSimSdpFault::StaleTid) {
        std::vector<std::uint8_t> stale = response;
        const auto previous = static_cast<std::uint16_t>(tid - 1);
        stale[1] = static_cast<std::uint8_t>(previous >> 8);
        stale[2] = static_cast<std::uint8_t>(previous);
        send(stale);
        if (device.sdpFaultValue == 0)
            return;
    }
    send(response);
}

void TSimFirmware::DisconnectL2cap(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 2) {
        Trace("TSimAdapter: L2CAP disconnect of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = BigEndian16(payload, 0);
    // Before the answer no channel is known: the program cancels a test with the PSM it asked for.
    const auto pending = std::find_if(pending_.begin(), pending_.end(), [id](const auto& entry) {
        return !entry.second.rfcomm && entry.second.psm != kSdpPsm && entry.second.psm == id;
    });
    if (pending != pending_.end()) {
        pending_.erase(pending);
        Trace("TSimAdapter: L2CAP connect to PSM 0x%04X cancelled\n", id);
        return;
    }
    if (channels_.erase(id) == 0) {
        Trace("TSimAdapter: L2CAP disconnect of channel 0x%04X, not open\n", id);
        return;
    }
    CountOpenTests();
    Answer(TL_EV_L2CAP_DISCONNECTED, Channel16(id));
}

void TSimFirmware::ServiceSearch(const std::vector<std::uint8_t>& payload) {
    // Address, class UUID filter (all zero: none), name request flag.
    if (payload.size() < 6) {
        Trace("TSimAdapter: service search of %zu bytes\n", payload.size());
        return;
    }
    const BD_ADDR address = BdAddrFromBytes(payload.data());
    std::vector<Uuid128> filter;
    if (payload.size() >= 22) {
        Uuid128 uuid;
        std::copy_n(payload.begin() + 6, uuid.size(), uuid.begin());
        if (std::any_of(uuid.begin(), uuid.end(), [](std::uint8_t b) { return b != 0; }))
            filter.push_back(uuid);
    }
    const bool nameRequest = payload.size() >= 23 && payload[22] != 0;
    const TSimDevice* device = DeviceInRange(address);

    // Each record's frames go out together, the completion after the last.
    std::vector<std::vector<TSimFrame>> batches;
    std::uint16_t status = 0;
    bool completes = true;
    std::uint32_t sent = 0;
    if (!device) {
        status = kPageTimeout;
    } else if (device->sdpFault == TSimSdpFault::ConnectFails) {
        status = static_cast<std::uint16_t>(device->sdpFaultValue);
    } else if (device->sdpFault == TSimSdpFault::ErrorResponse) {
        status = kSdpFailed;
    } else {
        completes =
            device->sdpFault != TSimSdpFault::NoAnswer && device->sdpFault != TSimSdpFault::ConnectSilent;
        static constexpr TSimRecordForm kTurns[] = {TSimRecordForm::Compact, TSimRecordForm::Whole,
                                                    TSimRecordForm::Pieces};
        for (const TSimSdpRecord& record : SimServiceRecords(*device)) {
            if (!filter.empty() && !SimRecordMatches(record, filter))
                continue;
            if (device->sdpFault == TSimSdpFault::DropAfter && sent >= device->sdpFaultValue) {
                status = kLinkLost;
                break;
            }
            const TSimRecordForm form =
                scenario_.recordForm == TSimRecordForm::Mixed ? kTurns[sent % 3] : scenario_.recordForm;
            batches.push_back(SimRecordFrames(address, record, form));
            if (device->sdpFault == TSimSdpFault::LengthsPastEnd)
                for (TSimFrame& frame : batches.back())
                    SimStretchRecordFrame(frame);
            ++sent;
        }
    }
    if (!completes) {
        Trace("TSimAdapter: service search left unanswered\n");
        return;
    }
    if (device && nameRequest && scenario_.searchSendsName)
        AnswerRemoteName(std::vector<std::uint8_t>(address.begin(), address.end()));
    batches.push_back({{TL_EV_SERVICE_COMPLETE, SimSearchComplete(sent, address, status)}});

    // One search after the other.
    const auto now = TSimLine::Clock::now();
    auto at = std::max(now, searchesBusyUntil_) + kSearchFirstRecord;
    for (auto& batch : batches) {
        line_.Schedule(at - now, TSimTimerTag::ServiceSearch, [this, frames = std::move(batch)] {
            for (const auto& [type, payload] : frames)
                Answer(type, payload);
        });
        at += kSearchSpacing;
    }
    searchesBusyUntil_ = at;
}

// --- Test connections, PIN requests and pairings ------------------------------------------------

void TSimFirmware::ConnectRfcomm(const std::vector<std::uint8_t>& payload) {
    // PSM 3, server channel, address, 0, page scan modes, 0, 1, the authentication flag.
    if (payload.size() < 9) {
        Trace("TSimAdapter: RFCOMM connect of %zu bytes\n", payload.size());
        Answer(TL_EV_L2CAP_FAILED, AddressAnd16(BD_ADDR{}, kInvalidParameters));
        return;
    }
    PendingConnect connect;
    connect.rfcomm = true;
    connect.psm = BigEndian16(payload, 0);
    connect.serverChannel = payload[2];
    connect.address = BdAddrFromBytes(payload.data() + 3);
    connect.authenticate = payload.size() >= 17 && payload[16] != 0;
    if (connect.psm != kRfcommPsm)
        Trace("TSimAdapter: RFCOMM connect with PSM 0x%04X\n", connect.psm);
    const bool busy = rfcomm_ || std::any_of(pending_.begin(), pending_.end(),
                                             [](const auto& entry) { return entry.second.rfcomm; });
    if (busy) {
        Answer(TL_EV_L2CAP_FAILED, AddressAnd16(connect.address, kCommandDisallowed));
        return;
    }
    connect.device = DeviceInRange(connect.address);
    const std::uint32_t id = AddPending(connect);
    line_.Schedule(kConnectDelay, TSimTimerTag::Connection, [this, id] { Paged(id); });
}

void TSimFirmware::DisconnectRfcomm() {
    BD_ADDR address;
    if (rfcomm_) {
        address = rfcomm_->address;
        rfcomm_.reset();
        CountOpenTests();
    } else {
        const auto pending = std::find_if(pending_.begin(), pending_.end(),
                                          [](const auto& entry) { return entry.second.rfcomm; });
        if (pending == pending_.end()) {
            Trace("TSimAdapter: RFCOMM disconnect without a connection\n");
            return;
        }
        // A PIN reply still to come for it finds no request and is ignored.
        address = pending->second.address;
        pending_.erase(pending);
    }
    Answer(TL_EV_RFCOMM_DISCONNECTED, AddressBytes(address));
}

std::uint32_t TSimFirmware::AddPending(const PendingConnect& connect) {
    const std::uint32_t id = ++nextPending_;
    pending_.emplace(id, connect);
    return id;
}

// The device was paged: refused, or on to authentication, or connected.
void TSimFirmware::Paged(std::uint32_t id) {
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return; // cancelled meanwhile
    PendingConnect& connect = it->second;
    const TSimDevice* device = connect.device;
    const bool sdp = !connect.rfcomm && connect.psm == kSdpPsm;
    std::uint16_t failure = 0;
    if (!device)
        failure = kPageTimeout;
    else if (!connect.rfcomm && device->sdpFault == TSimSdpFault::ConnectFails)
        failure = static_cast<std::uint16_t>(device->sdpFaultValue);
    else if (!sdp && device->refuseCode != 0)
        failure = device->refuseCode;
    else if (connect.rfcomm && !OffersRfcommChannel(*device, connect.serverChannel))
        failure = kNoRfcommService;
    else if (!connect.rfcomm && !sdp && !OffersPsm(*device, connect.psm))
        failure = kUnsupportedPsm;
    if (failure != 0) {
        Failed(id, failure);
        return;
    }
    // The services of a device with a PIN of its own ask for it; its SDP server never does.
    const bool needsPin = connect.authenticate || (!sdp && !device->pin.empty());
    if (!needsPin || (Paired(connect.address) && !scenario_.pinAlways)) {
        Connected(id);
        return;
    }
    connect.waitingForPin = true;
    Answer(TL_EV_PIN_REQUEST, AddressBytes(connect.address));
    line_.Schedule(scenario_.pinTimeout, TSimTimerTag::Connection, [this, id] { PinTimedOut(id); });
}

void TSimFirmware::Connected(std::uint32_t id) {
    auto node = pending_.extract(id);
    if (node.empty())
        return;
    const PendingConnect& connect = node.mapped();
    if (connect.rfcomm) {
        // Connection handles as the baseband gives them: 12 bits, never 0.
        nextRfcommHandle_ = static_cast<std::uint16_t>(nextRfcommHandle_ % 0x0EFF + 1);
        rfcomm_ = RfcommConnection{connect.address, nextRfcommHandle_};
        CountOpenTests();
        Answer(TL_EV_RFCOMM_CONNECTED, AddressAnd16(connect.address, nextRfcommHandle_));
        return;
    }
    // The next handle not in use.
    do
        nextChannel_ =
            nextChannel_ < kFirstChannel ? kFirstChannel : static_cast<std::uint16_t>(nextChannel_ + 1);
    while (channels_.contains(nextChannel_));
    Channel& channel = channels_[nextChannel_];
    channel.device = connect.device;
    channel.psm = connect.psm;
    if (connect.psm == kSdpPsm) {
        channel.sdp = std::make_unique<TSimSdpServer>(SimServiceRecords(*connect.device));
        channel.sdp->SetIgnoreMaximumCount(connect.device->sdpFault == TSimSdpFault::ManyHandles);
    }
    CountOpenTests();
    Answer(TL_EV_L2CAP_CONNECTED, AddressAnd16(connect.address, nextChannel_));
}

void TSimFirmware::Failed(std::uint32_t id, std::uint16_t reason) {
    auto node = pending_.extract(id);
    if (node.empty())
        return;
    Answer(TL_EV_L2CAP_FAILED, AddressAnd16(node.mapped().address, reason));
}

void TSimFirmware::HandlePinReply(const std::vector<std::uint8_t>& payload) {
    // Judged and a pairing stored before the frame is logged: whoever waits for it sees the pairing.
    std::optional<std::uint32_t> id;
    std::uint16_t failure = 0;
    if (payload.size() < kPinReplyField) {
        Trace("TSimAdapter: PIN reply of %zu bytes\n", payload.size());
    } else {
        const BD_ADDR address = BdAddrFromBytes(payload.data() + 1);
        const auto waiting = std::find_if(pending_.begin(), pending_.end(), [&address](const auto& entry) {
            return entry.second.waitingForPin && entry.second.address == address;
        });
        if (waiting == pending_.end()) {
            Trace("TSimAdapter: PIN reply for %s, no PIN request pending\n", AddressText(address).c_str());
        } else {
            id = waiting->first;
            const TSimDevice& device = *waiting->second.device;
            const auto field = payload.begin() + kPinReplyField;
            const auto fieldEnd =
                field + static_cast<std::ptrdiff_t>(std::min(payload.size() - kPinReplyField, kMaxPin));
            const std::string pin(field, std::find(field, fieldEnd, 0));
            const std::string expected = device.pin.empty() ? kDefaultDevicePin : device.pin;
            if (payload[0] == 0) {
                failure = kPinMissing;
            } else if (pin != expected) {
                failure = kAuthenticationFailure;
            } else {
                std::lock_guard lock(mutex_);
                if (std::find(pairings_.begin(), pairings_.end(), address) == pairings_.end())
                    pairings_.push_back(address);
            }
        }
    }
    line_.LogFrameToAdapter(TL_PIN_REPLY, payload);
    if (!id)
        return;
    if (failure != 0)
        Failed(*id, failure);
    else
        Connected(*id);
}

void TSimFirmware::PinTimedOut(std::uint32_t id) {
    const auto it = pending_.find(id);
    if (it == pending_.end() || !it->second.waitingForPin)
        return;
    Trace("TSimAdapter: no PIN reply in time\n");
    Failed(id, kPinTimeout);
}

void TSimFirmware::SendPairedList() {
    for (const BD_ADDR& address : Pairings())
        Answer(TL_EV_PAIRED_DEVICE, AddressBytes(address));
    Answer(TL_EV_PAIRED_LIST_END, {});
}

void TSimFirmware::RemovePairing(const std::vector<std::uint8_t>& payload) {
    if (payload.size() < 6) {
        Trace("TSimAdapter: pairing removal of %zu bytes\n", payload.size());
        return;
    }
    const BD_ADDR address = BdAddrFromBytes(payload.data());
    std::size_t removed;
    {
        std::lock_guard lock(mutex_);
        removed = std::erase(pairings_, address);
    }
    if (removed == 0)
        Trace("TSimAdapter: no pairing with %s to remove\n", AddressText(address).c_str());
}

bool TSimFirmware::Paired(const BD_ADDR& address) const {
    std::lock_guard lock(mutex_);
    return std::find(pairings_.begin(), pairings_.end(), address) != pairings_.end();
}

void TSimFirmware::CountOpenTests() {
    const auto l2cap = std::count_if(channels_.begin(), channels_.end(),
                                     [](const auto& entry) { return !entry.second.sdp; });
    std::lock_guard lock(mutex_);
    openTests_ = static_cast<std::size_t>(l2cap) + (rfcomm_ ? 1 : 0);
}
