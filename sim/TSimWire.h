#ifndef TESSARLINK_SIM_TSIMWIRE_H
#define TESSARLINK_SIM_TSIMWIRE_H

#include "core/config/ConfigBlockLayout.h"
#include "sim/TSimAdapter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the simulated adapter puts on the wire, apart from the code that does the I/O.

constexpr std::size_t kSimHandshakeLength = 15;
constexpr char kSimHandshakeRequest[] = "HRRB IOPD NVSHG";
constexpr char kSimHandshakeAnswer[] = "VEXO PLUG READY";

// The plug-and-play answer at 1200 baud, shaped by the scenario's fault (empty for Silence).
std::vector<std::uint8_t> SimPnpAnswer(const TSimScenario& scenario);
// The bytes sent for a complete handshake request (empty for Silence).
std::vector<std::uint8_t> SimHandshakeAnswer(const TSimScenario& scenario);

// The blocks of a type 1 adapter that has not been written yet. Configuration block: master-mode
// target (the first device in range), master mode off, PSM 3, channel 1, kept bytes 01 20 05, the
// scenario's PIN, authentication on, encryption off, 115200 baud, 8 bits no parity (0x10),
// hardware flow control (1), the scenario's name. Extended block: format 3, the scenario's PIN
// and its length, 115200 baud, 8 bits no parity (0x03), hardware flow control (12), connected
// to auto detect, remote port settings not ignored but sent; every kept byte nonzero.
std::vector<std::uint8_t> SimDefaultConfigBlock(const TSimScenario& scenario);
std::vector<std::uint8_t> SimDefaultConfigBlockExt(const TSimScenario& scenario);

// A byte range of a block.
using TSimByteRange = TBlockField;
// The fields of each block that the program shows nowhere and must write back unchanged.
inline constexpr TSimByteRange kSimConfigBlockKept[] = {ConfigBlockField::kKept10};
inline constexpr TSimByteRange kSimConfigBlockExtKept[] = {
    ConfigBlockExtField::kKept4,  ConfigBlockExtField::kKept72, ConfigBlockExtField::kKept79,
    ConfigBlockExtField::kKept84, ConfigBlockExtField::kKept94,
};

// HCI Command Complete event (the payload of a 1005 frame): code, length, one packet allowed,
// opcode in HCI order, status, return parameters. Return parameters are cut to fit the length byte.
std::vector<std::uint8_t> SimCommandComplete(std::uint16_t opcode, std::uint8_t status,
                                             const std::vector<std::uint8_t>& parameters);
// One inquiry response of 14 bytes, as in a 2002 payload and in an HCI Inquiry Result entry.
std::vector<std::uint8_t> SimInquiryEntry(const TSimDevice& device);
// The responses one HCI Inquiry Result event holds at most: its parameter length is one byte.
constexpr int kSimMaxResponsesPerEvent = 18;
// HCI Inquiry Result event: code, length, number of responses, the 14-byte entries one after
// the other (as the adapter packs them). At most kSimMaxResponsesPerEvent entries are taken.
std::vector<std::uint8_t> SimHciInquiryResult(const std::vector<std::vector<std::uint8_t>>& entries);
// 2006 payload: status, address, the name and its zero; the name is cut only where the frame
// would grow past what the adapter sends.
std::vector<std::uint8_t> SimRemoteNameAnswer(std::uint8_t status, const BD_ADDR& address,
                                              const std::string& name);
// HCI Remote Name Request Complete event: code, length 255, status, address, the 248-byte name
// field (zero-filled; a name of 248 bytes or more fills it without a zero).
std::vector<std::uint8_t> SimHciRemoteNameComplete(std::uint8_t status, const BD_ADDR& address,
                                                   const std::string& name);
// 2004 payload: the name and its zero, cut as in 2006.
std::vector<std::uint8_t> SimInquiryName(const std::string& name);

// The flood: devices 02-F1-00-00-hh-ll (ll and hh the index's bytes) named "Flutgerät NNNN", with
// classes and page scan modes taken in turn from a few kinds.
constexpr int kSimMaxFloodDevices = 10000;
TSimDevice SimFloodDevice(int index);

// Generated pairings: 02-F2-00-00-hh-ll (ll and hh the index's bytes), never a flood device.
constexpr int kSimMaxGeneratedPairings = 1000;
BD_ADDR SimPairedAddress(int index);

// The payload as hexadecimal text for the log file, every secret (PIN fields) shown as "***".
std::string MaskSecrets(std::uint16_t type, const std::vector<std::uint8_t>& payload);
// One log file line (with its line break); times count from origin.
std::string SimLogLine(const TSimLogEntry& entry, std::chrono::steady_clock::time_point origin);

// "AA-BB-CC-DD-EE-FF", most significant byte first, into HCI order. False for any other form.
bool SimParseAddress(const std::string& text, BD_ADDR& address);

#endif
