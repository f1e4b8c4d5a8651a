/*
 * Routes each frame the program sends to the part that serves it, and passes the adapter's
 * holdings and session events on to those parts. Every part shares one context, and the inquiry
 * part is handed to the L2CAP and connection parts, which look devices up through it. An ordinary
 * frame is applied first, then logged on the line, then answered. Parameter frames and PIN replies
 * skip that path and go straight to their part, which logs them itself once judged. HCI commands
 * are split into opcode and parameters before they are served.
 */
#include "sim/TSimFirmware.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"

#include <algorithm>

// Members are built in their declaration order, so context_ and inquiry_ exist before l2cap_ and
// connection_ take references to them; reordering the members in the header would hand those parts
// objects not yet built.
TSimFirmware::TSimFirmware(const TSimScenario& scenario, TSimLine& line)
    : context_{scenario, line}, config_(context_), inquiry_(context_), l2cap_(context_, inquiry_),
      connection_(context_, inquiry_, l2cap_) {}

// --- What the adapter holds ---------------------------------------------------------------------

std::vector<std::uint8_t> TSimFirmware::ConfigBlock() const {
    return config_.ConfigBlock();
}

std::vector<std::uint8_t> TSimFirmware::ConfigBlockExt() const {
    return config_.ConfigBlockExt();
}

std::string TSimFirmware::LocalName() const {
    return config_.LocalName();
}

bool TSimFirmware::SessionClosed() const {
    return config_.SessionClosed();
}

std::optional<std::vector<std::uint8_t>> TSimFirmware::ParameterValue(std::uint16_t id) const {
    return config_.ParameterValue(id);
}

std::map<std::uint16_t, std::vector<std::uint8_t>> TSimFirmware::Parameters() const {
    return config_.Parameters();
}

std::vector<TSimParameterRequest> TSimFirmware::ParameterRequests() const {
    return config_.ParameterRequests();
}

std::vector<BD_ADDR> TSimFirmware::Pairings() const {
    return connection_.Pairings();
}

// Non-SDP L2CAP channels plus the RFCOMM connection; each part reads its own count under its own
// lock, so the two may be taken at slightly different moments.
std::size_t TSimFirmware::OpenTestConnections() const {
    return l2cap_.OpenTests() + connection_.OpenTests();
}

// --- Sessions -----------------------------------------------------------------------------------

void TSimFirmware::SessionStarted() {
    config_.SessionStarted();
}

// Each part drops its session state, and the inquiry and search timers are cancelled, so frames
// scheduled in the ended session are never sent into the next one.
void TSimFirmware::SessionEnded() {
    config_.SessionEnded();
    inquiry_.SessionEnded();
    l2cap_.SessionEnded();
    connection_.SessionEnded();
}

// --- Frames -------------------------------------------------------------------------------------

void TSimFirmware::FrameReceived(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    // These two are logged by their part, once judged.
    if (type == TL_PARAMETER_SET || type == TL_PARAMETER_GET) {
        config_.HandleParameter(type, payload);
        return;
    }
    if (type == TL_PIN_REPLY) {
        connection_.HandlePinReply(payload);
        return;
    }
    // What the frame changes comes first: whoever waits for the frame in the log sees its effect.
    Apply(type, payload);
    context_.line.LogFrameToAdapter(type, payload);
    Respond(type, payload);
}

void TSimFirmware::Apply(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        // The size check keeps SimBigEndian16 inside the payload; storing the name here means it
        // is already in place when the frame shows up in the log.
        if (payload.size() >= 4 && SimBigEndian16(payload, 0) == HCI_CHANGE_LOCAL_NAME)
            config_.ChangeLocalName(payload);
        break;
    case TL_WRITE_CONFIG:
        config_.WriteConfig(payload);
        break;
    case TL_WRITE_CONFIG_EXT:
        config_.WriteConfigExt(payload);
        break;
    case TL_REMOVE_PAIRED_DEVICE:
        // The pairing is removed here rather than in Respond, since the adapter sends no answer to
        // it.
        connection_.RemovePairing(payload);
        break;
    case TL_CLOSE_CONFIG_SESSION:
        config_.CloseSession();
        break;
    default:
        break;
    }
}

void TSimFirmware::Respond(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    switch (type) {
    case TL_HCI_COMMAND:
        HandleHci(payload);
        break;
    case TL_READ_CONFIG:
        config_.AnswerReadConfig();
        break;
    case TL_READ_CONFIG_EXT:
        config_.AnswerReadConfigExt();
        break;
    case TL_L2CAP_CONNECT:
        connection_.ConnectL2cap(payload);
        break;
    case TL_L2CAP_DATA:
        l2cap_.Data(payload);
        break;
    case TL_L2CAP_DISCONNECT:
        connection_.DisconnectL2cap(payload);
        break;
    case TL_SERVICE_SEARCH:
        l2cap_.ServiceSearch(payload);
        break;
    case TL_RFCOMM_CONNECT:
        connection_.ConnectRfcomm(payload);
        break;
    case TL_RFCOMM_DISCONNECT:
        connection_.DisconnectRfcomm();
        break;
    case TL_READ_PAIRED_DEVICES:
        connection_.SendPairedList();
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
        // An unknown type is only traced; the program gets no answer to it.
        Trace("TSimAdapter: frame type %u not served\n", type);
        break;
    }
}

void TSimFirmware::HandleHci(const std::vector<std::uint8_t>& payload) {
    // Fewer than 4 bytes hold no opcode and length, so nothing is answered.
    if (payload.size() < 4) {
        Trace("TSimAdapter: HCI command of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t opcode = SimBigEndian16(payload, 0);
    // The length field counts only as far as the payload reaches: a field of 10 in a 7-byte
    // payload gives min(10, 7 - 4) = 3 parameter bytes.
    const std::size_t length = std::min<std::size_t>(SimBigEndian16(payload, 2), payload.size() - 4);
    const std::vector<std::uint8_t> parameters(payload.begin() + 4,
                                               payload.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    switch (opcode) {
    case HCI_READ_BD_ADDR:
        config_.AnswerReadLocalAddress();
        break;
    case HCI_VENDOR_VERSION:
        config_.AnswerVendorVersion();
        break;
    case HCI_INQUIRY:
        inquiry_.StartInquiry();
        break;
    case HCI_REMOTE_NAME_REQUEST:
        inquiry_.AnswerRemoteName(parameters);
        break;
    case HCI_CHANGE_LOCAL_NAME:
        break; // stored by Apply; the program waits for no answer
    default:
        Trace("TSimAdapter: HCI command 0x%04X not served\n", opcode);
        break;
    }
}
