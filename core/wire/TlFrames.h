#ifndef TESSARLINK_CORE_WIRE_TLFRAMES_H
#define TESSARLINK_CORE_WIRE_TLFRAMES_H

#include "core/bt/BdAddr.h"
#include "core/wire/FrameSink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Frame layout on the wire: u16 type, u16 payload length (both big-endian), payload.

constexpr std::size_t kFrameHeaderSize = 4;
// The smallest payload length the reader refuses.
constexpr std::size_t MAX_LEN_READ_DATA = 4050;

// Message types, host to adapter.
enum TlHostType : std::uint16_t {
    TL_L2CAP_CONNECT = 1,
    TL_L2CAP_DATA = 2,
    TL_L2CAP_DISCONNECT = 3,
    TL_HCI_COMMAND = 4,
    TL_PIN_REPLY = 6,
    TL_SERVICE_QUERY_DONE = 11,
    TL_RFCOMM_CONNECT = 12,
    TL_RFCOMM_DISCONNECT = 13,
    TL_SERVICE_SEARCH = 20,
    TL_STARTUP_21 = 21,
    TL_READ_CONFIG = 500,
    TL_WRITE_CONFIG = 501,
    TL_CLOSE_CONFIG_SESSION = 502,
    TL_STARTUP_503 = 503,
    TL_READ_CONFIG_EXT = 507,
    TL_WRITE_CONFIG_EXT = 508,
    TL_READ_PAIRED_DEVICES = 2020,
    TL_REMOVE_PAIRED_DEVICE = 2023,
    TL_PARAMETER_SET = 2100,
    TL_PARAMETER_GET = 2101,
};

// Message types, adapter to host.
enum TlAdapterType : std::uint16_t {
    TL_EV_L2CAP_FAILED = 1001,
    TL_EV_L2CAP_DISCONNECTED = 1002,
    TL_EV_L2CAP_CONNECTED = 1003,
    TL_EV_L2CAP_DATA = 1004,
    TL_EV_HCI_EVENT = 1005,
    TL_EV_PIN_REQUEST = 1008,
    TL_EV_RFCOMM_CONNECTED = 1016,
    TL_EV_RFCOMM_DISCONNECTED = 1017,
    TL_EV_SERVICE_RESPONSE = 1024,
    TL_EV_SERVICE_COMPLETE = 1025,
    TL_EV_SEARCH_MODE = 1026,
    TL_EV_CONFIG_BLOCK = 1500,
    TL_EV_IDENTITY = 1501,
    TL_EV_CONFIG_BLOCK_EXT = 1504,
    TL_EV_LOCAL_BD_ADDR = 2001,
    TL_EV_INQUIRY_RESULT = 2002,
    TL_EV_INQUIRY_COMPLETE = 2003,
    TL_EV_INQUIRY_NAME = 2004,
    TL_EV_SERVICE_RECORD = 2005,
    TL_EV_REMOTE_NAME = 2006,
    TL_EV_RECORD_START = 2010,
    TL_EV_RECORD_DATA = 2011,
    TL_EV_RECORD_COMPLETE = 2012,
    TL_EV_PAIRED_DEVICE = 2021,
    TL_EV_PAIRED_LIST_END = 2022,
    TL_EV_PARAMETER_SET_CONFIRM = 2102,
    TL_EV_PARAMETER_ANSWER = 2103,
};

// HCI opcodes sent in type 4 frames.
enum TlHciOpcode : std::uint16_t {
    HCI_INQUIRY = 0x0401,
    HCI_REMOTE_NAME_REQUEST = 0x0419,
    HCI_CHANGE_LOCAL_NAME = 0x0C13,
    HCI_READ_LOCAL_NAME = 0x0C14,
    HCI_READ_BD_ADDR = 0x1009,
    HCI_VENDOR_VERSION = 0xFC0F,
};

constexpr std::size_t kConfigBlockSize = 291;
constexpr std::size_t kConfigBlockExtSize = 97;
constexpr std::size_t kPinFieldSize = 17;
constexpr std::size_t kMaxLocalNameBytes = 247; // plus its terminating zero: P <= 248

// Header helpers: the written byte counts are 4 and 8.
int TlSetHeader(std::uint8_t* buffer, std::uint16_t type, std::uint16_t length);
int TlSetHciHeader(std::uint8_t* buffer, std::uint16_t opcode, std::uint16_t paramLength);

// Reads the big-endian type and payload length of a frame header (4 bytes).
std::uint16_t TlFrameType(const std::uint8_t* header);
std::uint16_t TlFrameLength(const std::uint8_t* header);

// Builds a whole frame as bytes (used by the simulated adapter and by tests).
std::vector<std::uint8_t> TlBuildFrame(std::uint16_t type, const std::uint8_t* payload, std::size_t length);
inline std::vector<std::uint8_t> TlBuildFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    return TlBuildFrame(type, payload.data(), payload.size());
}

// What the program sends to the adapter: one method for each frame of the host side. Every
// method builds its frame in a local buffer and hands it to the sink once (the text parameter
// write uses two writes); each returns the count the sink wrote, 0 without a sink or when the
// write failed.
class TFrameWriter {
public:
    explicit TFrameWriter(TFrameSink* sink = nullptr) : sink_(sink) {}

    // Where frames go: the program's port object, or a recorder in tests; nullptr drops them.
    void SetSink(TFrameSink* sink) { sink_ = sink; }
    TFrameSink* Sink() const { return sink_; }
    // Writes a ready frame.
    int Write(int count, const std::uint8_t* data);

    // The inquiry duration in seconds, shared by every inquiry of the session: 10 at start.
    std::uint8_t InquiryDuration() const { return inquiryDuration_; }
    void SetInquiryDuration(std::uint8_t seconds) { inquiryDuration_ = seconds; }

    int SendHciCommand(std::uint16_t opcode);

    // HCI commands.
    int HciReadBdAddr();
    int HciVendorVersion();
    int HciChangeLocalName(const char* utf8Name);
    int HciInquiry();
    int HciRemoteNameRequest(const BD_ADDR& address, std::uint8_t pageScanRepetitionMode,
                             std::uint8_t pageScanMode);

    // L2CAP and RFCOMM connections through the adapter.
    int ConnectL2cap(const BD_ADDR& address, std::uint16_t psm, std::uint8_t pageScanRepetitionMode,
                     std::uint8_t pageScanMode, std::uint8_t authentication);
    int L2capData(std::uint16_t channel, std::uint16_t length, const std::uint8_t* data);
    int DisconnectL2cap(std::uint16_t channel);
    int ConnectRfcomm(const BD_ADDR& address, std::uint8_t serverChannel, std::uint8_t pageScanRepetitionMode,
                      std::uint8_t pageScanMode, std::uint8_t authentication);
    int DisconnectRfcomm();

    // PIN reply: given = false sends the all-zero refusal. The PIN is a secret: never traced.
    int PinReply(bool given, const BD_ADDR& address, const char* pin);

    int ServiceQueryDone();
    // uuidFilter: 16 bytes, or nullptr for no filter (all zero).
    int ServiceSearch(const BD_ADDR& address, const std::uint8_t* uuidFilter, std::uint8_t nameRequest);

    // Configuration session.
    int Startup21();
    int ReadConfig();
    int WriteConfig(const std::uint8_t* block); // kConfigBlockSize bytes
    int CloseConfigSession();
    int Startup503();
    int ReadConfigExt();
    int WriteConfigExt(const std::uint8_t* block); // kConfigBlockExtSize bytes

    // Paired devices.
    int ReadPairedDevices();
    int RemovePairedDevice(const BD_ADDR& address);

    // Numbered parameters: set requests in the three value forms, and the get request.
    int ParameterSetByte(std::uint16_t id, std::uint8_t value);
    int ParameterSetWord(std::uint16_t id, std::uint16_t value);
    // The text form goes out as two writes: the 8 bytes of header, id, 0x25 and n, then the n bytes.
    int ParameterSetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count);
    int ParameterGet(std::uint16_t id);

private:
    template <std::size_t N> int Send(const std::uint8_t (&frame)[N]) {
        return Write(static_cast<int>(N), frame);
    }
    int SendEmpty(std::uint16_t type);
    template <std::size_t N> int SendFixed(std::uint16_t type, const std::uint8_t* payload);

    TFrameSink* sink_ = nullptr;
    std::uint8_t inquiryDuration_ = 10;
};

#endif
