/*
 * Encodes host-to-adapter frames: a big-endian type and length header, an extra opcode and
 * parameter-length header for HCI commands, then the fields. The Put helpers each return the
 * advanced pointer, so nested calls write fields in wire order from the innermost outward.
 * TFrameWriter methods build a frame in a fixed stack array, or a vector for L2CAP data, and pass
 * it through Send or Write to the sink. Each returns the sink's count, or 0 when there is no sink
 * or the arguments are refused. Apart from the sink, the only state is the inquiry duration.
 */
#include "core/wire/TlFrames.h"

#include <cstring>

namespace {

// The largest value the 16-bit length field can state.
constexpr std::size_t kMaxPayload = 0xFFFF;
// The 4-byte envelope followed by a 2-byte opcode and a 2-byte parameter length.
constexpr std::size_t kHciHeaderSize = kFrameHeaderSize + 4;

std::uint8_t* PutU8(std::uint8_t* p, std::uint8_t value) {
    *p = value;
    return p + 1;
}

// High byte first: 0x0401 is written as 04 01. HCI opcodes inside the envelope are written this
// way too.
std::uint8_t* PutU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
    return p + 2;
}

// With a count of 0 the memcpy is skipped, so bytes may then be null.
std::uint8_t* PutBytes(std::uint8_t* p, const std::uint8_t* bytes, std::size_t count) {
    if (count > 0)
        std::memcpy(p, bytes, count);
    return p + count;
}

// Writes the address's bytes in the order they are stored, with no reversal.
std::uint8_t* PutAddress(std::uint8_t* p, const BD_ADDR& address) {
    return PutBytes(p, address.data(), address.size());
}

// Overwrites a buffer that held a secret; volatile keeps the compiler from dropping the stores.
void Wipe(std::uint8_t* p, std::size_t count) {
    volatile std::uint8_t* v = p;
    for (std::size_t i = 0; i < count; ++i)
        v[i] = 0;
}

} // namespace

// Returns the header size, so buffer plus the result is where the payload starts.
int TlSetHeader(std::uint8_t* buffer, std::uint16_t type, std::uint16_t length) {
    PutU16(PutU16(buffer, type), length);
    return static_cast<int>(kFrameHeaderSize);
}

// A paramLength of 248 gives a frame length of 252 and a return of 8. A refusal writes nothing and
// returns 0.
int TlSetHciHeader(std::uint8_t* buffer, std::uint16_t opcode, std::uint16_t paramLength) {
    // The frame length counts the envelope header too and must still fit its 16 bits.
    if (paramLength > kMaxPayload - 4)
        return 0;
    std::uint8_t* p =
        buffer + TlSetHeader(buffer, TL_HCI_COMMAND, static_cast<std::uint16_t>(paramLength + 4));
    PutU16(PutU16(p, opcode), paramLength);
    return static_cast<int>(kHciHeaderSize);
}

// The caller must supply at least the 4 header bytes; nothing here checks.
std::uint16_t TlFrameType(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(header[0] << 8 | header[1]);
}

std::uint16_t TlFrameLength(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(header[2] << 8 | header[3]);
}

// Returns an empty vector when the length is over 0xFFFF or bytes are announced without a pointer.
// A null payload with a length of 0 gives a bare 4-byte header.
std::vector<std::uint8_t> TlBuildFrame(std::uint16_t type, const std::uint8_t* payload, std::size_t length) {
    if (length > kMaxPayload || (length > 0 && !payload))
        return {};
    std::vector<std::uint8_t> frame(kFrameHeaderSize + length);
    PutBytes(frame.data() + TlSetHeader(frame.data(), type, static_cast<std::uint16_t>(length)), payload,
             length);
    return frame;
}

int TFrameWriter::Write(int count, const std::uint8_t* data) {
    return sink_ ? sink_->WriteData(count, data) : 0;
}

// A header-only frame with a length field of 0.
int TFrameWriter::SendEmpty(std::uint16_t type) {
    std::uint8_t frame[kFrameHeaderSize];
    TlSetHeader(frame, type, 0);
    return Send(frame);
}

// Copies exactly N bytes, so payload must hold N of them. A null payload sends nothing and returns
// 0.
template <std::size_t N> int TFrameWriter::SendFixed(std::uint16_t type, const std::uint8_t* payload) {
    if (!payload)
        return 0;
    std::uint8_t frame[kFrameHeaderSize + N];
    PutBytes(frame + TlSetHeader(frame, type, N), payload, N);
    return Send(frame);
}

// Eight bytes in all: type 4 with length 4, then the opcode and a parameter length of 0.
int TFrameWriter::SendHciCommand(std::uint16_t opcode) {
    std::uint8_t frame[kHciHeaderSize];
    TlSetHciHeader(frame, opcode, 0);
    return Send(frame);
}

int TFrameWriter::HciReadBdAddr() {
    return SendHciCommand(HCI_READ_BD_ADDR);
}

int TFrameWriter::HciVendorVersion() {
    return SendHciCommand(HCI_VENDOR_VERSION);
}

// A null name is sent as the empty name. For a 3-byte character at bytes 246 to 248, name[247] is
// a continuation byte and name[246] is not, so length ends at 246 and bytes 0 to 245 go out.
int TFrameWriter::HciChangeLocalName(const char* utf8Name) {
    const char* name = utf8Name ? utf8Name : "";
    std::size_t length = std::strlen(name);
    if (length > kMaxLocalNameBytes) {
        length = kMaxLocalNameBytes;
        // Cut before a character that would otherwise lose its continuation bytes.
        while (length > 0 && (static_cast<std::uint8_t>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    // The name plus its zero, so at most 248.
    const auto paramLength = static_cast<std::uint16_t>(length + 1);

    // The array is sized for the longest name, but only header plus paramLength bytes are filled,
    // so Write is given the real count rather than Send the whole array.
    std::uint8_t frame[kHciHeaderSize + kMaxLocalNameBytes + 1];
    std::uint8_t* p = frame + TlSetHciHeader(frame, HCI_CHANGE_LOCAL_NAME, paramLength);
    p = PutBytes(p, reinterpret_cast<const std::uint8_t*>(name), length);
    PutU8(p, 0);
    return Write(static_cast<int>(kHciHeaderSize + paramLength), frame);
}

int TFrameWriter::HciInquiry() {
    // The HCI counts the inquiry length in units of 1.28 s; 25/32 is exactly 1/1.28.
    const auto inquiryLength = static_cast<std::uint8_t>(inquiryDuration_ * 25 / 32);
    std::uint8_t frame[kHciHeaderSize + 5];
    std::uint8_t* p = frame + TlSetHciHeader(frame, HCI_INQUIRY, 5);
    // General inquiry access code 0x9E8B33, least significant byte first as the HCI wants it.
    p = PutU8(PutU8(PutU8(p, 0x33), 0x8B), 0x9E);
    p = PutU8(p, inquiryLength);
    PutU8(p, 0); // unlimited number of responses
    return Send(frame);
}

// Payload of 10 bytes: address 6, the two mode bytes, and a clock offset of 0.
int TFrameWriter::HciRemoteNameRequest(const BD_ADDR& address, std::uint8_t pageScanRepetitionMode,
                                       std::uint8_t pageScanMode) {
    std::uint8_t frame[kHciHeaderSize + 10];
    std::uint8_t* p = frame + TlSetHciHeader(frame, HCI_REMOTE_NAME_REQUEST, 10);
    p = PutAddress(p, address);
    p = PutU8(PutU8(p, pageScanRepetitionMode), pageScanMode);
    PutU16(p, 0); // clock offset
    return Send(frame);
}

// Payload of 16 bytes: PSM 2, address 6, two zero bytes, two mode bytes, a clock offset of 0 (2),
// a fixed byte 1, and the authentication byte.
int TFrameWriter::ConnectL2cap(const BD_ADDR& address, std::uint16_t psm, std::uint8_t pageScanRepetitionMode,
                               std::uint8_t pageScanMode, std::uint8_t authentication) {
    std::uint8_t frame[kFrameHeaderSize + 16];
    std::uint8_t* p = frame + TlSetHeader(frame, TL_L2CAP_CONNECT, 16);
    p = PutAddress(PutU16(p, psm), address);
    p = PutU16(p, 0);
    p = PutU8(PutU8(p, pageScanRepetitionMode), pageScanMode);
    p = PutU16(p, 0); // clock offset
    PutU8(PutU8(p, 1), authentication);
    return Send(frame);
}

// The check is done in size_t, so length may be at most 65531. A vector is used because the frame
// size varies.
int TFrameWriter::L2capData(std::uint16_t channel, std::uint16_t length, const std::uint8_t* data) {
    // Channel and length come before the data, and the whole payload has to fit the 16-bit field.
    if (std::size_t{length} + 4 > kMaxPayload || (length > 0 && !data))
        return 0;
    std::vector<std::uint8_t> frame(kFrameHeaderSize + 4 + length);
    std::uint8_t* p =
        frame.data() + TlSetHeader(frame.data(), TL_L2CAP_DATA, static_cast<std::uint16_t>(length + 4));
    PutBytes(PutU16(PutU16(p, channel), length), data, length);
    return Write(static_cast<int>(frame.size()), frame.data());
}

int TFrameWriter::DisconnectL2cap(std::uint16_t channel) {
    std::uint8_t frame[kFrameHeaderSize + 2];
    PutU16(frame + TlSetHeader(frame, TL_L2CAP_DISCONNECT, 2), channel);
    return Send(frame);
}

// Payload of 17 bytes. Unlike ConnectL2cap, the server channel sits between the PSM and the
// address.
int TFrameWriter::ConnectRfcomm(const BD_ADDR& address, std::uint8_t serverChannel,
                                std::uint8_t pageScanRepetitionMode, std::uint8_t pageScanMode,
                                std::uint8_t authentication) {
    std::uint8_t frame[kFrameHeaderSize + 17];
    std::uint8_t* p = frame + TlSetHeader(frame, TL_RFCOMM_CONNECT, 17);
    p = PutU8(PutU16(p, 3), serverChannel); // PSM 3 is RFCOMM
    p = PutU16(PutAddress(p, address), 0);
    p = PutU8(PutU8(p, pageScanRepetitionMode), pageScanMode);
    p = PutU16(p, 0); // clock offset
    PutU8(PutU8(p, 1), authentication);
    return Send(frame);
}

int TFrameWriter::DisconnectRfcomm() {
    return SendEmpty(TL_RFCOMM_DISCONNECT);
}

// Payload of 24 bytes: the given flag, the address, then the 17-byte PIN field. When given is
// false or pin is null, the field stays all zero. A longer PIN is cut to 16 characters.
int TFrameWriter::PinReply(bool given, const BD_ADDR& address, const char* pin) {
    std::uint8_t frame[kFrameHeaderSize + 1 + 6 + kPinFieldSize] = {};
    std::uint8_t* p = frame + TlSetHeader(frame, TL_PIN_REPLY, 1 + 6 + kPinFieldSize);
    p = PutAddress(PutU8(p, given ? 1 : 0), address);
    if (given && pin) {
        // The field is zero-filled already and its last byte always stays the terminator.
        std::size_t length = 0;
        while (length < kPinFieldSize - 1 && pin[length] != '\0')
            ++length;
        PutBytes(p, reinterpret_cast<const std::uint8_t*>(pin), length);
    }
    const int written = Send(frame);
    // The stack copy of the PIN is cleared after the write, whatever count the sink returned.
    Wipe(frame, sizeof frame);
    return written;
}

int TFrameWriter::ServiceQueryDone() {
    return SendEmpty(TL_SERVICE_QUERY_DONE);
}

int TFrameWriter::ServiceSearch(const BD_ADDR& address, const std::uint8_t* uuidFilter,
                                std::uint8_t nameRequest) {
    std::uint8_t frame[kFrameHeaderSize + 23] = {};
    std::uint8_t* p = frame + TlSetHeader(frame, TL_SERVICE_SEARCH, 23);
    p = PutAddress(p, address);
    // Without a filter the 16 bytes stay zero: the adapter then reports every service.
    if (uuidFilter)
        PutBytes(p, uuidFilter, 16);
    // p was not advanced past the filter, so the offset of 16 skips it whether or not it was
    // written, giving 23 bytes in all.
    PutU8(p + 16, nameRequest);
    return Send(frame);
}

int TFrameWriter::Startup21() {
    return SendEmpty(TL_STARTUP_21);
}

int TFrameWriter::ReadConfig() {
    return SendEmpty(TL_READ_CONFIG);
}

// block must hold kConfigBlockSize bytes; a null block sends nothing.
int TFrameWriter::WriteConfig(const std::uint8_t* block) {
    return SendFixed<kConfigBlockSize>(TL_WRITE_CONFIG, block);
}

int TFrameWriter::CloseConfigSession() {
    return SendEmpty(TL_CLOSE_CONFIG_SESSION);
}

int TFrameWriter::Startup503() {
    return SendEmpty(TL_STARTUP_503);
}

int TFrameWriter::ReadConfigExt() {
    return SendEmpty(TL_READ_CONFIG_EXT);
}

int TFrameWriter::WriteConfigExt(const std::uint8_t* block) {
    return SendFixed<kConfigBlockExtSize>(TL_WRITE_CONFIG_EXT, block);
}

int TFrameWriter::ReadPairedDevices() {
    return SendEmpty(TL_READ_PAIRED_DEVICES);
}

// The payload is the 6 address bytes alone.
int TFrameWriter::RemovePairedDevice(const BD_ADDR& address) {
    return SendFixed<6>(TL_REMOVE_PAIRED_DEVICE, address.data());
}

// Payload: id (2), the form byte 0x08, and the value. ParameterSetWord uses 0x09 with a 2-byte
// value, and the text form uses 0x25.
int TFrameWriter::ParameterSetByte(std::uint16_t id, std::uint8_t value) {
    std::uint8_t frame[kFrameHeaderSize + 4];
    std::uint8_t* p = frame + TlSetHeader(frame, TL_PARAMETER_SET, 4);
    PutU8(PutU8(PutU16(p, id), 0x08), value);
    return Send(frame);
}

int TFrameWriter::ParameterSetWord(std::uint16_t id, std::uint16_t value) {
    std::uint8_t frame[kFrameHeaderSize + 5];
    std::uint8_t* p = frame + TlSetHeader(frame, TL_PARAMETER_SET, 5);
    PutU16(PutU8(PutU16(p, id), 0x09), value);
    return Send(frame);
}

// The length field states count + 4, at most 259, although the first write carries only 8 bytes.
// The result is the sum of both writes, or the short header count alone when the header did not go
// out whole. With a count of 0 the header is the whole frame.
int TFrameWriter::ParameterSetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    if (count > 0 && !bytes)
        return 0;
    std::uint8_t header[kFrameHeaderSize + 4];
    std::uint8_t* p = header + TlSetHeader(header, TL_PARAMETER_SET, static_cast<std::uint16_t>(count + 4));
    PutU8(PutU8(PutU16(p, id), 0x25), count);
    const int written = Send(header);
    // Text bytes behind a header that did not go out whole would be read as the next frame.
    if (written != static_cast<int>(sizeof header) || count == 0)
        return written;
    return written + Write(count, bytes);
}

// The payload is the 2-byte id alone.
int TFrameWriter::ParameterGet(std::uint16_t id) {
    std::uint8_t frame[kFrameHeaderSize + 2];
    PutU16(frame + TlSetHeader(frame, TL_PARAMETER_GET, 2), id);
    return Send(frame);
}
