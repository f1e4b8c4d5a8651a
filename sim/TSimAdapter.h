#ifndef TESSARLINK_SIM_TSIMADAPTER_H
#define TESSARLINK_SIM_TSIMADAPTER_H

#include "core/bt/BdAddr.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The simulated adapter: the adapter's side of the serial link on a pseudo-terminal.
// The program opens PortName() like a serial port. The pty keeps the baud rate the
// program sets, so 1200 baud means plug-and-play, 115200 baud means handshake, then frames.
//
// Line behaviour:
// - 1200 baud: the plug-and-play answer 600 ms after the line switched to 1200 baud, or after
//   the port was opened again on a line already at 1200 baud; once each time. Bytes the
//   program sends at 1200 baud are logged and ignored.
// - Any other speed: "HRRB IOPD NVSHG" is answered with "VEXO PLUG READY" and frames follow.
//   Bytes that do not begin the request are frames at once (a port opened directly). The
//   request is taken in frame mode too.
// - 502, a switch to 1200 baud or the program closing the port end the session: frame mode,
//   the identity and running inquiries start afresh. Closing also drops every byte the program
//   has not read and clears its exclusive-use flag (the adapter holds the slave open, so the
//   flag would outlive the program's close).
// - Type 2: every parameter request (2101 get, 2100 set) gets one answer (2103, 2102) unless the
//   scenario keeps it silent; a set is stored as the element received. A get of the local
//   address (0x0102) is answered with the local-address message (2001) instead, unless the
//   scenario refuses it. Type 1 answers none of them and answers 500 and 507 with the blocks as
//   last written.
// - HCI Inquiry: the devices in range for this inquiry (counted from 1 over the adapter's life),
//   each as 2002 or inside HCI Inquiry Result events (several responses per event if the scenario
//   says so), the flood devices back to back behind them, the second reports last, then the end
//   (2003 or HCI Inquiry Complete). With names by 2004, each 2002 is followed by the device's name.
// - HCI Remote_Name_Request: exactly one answer (2006, or HCI Remote Name Request Complete with
//   its 248-byte name field), also on failure: page time-out (0x04) for an address not in range,
//   the device's own failure status, or no answer at all for a silent device.
// - L2CAP connect (1): 1003 with a new channel handle (0x0040 on) for a device in range, to PSM 1
//   (its SDP server) or a PSM one of its services uses; else 1001 with page time-out (0x04), the
//   device's failure code, the code the device refuses connections with (not for PSM 1), or 0x1A
//   for a PSM it does not offer. Data (2) on an SDP channel gets one SDP response in 1004
//   (TSimSdpServer); a disconnect (3) of an open channel gets 1002. A disconnect whose value is
//   the PSM of a connect to a PSM other than 1 still unanswered cancels that connect: nothing
//   follows for it, and nothing answers the disconnect.
// - Service search (20): the device's records (all, or those holding the UUID filter) in the
//   scenario's form, then 1025 with the count, the address and the status (0x04 for a device
//   not in range). Searches run one after the other.
// - The device's SDP fault changes the last two (TSimSdpFault).
// - Fault SilentAfterHandshake: plug-and-play and handshake are answered, then nothing; frames
//   the program sends are still logged and their effects stored.
// - RFCOMM connect (12): after the same delay 1016 (address, connection handle) for a device in
//   range with an RFCOMM service on that server channel; else 1001 with page time-out (0x04), the
//   code the device refuses connections with, or 0xD9 for a channel without a service. One
//   RFCOMM connection at a time: another connect while one stands or is pending fails at once
//   with 0x0C. A disconnect (13) closes it, or cancels the pending connect, with 1017 (address).
// - Authentication: a connect with the authentication flag set, or a test connection (RFCOMM,
//   L2CAP to a PSM other than 1) to a device with a PIN of its own, needs a pairing. Without one
//   (or always, if the scenario says so) the adapter asks with 1008 (address) and waits for the
//   PIN reply (6): the device's PIN ("0000" for a device without one) pairs and connects; another
//   PIN fails with 0x05, a refusal with 0x06, no reply within the scenario's time with 0x08. A
//   reply that no request waits for is ignored. The PIN never reaches the log file or a trace.
// - Pairings: 2020 gets one 2021 (address) per pairing in stored order, then 2022; 2023 removes
//   the pairing with that address and answers nothing.
//
// Threads: the adapter's own thread does all I/O. Every method may be called from any thread,
// except that Start, Stop and the destructor must not race with other calls.

enum class TSimFault {
    None,
    WrongIdentifier, // plug-and-play answer with an identifier the program does not know
    NoClosingParen,  // plug-and-play answer that never ends with ")"
    OverlongPnp,     // more than 512 bytes of plug-and-play answer without ")"
    NoiseBeforeV,    // bytes before the "V" of the handshake answer (still succeeds)
    WrongHandshake,  // one wrong byte in the handshake answer
    Silence,         // the adapter answers nothing at all
    // The plug-and-play and handshake answers as usual, then not a single frame: what the
    // program sends is read, logged and ignored.
    SilentAfterHandshake,
    EndlessInquiry, // an inquiry's results come, its end never does
};

// The services a simulated device offers by SDP, each one record.
enum class TSimServiceKind {
    Serial,       // serial port over RFCOMM
    DialUp,       // dial-up networking
    LanAccess,    // LAN access
    Fax,          // fax
    Headset,      // headset
    AudioGateway, // headset audio gateway
    ObexPush,     // OBEX object push with its supported formats
    ObexFiles,    // OBEX file transfer
    Hcrp,         // hardcopy cable replacement (printing) over L2CAP
    Vendor,       // a service of the device's maker with a 128-bit class UUID, over RFCOMM
};

struct TSimService {
    TSimServiceKind kind = TSimServiceKind::Serial;
    std::uint8_t channel = 1;          // RFCOMM server channel (every kind but HCRP)
    std::vector<std::uint8_t> formats; // object push: the SupportedFormatsList values
    // HCRP: control channel, data channel and notification PSMs.
    std::uint16_t controlPsm = 0x1001;
    std::uint16_t dataPsm = 0x1003;
    std::uint16_t notificationPsm = 0x1005;
    bool operator==(const TSimService&) const = default;
};

// How a device's SDP server or the adapter's own search misbehaves.
enum class TSimSdpFault {
    None,
    ConnectFails,  // value: the reason code of 1001 (and the status of 1025)
    ConnectSilent, // the L2CAP connect is never answered
    ErrorResponse, // value: the SDP error code every request is answered with
    StaleTid,      // responses carry the previous transaction id; value 1: a stale copy, then the right one
    NoAnswer,      // requests on the channel are never answered (the adapter-run search never ends)
    DropAfter,     // value: responses given before the channel drops (1002) in the middle of a query
    ManyHandles,   // value: records the device has; its search response holds all, past the maximum asked
    LongRecords,   // value: bytes of a description in every record, so answers need continuation
    // value: levels of sequences the ServiceClassIDList of every record is wrapped in (lengths
    // true; an answer longer than a PDU goes with continuation, a record longer than a frame is
    // cut as a frame holds it)
    DeepNesting,
    // Lengths that run past what was sent: in every attribute answer the list's byte count, its
    // sequence and the first value's element claim more than the PDU holds; a search answer
    // claims more handles than it carries; in the adapter-run search the first text of 1024
    // and the first value of 2005 and 2011 claim more than the frame holds.
    LengthsPastEnd,
};

// The form in which the adapter-run search delivers each record.
enum class TSimRecordForm {
    Compact, // 1024
    Whole,   // 2005
    Pieces,  // 2010, 2011 pieces, 2012
    Mixed,   // the three in turn, record by record
};

struct TSimPageScan {
    std::uint8_t repetitionMode = 1;
    std::uint8_t periodMode = 0;
    std::uint8_t mode = 0;
    bool operator==(const TSimPageScan&) const = default;
};

struct TSimDevice {
    BD_ADDR address{};
    std::uint8_t pageScanRepetitionMode = 1;
    std::uint8_t pageScanPeriodMode = 0;
    std::uint8_t pageScanMode = 0;
    std::uint32_t classOfDevice = 0; // 24 bits
    std::uint16_t clockOffset = 0;
    // The bytes the device gives as its name: UTF-8 as a rule, but any bytes and any length (a
    // 2006 or 2004 frame carries as much as fits, the HCI event its 248 bytes).
    std::string name;
    std::uint8_t nameStatus = 0; // non-zero: every name request fails with this status
    bool nameSilent = false;     // name requests are never answered
    // From inquiry classChangesAt on (0: never), the device reports laterClass.
    int classChangesAt = 0;
    std::uint32_t laterClass = 0;
    // Reported a second time in every inquiry that finds it, with these page scan modes.
    std::optional<TSimPageScan> secondReport;
    // In range for these inquiries only (1 is the first); empty: for every one.
    std::vector<int> inquiries;
    int leavesAfter = 0; // out of range after this many inquiries; 0: never
    // What its SDP server offers, in record handle order (0x00010000 on): unless told, a serial
    // port on channel 1.
    std::vector<TSimService> services{TSimService{}};
    TSimSdpFault sdpFault = TSimSdpFault::None;
    std::uint32_t sdpFaultValue = 0;
    // Non-empty: its services need authentication with this PIN (at most 16 bytes).
    std::string pin;
    // Non-zero: every test connection (RFCOMM, L2CAP to a PSM other than 1) fails with this code.
    std::uint16_t refuseCode = 0;

    bool InRange(int inquiry) const;
    std::uint32_t ClassIn(int inquiry) const;
};

// How the adapter brings names.
enum class TSimNames {
    RemoteName,  // name requests answered by 2006
    HciEvent,    // name requests answered by HCI Remote Name Request Complete
    InquiryName, // 2004 behind each 2002 of a device that gives its name; name requests by 2006
};

struct TSimScenario {
    int adapterType = 2;                   // 1: configuration blocks, 2: numbered parameters
    std::string version = "2.1";           // goes behind "Revision " in the identity text
    std::string identity;                  // whole identity text; empty: built from type and version
    std::string pnpIdentifier = "TVX2001"; // seven characters behind "(" and the revision bytes
    BD_ADDR localAddress{0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB};
    bool localAddressViaHci = false;             // answer Read_BD_ADDR by HCI Command Complete, not 2001
    std::string moduleVersion = "BTM 4.2.1\r\n"; // answer text of the vendor command 0xFC0F
    int searchModeFlag = -1;                     // -1: send no 1026; 0 or 1: send it with that byte
    std::vector<TSimDevice> devices;             // found by an inquiry
    bool inquiryViaHci = false;                  // report inquiries by HCI events instead of 2002/2003
    int responsesPerEvent = 1;                   // inquiry responses in one HCI event (1 to 18)
    TSimNames names = TSimNames::RemoteName;
    int floodDevices = 0; // this many more devices in range (SimFloodDevice), reported back to back
    TSimRecordForm recordForm = TSimRecordForm::Compact; // records of the adapter-run search
    // An adapter-run search that asks for the name sends it (as name requests are answered)
    // ahead of the records.
    bool searchSendsName = false;
    TSimFault fault = TSimFault::None;
    // Pace the bytes the adapter sends as a real line would (86.8 us a byte at 115200 baud).
    bool paceOutput = false;
    std::string localName = "Tessarlink";     // UTF-8, in the configuration block
    std::string pin = "0000";                 // in both configuration blocks (at most 16 bytes used)
    std::vector<std::uint8_t> configBlock;    // 1500 payload; empty: built from the fields above
    std::vector<std::uint8_t> configBlockExt; // 1504 payload; empty: plausible defaults
    std::string logFile;                      // log lines go here from the start; empty: nowhere
    // Non-empty: a symbolic link at this path points at the pty while the adapter is plugged in,
    // so the port keeps its name over an unplug and a return, as a USB adapter's device does.
    std::string portLink;

    // The devices the adapter is paired with, in stored order (a repeated address counts once).
    std::vector<BD_ADDR> pairings;
    // How long the adapter waits for the PIN reply after a PIN request.
    std::chrono::milliseconds pinTimeout{30'000};
    bool pinAlways = false; // ask the PIN even when paired

    // Numbered parameters (type 2). Element bytes by id that replace or add to the defaults
    // (SimDefaultParameters); a set of an id outside the adapter's table takes the form held.
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters;
    std::vector<std::uint16_t> refusedParameters; // answered with status false, get and set alike
    std::vector<std::uint16_t> silentParameters;  // never answered, and a set is not stored
    bool allParametersSilent = false;             // every parameter request goes unanswered
    std::chrono::milliseconds parameterDelay{0};  // every parameter answer goes out this late
    // An inquiry's first results go out this late, later ones half of it apart.
    std::chrono::milliseconds inquiryDelay{100};

    // The version behind "Revision ": the default "2.1" stands for "1.61.2" on a type 1 adapter.
    std::string EffectiveVersion() const;
    // The 1501 text without its terminating zero.
    std::string IdentityText() const;

    // A few devices with names and classes for runs without a scenario; the computer's serial
    // port asks for the PIN 1234; pairings with the printer and with a device not in range.
    static TSimScenario Default();
    // Parses command-line options (see tessarlink-sim --help); false with a message on error.
    static bool FromArguments(const std::vector<std::string>& args, TSimScenario& scenario,
                              std::string& error);
};

struct TSimLogEntry {
    enum class Direction { ToAdapter, FromAdapter };
    enum class Kind { Frame, Raw }; // Raw: plug-and-play and handshake bytes
    Direction direction;
    Kind kind;
    std::uint16_t type = 0;            // frames only
    std::vector<std::uint8_t> payload; // frame payload, or the raw bytes
    std::chrono::steady_clock::time_point when;
};

struct TSimParameterRequest {
    bool set = false; // 2100; otherwise 2101
    std::uint16_t id = 0;
    bool operator==(const TSimParameterRequest&) const = default;
};

class TSimAdapter {
public:
    explicit TSimAdapter(TSimScenario scenario = TSimScenario::Default());
    ~TSimAdapter(); // stops
    TSimAdapter(const TSimAdapter&) = delete;
    TSimAdapter& operator=(const TSimAdapter&) = delete;

    // Opens the pty and starts the adapter's thread. False with a message on failure.
    bool Start(std::string* error = nullptr);
    void Stop();
    // The device path the program opens (the pty's slave side).
    const std::string& PortName() const;

    // The adapter is unplugged: the pty's master side goes away (hang-up for the program).
    void HangUp();
    // Unplugged for good: the pty is closed (hang-up for the program) and the port link removed;
    // nothing is read or sent until Replug. Replug plugs it in again on a new pty, with the link
    // pointing at it: the adapter starts as after power-on and keeps only what it stores (the
    // configuration, the parameters and the pairings). False with a message when no pty opens.
    void Unplug();
    bool Replug(std::string* error = nullptr);
    bool Plugged() const;

    // Sends a frame or raw bytes to the program at once (tests inject what they need); logged
    // when queued, whole, never interleaved with another frame. Nothing goes out without a line.
    // These are sent whatever the fault, Silence included.
    void SendFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    // Everything exchanged so far, in order. Thread-safe copy.
    std::vector<TSimLogEntry> Log() const;
    // Frames the program sent, in order (type and payload).
    std::vector<TSimLogEntry> FramesToAdapter() const;
    // Waits until the program has sent `count` frames of `type` in total; false on time-out.
    bool WaitForFrame(std::uint16_t type, std::chrono::milliseconds timeout, std::size_t count = 1) const;
    // Writes every log entry as one line to the file (empty name: nowhere); "->" to the adapter.
    void SetLogFile(const std::string& path);

    // True once the handshake has completed (or frames arrived on a direct open).
    bool InFrameMode() const;

    // Frames the adapter sent (type and payload), in order.
    std::vector<TSimLogEntry> FramesFromAdapter() const;
    // Waits until condition holds for the log (checked at once and after every new entry).
    // The condition runs under the log's lock: it must not call the adapter.
    bool WaitFor(const std::function<bool(const std::vector<TSimLogEntry>&)>& condition,
                 std::chrono::milliseconds timeout) const;

    // Waits until the adapter has read `count` bytes from the line in total; false on time-out.
    bool WaitForBytesToAdapter(std::size_t count, std::chrono::milliseconds timeout) const;

    // What the adapter holds: the blocks as last written (501, 508) or the scenario's, the
    // name of the last Change_Local_Name (else the scenario's), and whether 502 arrived.
    std::vector<std::uint8_t> ConfigBlock() const;
    std::vector<std::uint8_t> ConfigBlockExt() const;
    std::string LocalName() const;
    bool SessionClosed() const;

    // The parameters the adapter holds (type 2), as whole elements (0x08 byte, 0x09 word, 0x25
    // length and text): the defaults, then each set as received. nullopt for an id it lacks.
    std::optional<std::vector<std::uint8_t>> ParameterValue(std::uint16_t id) const;
    std::map<std::uint16_t, std::vector<std::uint8_t>> Parameters() const;
    // Every parameter request with an id, in the order received, answered or not, any type.
    std::vector<TSimParameterRequest> ParameterRequests() const;

    // The pairings the adapter holds now, in stored order.
    std::vector<BD_ADDR> Pairings() const;
    // Test connections open now: RFCOMM, and L2CAP to PSMs other than 1.
    std::size_t OpenTestConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

#endif
