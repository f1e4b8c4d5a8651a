/*
 * Describes the adapter's numbered parameters and converts their values. A constant table names
 * each parameter and gives the form its value is sent in. Fixed step lists give the order in which
 * the general and serial groups are read and written. DecodeParameterReply turns a reply payload
 * into a TParameterReply, checking every element against the payload's end. The remaining
 * functions are stateless conversions: control states to parameter values and back, window text to
 * adapter bytes and back, and adapter type and version to feature switches.
 */
#include "core/config/ParameterTable.h"

#include "core/bt/SdpElements.h"
#include "core/common/LocalCharset.h"
#include "core/common/TextConversion.h"
#include "core/wire/Identity.h"

#include <cstddef>

namespace {

using Form = TParameterForm;

// FindParameter scans this table and returns the first entry whose id matches, so each id should
// appear only once. The form column decides which set request SendParameterWrite builds; an entry
// with None is never sent.
constexpr TParameterInfo kParameters[] = {
    {VERSION, "VERSION", '-', '-', Form::None},
    {MASTER_MODE, "MASTER_MODE", 'G', 'A', Form::Byte},
    {LOCAL_BD_ADDR, "LOCAL_BD_ADDR", 'G', '-', Form::None},
    {REMOTE_BD_ADDR, "REMOTE_BD_ADDR", 'G', 'A', Form::Text},
    {LOCAL_NAME, "LOCAL_NAME", 'G', 'A', Form::Text},
    {REMOTE_SCN, "REMOTE_SCN", 'G', 'A', Form::Byte},
    {CONNECT_REASON, "CONNECT_REASON", 'G', 'A', Form::Byte},
    {CONNECT_RETRIES, "CONNECT_RETRIES", '-', '-', Form::None},
    {CONNECT_WAIT_SEC, "CONNECT_WAIT_SEC", '-', '-', Form::None},
    {AUTOCONNECT_MODE, "AUTOCONNECT_MODE", '-', '-', Form::None},
    {AUTOCONNECT_COD, "AUTOCONNECT_COD", '-', '-', Form::None},
    {AUTOCONNECT_COD_MASK, "AUTOCONNECT_COD_MASK", '-', '-', Form::None},
    {AUTOCONNECT_SERV_UUID, "AUTOCONNECT_SERV_UUID", '-', '-', Form::None},
    {DISCONNECT_REASON_MASTER, "DISCONNECT_REASON_MASTER", 'G', 'A', Form::Byte},
    {DISCONNECT_REASON_SLAVE, "DISCONNECT_REASON_SLAVE", '-', '-', Form::None},
    {DISCONNECT_IDLE_TO_MASTER, "DISCONNECT_IDLE_TO_MASTER", '-', '-', Form::None},
    {DISCONNECT_IDLE_TO_SLAVE, "DISCONNECT_IDLE_TO_SLAVE", '-', '-', Form::None},
    {PIN, "PIN", 'S', 'A', Form::Text},
    {SECURITY_MODE, "SECURITY_MODE", 'G', 'A', Form::Byte},
    {RS232_MODE, "RS232_MODE", 'S', 'S', Form::Byte},
    {RS232_BAUD_RATE, "RS232_BAUD_RATE", 'S', 'S', Form::Byte},
    {RPN_MODE, "RPN_MODE", 'S', 'S', Form::Byte},
    {RS232_PARITY, "RS232_PARITY", 'S', 'S', Form::Byte},
    {RS232_STOP_BITS, "RS232_STOP_BITS", 'S', 'S', Form::Byte},
    {RS232_DATA_BITS, "RS232_DATA_BITS", 'S', '-', Form::None},
    {RS232_FLOW_CTRL, "RS232_FLOW_CTRL", 'S', 'S', Form::Byte},
    {ACK_NAK_ON_RECEIVE, "ACK_NAK_ON_RECEIVE", 'S', 'S', Form::Byte},
    {LOW_LATENCY, "LOW_LATENCY", 'S', 'S', Form::Byte},
    {CONFIG_DISABLE, "CONFIG_DISABLE", 'G', 'A', Form::Byte},
    {ATCMD_LOCAL_ENABLE, "ATCMD_LOCAL_ENABLE", 'G', 'A', Form::Byte},
    {ATCMD_REMOTE_ENABLE, "ATCMD_REMOTE_ENABLE", 'G', 'A', Form::Byte},
    {ATCMD_DATA_TIMEOUT, "ATCMD_DATA_TIMEOUT", 'G', 'A', Form::Word},
};

// The pause lets the adapter send its local address before the rest is asked.
constexpr TParameterStep kGeneralReadOrder[] = {
    {MASTER_MODE, 0},    {LOCAL_BD_ADDR, 0},      {REMOTE_BD_ADDR, 100},         {REMOTE_SCN, 0},
    {LOCAL_NAME, 0},     {SECURITY_MODE, 0},      {DISCONNECT_REASON_MASTER, 0}, {CONNECT_REASON, 0},
    {CONFIG_DISABLE, 0}, {ATCMD_LOCAL_ENABLE, 0}, {ATCMD_REMOTE_ENABLE, 0},      {ATCMD_DATA_TIMEOUT, 0},
};

// This list asks for PIN and RS232_DATA_BITS, which the serial write order leaves out.
constexpr TParameterStep kSerialReadOrder[] = {
    {RS232_MODE, 0}, {RS232_BAUD_RATE, 0}, {RS232_PARITY, 0},    {RS232_STOP_BITS, 0},    {RPN_MODE, 0},
    {PIN, 0},        {RS232_DATA_BITS, 0}, {RS232_FLOW_CTRL, 0}, {ACK_NAK_ON_RECEIVE, 0}, {LOW_LATENCY, 0},
};

// PIN is written here, in the general write, even though it is read with the serial group.
constexpr TParameterStep kGeneralWriteOrder[] = {
    {MASTER_MODE, 0},
    {REMOTE_BD_ADDR, 0},
    {REMOTE_SCN, 0},
    {DISCONNECT_REASON_MASTER, 0},
    {CONNECT_REASON, 0},
    {LOCAL_NAME, 0},
    {PIN, 0},
    {SECURITY_MODE, 0},
    {CONFIG_DISABLE, 0},
    {ATCMD_LOCAL_ENABLE, 0},
    {ATCMD_REMOTE_ENABLE, 0},
    {ATCMD_DATA_TIMEOUT, 0},
};

// RS232_DATA_BITS is absent because its form is None.
constexpr TParameterStep kSerialWriteOrder[] = {
    {RS232_MODE, 0},      {RS232_BAUD_RATE, 0}, {RS232_PARITY, 0},       {RS232_STOP_BITS, 0},
    {RS232_FLOW_CTRL, 0}, {RPN_MODE, 0},        {ACK_NAK_ON_RECEIVE, 0}, {LOW_LATENCY, 0},
};

// Builds the number from the most significant byte first; bytes 0x01 0x2C give 0x012C = 300. A
// count of at most 4 keeps the result within 32 bits.
std::uint32_t BigEndian(const std::uint8_t* p, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | p[i];
    return value;
}

// The value bytes of a text element at p, or false when p holds no text element that fits
// before end. Unlike the record parser's rule, an empty text may end exactly at end.
bool TextValue(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t*& first,
               std::size_t& count) {
    if (p >= end)
        return false;
    std::size_t fieldSize = 0;
    switch (*p) {
    case SDP_TEXT8:
        fieldSize = 1;
        break;
    case SDP_TEXT16:
        fieldSize = 2;
        break;
    case SDP_TEXT32:
        fieldSize = 4;
        break;
    default:
        return false;
    }
    // Counts the bytes after the tag. Checking fieldSize first keeps left - fieldSize from
    // wrapping below zero on the next test.
    const auto left = static_cast<std::size_t>(end - p) - 1;
    if (fieldSize > left)
        return false;
    const std::uint32_t length = BigEndian(p + 1, fieldSize);
    // With 8 bytes from p to end, TEXT8 and length 6: left is 7, and 6 <= 7 - 1 passes. With only
    // 2 bytes and length 0, the check is 0 <= 0, which gives an empty text ending exactly at end.
    if (length > left - fieldSize)
        return false;
    first = p + 1 + fieldSize;
    count = length;
    return true;
}

// Every byte of a malformed sequence becomes "?", so that what is sent is always UTF-8.
std::vector<std::uint8_t> Utf8Within(const std::string& localText, std::size_t capacity) {
    const std::string utf8 = LocalToDisplayUtf8(localText);
    // The buffer is zero-filled and one byte larger than capacity, and the result is taken up to
    // its first zero byte.
    std::vector<char> buffer(capacity + 1, '\0');
    CopyUtf8(utf8.c_str(), buffer.data(), buffer.size());
    const std::size_t length = std::char_traits<char>::length(buffer.data());
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

} // namespace

std::span<const TParameterInfo> ParameterTable() {
    return kParameters;
}

const TParameterInfo* FindParameter(std::uint16_t id) {
    for (const TParameterInfo& info : kParameters)
        if (info.id == id)
            return &info;
    return nullptr;
}

const char* ParameterName(std::uint16_t id) {
    const TParameterInfo* info = FindParameter(id);
    // An id missing from the table gives the fixed placeholder name instead of nullptr, so callers
    // can print the result directly.
    return info ? info->name : "?????";
}

bool ParameterAnswerCounted(std::uint16_t id) {
    return id != LOCAL_BD_ADDR;
}

std::span<const TParameterStep> GeneralReadOrder() {
    return kGeneralReadOrder;
}

std::span<const TParameterStep> SerialReadOrder() {
    return kSerialReadOrder;
}

std::span<const TParameterStep> GeneralWriteOrder() {
    return kGeneralWriteOrder;
}

std::span<const TParameterStep> SerialWriteOrder() {
    return kSerialWriteOrder;
}

std::optional<BD_ADDR> TParameterReply::RemoteAddress() const {
    // Only a TEXT8 element of exactly six bytes is taken as an address; any other reply gives no
    // value.
    if (!sixByteText || text.size() != 6)
        return std::nullopt;
    return BdAddrFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()));
}

TParameterReply DecodeParameterReply(const std::uint8_t* payload, std::size_t length) {
    TParameterReply reply;
    // Too short to hold an id, so valid stays false and SetConfirmNeedsReread asks for nothing.
    if (!payload || length < 2)
        return reply;
    reply.valid = true;
    reply.id = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);

    const std::uint8_t* end = payload + length;
    const std::uint8_t* p = payload + 2;
    // Without a Boolean right after the id, the reply keeps valid and id but has no status or
    // value.
    if (p >= end || *p != SDP_BOOLEAN)
        return reply;
    std::uint8_t status = 0;
    // Finding the element's end first means ReadBoolean runs only on an element that lies wholly
    // within the payload.
    const std::uint8_t* next = ElementEnd(p, end);
    if (!next)
        return reply;
    ReadBoolean(p, status, end);
    reply.hasStatus = true;
    reply.status = status != 0;

    p = next;
    const std::uint8_t* first = nullptr;
    std::size_t count = 0;
    // Text is tried before unsigned integers. A tag that is neither, or an integer whose end lies
    // past the payload, leaves valueKind as None.
    if (TextValue(p, end, first, count)) {
        reply.valueKind = TParameterReply::Text;
        reply.text.assign(reinterpret_cast<const char*>(first), count);
        reply.sixByteText = *p == SDP_TEXT8 && count == 6;
        return reply;
    }
    if (p < end && *p >= SDP_UINT8 && *p <= SDP_UINT128 && ElementEnd(p, end)) {
        std::uint32_t value = 0;
        ReadUnsigned(p, value, end);
        reply.valueKind = TParameterReply::Unsigned;
        reply.value = value;
    }
    return reply;
}

bool SetConfirmNeedsReread(const TParameterReply& reply) {
    // A read-back is needed when the status is missing or false. A reply with a true status, or
    // one too short to have an id, needs none.
    return reply.valid && !(reply.hasStatus && reply.status);
}

std::uint8_t SecurityModeFrom(bool authentication, bool encryption, bool scannable, bool pageable,
                              bool pairable) {
    // The reachability bits are inverted: authentication on and scannable off gives 0x01 | 0x08 =
    // 0x09, while every box checked except the two enforce boxes gives 0.
    std::uint8_t mode = 0;
    if (authentication)
        mode |= 0x01;
    if (encryption)
        mode |= 0x02;
    if (!scannable)
        mode |= 0x08;
    if (!pageable)
        mode |= 0x10;
    if (!pairable)
        mode |= 0x20;
    return mode;
}

TSecurityControls SecurityControlsFrom(std::uint32_t mode) {
    TSecurityControls c;
    c.authentication = (mode & 0x01) != 0;
    c.encryption = (mode & 0x02) != 0;
    c.scannable = (mode & 0x08) == 0;
    c.pageable = (mode & 0x10) == 0;
    c.pairable = (mode & 0x20) == 0;
    return c;
}

std::uint8_t ConnectReasonFrom(bool connectOnDtr, bool reconnect) {
    return static_cast<std::uint8_t>((connectOnDtr ? 0x01 : 0) | (reconnect ? 0x04 : 0));
}

TConnectReasonControls ConnectReasonControlsFrom(std::uint32_t value) {
    return {(value & 0x01) != 0, (value & 0x04) != 0};
}

std::uint8_t RpnModeFrom(bool ignoreRpn, bool sendRpn) {
    return static_cast<std::uint8_t>((ignoreRpn ? 0x01 : 0) | (sendRpn ? 0x02 : 0));
}

TRpnControls RpnControlsFrom(std::uint32_t value) {
    return {(value & 0x01) != 0, (value & 0x02) != 0};
}

int BaudRateItemFromCode(std::uint32_t code) {
    // Code 0xE0 maps to item 0, code 3 to item 4, and code 9 or any higher code to kNoItem.
    if (code == kBaudRateCode1200)
        return 0;
    if (code <= 8)
        return static_cast<int>(code) + 1;
    return kNoItem;
}

std::optional<std::uint8_t> BaudRateCodeFromItem(int item) {
    if (item == 0)
        return kBaudRateCode1200;
    // Item 4 gives code 3. Item 10 and above, and negative items, give no code.
    if (item > 0 && item < kBaudRateItemCount)
        return static_cast<std::uint8_t>(item - 1);
    return std::nullopt;
}

int ParityItemFromValue(std::uint32_t value) {
    // Only bits 3 to 5 count, so a value of 0x19 masks to 0x18 and selects item 2.
    switch (value & 0x38) {
    case kParityOdd:
        return 1;
    case kParityEven:
        return 2;
    default:
        return 0;
    }
}

std::uint8_t ParityValueFromItem(int item) {
    switch (item) {
    case 1:
        return kParityOdd;
    case 2:
        return kParityEven;
    default:
        return 0;
    }
}

int StopBitsItemFromValue(std::uint32_t value) {
    return value != 0 ? 1 : 0;
}

std::uint8_t StopBitsValueFromItem(int item) {
    // Item 1 is sent as 4, and a nonzero value read back selects item 1 again, so the round trip
    // holds even though 4 is not 1.
    return item == 1 ? 4 : 0;
}

int DataBitsItemFromValue(std::uint32_t value) {
    return value == 2 ? 0 : 1;
}

std::uint8_t DataBitsValueFromItem(int item) {
    return item == 0 ? 2 : 3;
}

int FlowControlItemFromValue(std::uint32_t value) {
    return value == 1 ? 0 : 1;
}

std::uint8_t FlowControlValueFromItem(int item) {
    return item == 0 ? 1 : 0;
}

int ConnectedToItemFromValue(std::uint32_t value) {
    // Values 0, 1 and 2 are used directly as item numbers.
    return value <= 2 ? static_cast<int>(value) : kNoItem;
}

std::uint8_t ConnectedToValueFromItem(int item) {
    return item == 1 || item == 2 ? static_cast<std::uint8_t>(item) : 0;
}

std::vector<std::uint8_t> LocalNameForAdapter(const std::string& localText) {
    // Leaves one byte for the terminating zero added next, so the result is at most
    // kLocalNameMaxBytes bytes, and exactly one zero byte for an empty name.
    std::vector<std::uint8_t> name = Utf8Within(localText, kLocalNameMaxBytes - 1);
    name.push_back(0);
    return name;
}

std::vector<std::uint8_t> PinForAdapter(const std::string& localText) {
    return Utf8Within(localText, kPinMaxBytes);
}

namespace {

bool IsWholeUtf8(std::string_view text) {
    // Utf8CharLength stops at a zero byte, so a copy ends where the view ends.
    const std::string copy(text);
    // Utf8CharLength returning zero ends the scan with false. Otherwise the scan moves forward by
    // each character's length until it reaches the size, so an empty view passes.
    for (std::size_t at = 0; at < copy.size();) {
        const std::size_t length = Utf8CharLength(copy.c_str() + at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

TAdapterTextFit Utf8Fit(std::string_view utf8, std::size_t minBytes, std::size_t maxBytes) {
    // The UTF-8 form is checked before the length, so a text that is both malformed and too long
    // reports NotUtf8.
    if (!IsWholeUtf8(utf8))
        return TAdapterTextFit::NotUtf8;
    if (utf8.size() < minBytes)
        return TAdapterTextFit::Empty;
    return utf8.size() > maxBytes ? TAdapterTextFit::TooLong : TAdapterTextFit::Fits;
}

} // namespace

TAdapterTextFit LocalNameFit(std::string_view utf8) {
    return Utf8Fit(utf8, 0, kLocalNameMaxTextBytes);
}

TAdapterTextFit PinFit(std::string_view utf8) {
    // A minimum of 1 turns an empty PIN into Empty. The name's minimum of 0 means LocalNameFit
    // never returns Empty.
    return Utf8Fit(utf8, 1, kPinMaxBytes);
}

std::size_t AdapterBytesOfLocalText(const std::string& localText) {
    return LocalToDisplayUtf8(localText).size();
}

std::string LocalTextFromAdapter(const std::string& utf8, std::size_t capacity) {
    // Returns early for a zero capacity, which would otherwise give a zero-length buffer with no
    // room for the terminator.
    if (capacity == 0)
        return std::string();
    std::vector<char> buffer(capacity, '\0');
    UTF8ToLocal(utf8.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data());
}

bool UsesParameterMessages(std::uint8_t adapterType) {
    return adapterType == 2;
}

bool FillsWindowsFromConfigBlock(std::uint8_t adapterType) {
    return adapterType != 2;
}

bool ShowsBlockFlowControl(std::uint32_t adapterVersion) {
    return adapterVersion >= kFlowControlFieldVersion;
}

bool IsCurrentFirmwareFor(std::uint8_t adapterType, std::uint32_t adapterVersion) {
    // Only a type 1 adapter below kCurrentFirmwareVersion gets false; every other type is current
    // at any version.
    return !(adapterType == 1 && adapterVersion < kCurrentFirmwareVersion);
}
