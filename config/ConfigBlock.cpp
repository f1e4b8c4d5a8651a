/*
 * Converts the adapter's two configuration blocks to and from a TConfigRecord, and the record to
 * and from the settings the dialogs show. StoreConfigBlock and StoreConfigBlockExt read received
 * bytes at fixed offsets, ConfigBlockBytes and ConfigBlockExtBytes lay the record out again, and
 * the collect functions fill the record from dialog items before PrepareConfigWrite builds both
 * blocks for a write. Both blocks carry the pin, baud rate, serial format and flow control, so
 * whichever block is stored last decides those shared fields. The extended block's format number
 * chooses between the old and the new serial format layout.
 */
#include "config/ConfigBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Byte offsets of the configuration block.
constexpr std::size_t kAddressAt = 0;
constexpr std::size_t kMasterModeAt = 6;
constexpr std::size_t kPsmAt = 7;
constexpr std::size_t kServerChannelAt = 9;
constexpr std::size_t kKept10At = 10;
constexpr std::size_t kPinAt = 13;
constexpr std::size_t kAuthenticationAt = 30;
constexpr std::size_t kEncryptionAt = 31;
constexpr std::size_t kBaudRateAt = 32;
constexpr std::size_t kSerialFormatAt = 33;
constexpr std::size_t kFlowControlAt = 34;
constexpr std::size_t kLocalNameAt = 35;
// The local name runs to the very end of the block, so the name field size and the block size must
// agree.
static_assert(kLocalNameAt + kBlockLocalNameSize == kConfigBlockSize);

// Byte offsets of the extended block.
constexpr std::size_t kExtFormatAt = 0;
constexpr std::size_t kExtKept4At = 4;
constexpr std::size_t kExtPinLengthAt = 54;
constexpr std::size_t kExtPinAt = 55;
constexpr std::size_t kExtKept72At = 72;
constexpr std::size_t kExtBaudRateAt = 76;
constexpr std::size_t kExtSerialFormatAt = 77;
constexpr std::size_t kExtFlowControlAt = 78;
constexpr std::size_t kExtKept79At = 79;
constexpr std::size_t kExtConnectedToAt = 83;
constexpr std::size_t kExtKept84At = 84;
constexpr std::size_t kExtIgnoreRpnAt = 85;
constexpr std::size_t kExtSendRpnAt = 86;
constexpr std::size_t kExtSerialCopyAt = 87;
constexpr std::size_t kExtKept94At = 94;
// The last kept field is three bytes long and closes the extended block.
static_assert(kExtKept94At + 3 == kConfigBlockExtSize);

// Display limits in bytes: at most 250 bytes of the name and 16 bytes of the pin are turned into
// local text.
constexpr std::size_t kLocalNameShowBytes = 250;
constexpr std::size_t kPinShowBytes = 16;

// A received block laid into its full size: what the payload lacks reads as zero.
template <std::size_t N> std::array<std::uint8_t, N> Padded(const std::uint8_t* payload, std::size_t length) {
    // A null payload gives an all-zero block, and a payload longer than N is cut to N; the readers
    // below index only this local copy.
    std::array<std::uint8_t, N> bytes{};
    if (payload)
        std::memcpy(bytes.data(), payload, std::min(length, N));
    return bytes;
}

template <std::size_t N, std::size_t M>
void Take(std::array<std::uint8_t, N>& field, const std::array<std::uint8_t, M>& bytes, std::size_t at) {
    // Copies the whole field, all N bytes, out of the block from offset at.
    static_assert(N <= M);
    std::memcpy(field.data(), bytes.data() + at, N);
}

template <std::size_t N, std::size_t M>
void Put(std::array<std::uint8_t, M>& bytes, std::size_t at, const std::array<std::uint8_t, N>& field) {
    // The reverse of Take: writes all N bytes of the field into the block at offset at.
    static_assert(N <= M);
    std::memcpy(bytes.data() + at, field.data(), N);
}

// The length of a name of count bytes without the bytes of a last character that the count
// cut short.
std::size_t WithoutCutCharacter(const std::uint8_t* name, std::size_t count) {
    if (count == 0)
        return 0;
    // Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte of the last character,
    // then checks whether that character's length fits in count. Example: 'a','b','c',0xE2,0x82
    // with count 5 steps back to 0xE2 at 3, whose length 3 would end at 6, past 5, so 3 is
    // returned; 'a','b',0xC3,0xA9 finds 0xC3 at 2 with length 2 ending at 4, so all 4 bytes stay.
    std::size_t start = count - 1;
    while (start > 0 && (name[start] & 0xC0) == 0x80)
        --start;
    const std::uint8_t lead = name[start];
    std::size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    return start + length > count ? start : count;
}

template <std::size_t N>
void Fill(std::array<std::uint8_t, N>& field, const std::vector<std::uint8_t>& bytes) {
    // Zeroes the whole field first so a shorter value leaves no old bytes behind; a longer one is
    // cut to N.
    field.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), field.begin());
}

} // namespace

bool TConfigRecord::StoreConfigBlock(const std::uint8_t* payload, std::size_t length) {
    // The record is filled even from a short payload, with zeros for the missing bytes; only the
    // return value, true when at least the full block arrived, tells the caller it was complete.
    const auto b = Padded<kConfigBlockSize>(payload, length);
    masterAddress = BdAddrFromBytes(b.data() + kAddressAt);
    masterMode = b[kMasterModeAt];
    // The PSM is big-endian: bytes 0x10, 0x01 give 0x1001.
    masterPsm = static_cast<std::uint16_t>(b[kPsmAt] << 8 | b[kPsmAt + 1]);
    masterServerChannel = b[kServerChannelAt];
    Take(kept10, b, kKept10At);
    Take(pin, b, kPinAt);
    enforceAuthentication = b[kAuthenticationAt];
    enforceEncryption = b[kEncryptionAt];
    baudRate = b[kBaudRateAt];
    serialFormat = b[kSerialFormatAt];
    flowControl = b[kFlowControlAt];

    const std::uint8_t* name = b.data() + kLocalNameAt;
    // The name ends at its first zero within the receive limit; with no zero there, the count is
    // cut back so no partial UTF-8 character is kept.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(name, 0, kLocalNameReceiveMax));
    const std::size_t count =
        zero ? static_cast<std::size_t>(zero - name) : WithoutCutCharacter(name, kLocalNameReceiveMax);
    // Cleared first so the copied name is followed by zeros and no bytes of a longer earlier name
    // survive.
    localName.fill('\0');
    std::memcpy(localName.data(), name, count);
    return payload && length >= kConfigBlockSize;
}

bool TConfigRecord::StoreConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    const auto b = Padded<kConfigBlockExtSize>(payload, length);
    // Four bytes big-endian; through UsesNewSerialFormat this number decides which serial layout
    // the record uses.
    extFormatNumber = static_cast<std::uint32_t>(b[kExtFormatAt]) << 24 |
                      static_cast<std::uint32_t>(b[kExtFormatAt + 1]) << 16 |
                      static_cast<std::uint32_t>(b[kExtFormatAt + 2]) << 8 | b[kExtFormatAt + 3];
    Take(extKept4, b, kExtKept4At);
    pinLength = b[kExtPinLengthAt];
    // Overwrites the pin, and below the baud rate, serial format and flow control, that
    // StoreConfigBlock may have set, so after both calls these come from the extended block.
    Take(pin, b, kExtPinAt);
    Take(extKept72, b, kExtKept72At);
    baudRate = b[kExtBaudRateAt];
    serialFormat = b[kExtSerialFormatAt];
    flowControl = b[kExtFlowControlAt];
    Take(extKept79, b, kExtKept79At);
    connectedTo = b[kExtConnectedToAt];
    extKept84 = b[kExtKept84At];
    ignoreRpn = b[kExtIgnoreRpnAt];
    sendRpn = b[kExtSendRpnAt];
    Take(serialCopy, b, kExtSerialCopyAt);
    Take(extKept94, b, kExtKept94At);
    return payload && length >= kConfigBlockExtSize;
}

std::array<std::uint8_t, kConfigBlockSize> TConfigRecord::ConfigBlockBytes() const {
    // Starts all zero, so every byte not written below, including name bytes past the copied name,
    // goes out as zero.
    std::array<std::uint8_t, kConfigBlockSize> b{};
    Put(b, kAddressAt, masterAddress);
    b[kMasterModeAt] = masterMode;
    b[kPsmAt] = static_cast<std::uint8_t>(masterPsm >> 8);
    b[kPsmAt + 1] = static_cast<std::uint8_t>(masterPsm);
    b[kServerChannelAt] = masterServerChannel;
    Put(b, kKept10At, kept10);
    Put(b, kPinAt, pin);
    b[kAuthenticationAt] = enforceAuthentication;
    b[kEncryptionAt] = enforceEncryption;
    b[kBaudRateAt] = baudRate;
    b[kSerialFormatAt] = serialFormat;
    // The main block carries only 1 or 0 for flow control; the extended block below carries the
    // stored byte as it is.
    b[kFlowControlAt] = flowControl != 0 ? 1 : 0;
    // The last byte of the field stays zero, so the name is always terminated.
    const std::string name = LocalNameUtf8();
    std::memcpy(b.data() + kLocalNameAt, name.data(), std::min(name.size(), kLocalNameFieldSize - 1));
    return b;
}

std::array<std::uint8_t, kConfigBlockExtSize> TConfigRecord::ConfigBlockExtBytes() const {
    std::array<std::uint8_t, kConfigBlockExtSize> b{};
    // The format number goes back out big-endian, mirroring StoreConfigBlockExt.
    b[kExtFormatAt] = static_cast<std::uint8_t>(extFormatNumber >> 24);
    b[kExtFormatAt + 1] = static_cast<std::uint8_t>(extFormatNumber >> 16);
    b[kExtFormatAt + 2] = static_cast<std::uint8_t>(extFormatNumber >> 8);
    b[kExtFormatAt + 3] = static_cast<std::uint8_t>(extFormatNumber);
    Put(b, kExtKept4At, extKept4);
    b[kExtPinLengthAt] = pinLength;
    Put(b, kExtPinAt, pin);
    Put(b, kExtKept72At, extKept72);
    b[kExtBaudRateAt] = baudRate;
    b[kExtSerialFormatAt] = serialFormat;
    b[kExtFlowControlAt] = flowControl;
    Put(b, kExtKept79At, extKept79);
    b[kExtConnectedToAt] = connectedTo;
    b[kExtKept84At] = extKept84;
    b[kExtIgnoreRpnAt] = ignoreRpn;
    b[kExtSendRpnAt] = sendRpn;
    Put(b, kExtSerialCopyAt, serialCopy);
    Put(b, kExtKept94At, extKept94);
    return b;
}

std::string TConfigRecord::LocalNameUtf8() const {
    // Stops at the first zero, or takes the whole field when there is none.
    const void* zero = std::memchr(localName.data(), 0, localName.size());
    const std::size_t count =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - localName.data()) : localName.size();
    return std::string(localName.data(), count);
}

std::string TConfigRecord::PinUtf8() const {
    const char* first = reinterpret_cast<const char*>(pin.data());
    // Only the first 16 bytes are searched; a pin with no zero in them comes out as exactly 16
    // bytes.
    const void* zero = std::memchr(first, 0, kPinShowBytes);
    const std::size_t count =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - first) : kPinShowBytes;
    return std::string(first, count);
}

void TConfigRecord::CopySerialSettings() {
    // The copy repeats, in the same order, the seven bytes the extended block holds at offsets 76
    // to 82: baud rate, serial format, flow control and the four kept bytes.
    serialCopy = {baudRate,     serialFormat, flowControl, extKept79[0],
                  extKept79[1], extKept79[2], extKept79[3]};
}

bool UsesNewSerialFormat(std::uint32_t extFormatNumber) {
    return extFormatNumber >= kNewSerialFormatNumber;
}

std::uint8_t SerialFormatOldLayout(int parityItem, int dataBitsItem) {
    // Old layout: the parity value in the low nibble and bit 4 set for any data bits item other
    // than 0; for example item 1 with a parity value of 0 gives 0x10.
    const int dataBits = dataBitsItem == 0 ? 0 : 1;
    return static_cast<std::uint8_t>((ParityValueFromItem(parityItem) & 0x0F) | dataBits << 4);
}

std::uint8_t SerialFormatNewLayout(int parityItem, int dataBitsItem) {
    // New layout: the low two bits are 2 for data bits item 0 and 3 otherwise, which
    // RS232SelectionFromRecord reads back from the same two bits.
    return static_cast<std::uint8_t>(ParityValueFromItem(parityItem) | (dataBitsItem == 0 ? 2 : 3));
}

TRS232Selection RS232SelectionFromRecord(const TConfigRecord& record, std::uint32_t adapterVersion) {
    TRS232Selection s;
    const bool newFormat = UsesNewSerialFormat(record.extFormatNumber);
    // Code 1200 sits at different list positions in the two formats: item 0 in the new, item 1 in
    // the old; every other code goes through the common mapping.
    if (record.baudRate == kBaudRateCode1200)
        s.baudRateItem = newFormat ? 0 : 1;
    else
        s.baudRateItem = BaudRateItemFromCode(record.baudRate);

    if (newFormat) {
        s.parityItem = ParityItemFromValue(record.serialFormat);
        // Low bits other than 2 or 3 match no data bits item, so the list shows no selection.
        switch (record.serialFormat & 0x03) {
        case 2:
            s.dataBitsItem = 0;
            break;
        case 3:
            s.dataBitsItem = 1;
            break;
        default:
            s.dataBitsItem = kNoItem;
            break;
        }
    } else {
        // Only 0x08 survives the low nibble, so the old layout never reads back as "Even".
        s.parityItem = (record.serialFormat & 0x0F) == kParityOdd ? 1 : 0;
        // The high nibble is the data bits item: 0x10 gives item 1, while 0x20 and above give no
        // item.
        const int item = record.serialFormat >> 4;
        s.dataBitsItem = item <= 1 ? item : kNoItem;
    }

    // Left at its default when the adapter version does not show the block's flow control; nonzero
    // means item 0, zero item 1.
    if (ShowsBlockFlowControl(adapterVersion))
        s.flowControlItem = record.flowControl != 0 ? 0 : 1;

    // For the old format the connected-to and RPN selections stay at their defaults.
    if (newFormat) {
        s.connectedToItem = ConnectedToItemFromValue(record.connectedTo);
        s.ignoreRpn = record.ignoreRpn != 0;
        s.sendRpn = record.sendRpn != 0;
    }
    return s;
}

void CollectRS232Settings(TConfigRecord& record, const TRS232Items& items) {
    // Without a code for the selected item the record keeps its previous baud rate.
    if (const std::optional<std::uint8_t> code = BaudRateCodeFromItem(items.baudRateItem))
        record.baudRate = *code;
    // Always the old layout here; TakeRS232Dialog and PrepareConfigWrite switch to the new one
    // where the format number asks for it.
    record.serialFormat = SerialFormatOldLayout(items.parityItem, items.dataBitsItem);
    record.flowControl = items.flowControlItem == 0 ? kFlowControlHardware : 0;
    record.connectedTo = ConnectedToValueFromItem(items.connectedToItem);
    record.ignoreRpn = items.ignoreRpn ? 1 : 0;
    record.sendRpn = items.sendRpn ? 1 : 0;
    // Run last so serialCopy repeats the values just collected.
    record.CopySerialSettings();
}

void TakeRS232Dialog(TConfigRecord& record, const TRS232Items& items) {
    CollectRS232Settings(record, items);
    // serialCopy[1] is the serial format byte of the copy, so it follows the new layout too.
    if (UsesNewSerialFormat(record.extFormatNumber)) {
        record.serialFormat = SerialFormatNewLayout(items.parityItem, items.dataBitsItem);
        record.serialCopy[1] = record.serialFormat;
    }
}

TMainSettings MainSettingsFromRecord(const TConfigRecord& record) {
    TMainSettings s;
    s.localName = LocalTextFromAdapter(record.LocalNameUtf8(), kLocalNameShowBytes);
    s.masterMode = record.masterMode != 0;
    s.target.address = record.masterAddress;
    s.target.psm = record.masterPsm;
    s.target.serverChannel = record.masterServerChannel;
    s.enforceAuthentication = record.enforceAuthentication != 0;
    s.enforceEncryption = record.enforceEncryption != 0;
    // At most 16 bytes of UTF-8 never make more than 16 local characters.
    s.pin = LocalTextFromAdapter(record.PinUtf8(), kPinShowCapacity);
    return s;
}

void CollectMainSettings(TConfigRecord& record, const TMainSettings& settings) {
    // The name is cut one short of the field, so the record's name always keeps a zero at its end.
    const std::vector<std::uint8_t> name = LocalNameForAdapter(settings.localName);
    record.localName.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), kLocalNameFieldSize - 1), record.localName.begin());
    record.masterMode = settings.masterMode ? 1 : 0;
    record.masterAddress = settings.target.address;
    record.masterPsm = settings.target.psm;
    record.masterServerChannel = settings.target.serverChannel;
    record.enforceAuthentication = settings.enforceAuthentication ? 1 : 0;
    record.enforceEncryption = settings.enforceEncryption ? 1 : 0;
    const std::vector<std::uint8_t> pin = PinForAdapter(settings.pin);
    Fill(record.pin, pin);
    // pinLength is the number of converted pin bytes, which the extended block carries just before
    // the pin.
    record.pinLength = static_cast<std::uint8_t>(pin.size());
}

TConfigWrite PrepareConfigWrite(TConfigRecord& record, const TRS232Items& rs232, const TMainSettings& main) {
    // After both collects the record holds the dialog values, with the serial format in the old
    // layout.
    CollectRS232Settings(record, rs232);
    CollectMainSettings(record, main);

    TConfigWrite write;
    write.localNameUtf8 = record.LocalNameUtf8();
    const std::uint8_t oldLayout = SerialFormatOldLayout(rs232.parityItem, rs232.dataBitsItem);
    const bool newFormat = UsesNewSerialFormat(record.extFormatNumber);
    // The extended block is built only for the new format, from the new layout; with an older
    // format number write.extBlock is not filled here.
    if (newFormat) {
        record.serialFormat = SerialFormatNewLayout(rs232.parityItem, rs232.dataBitsItem);
        record.serialCopy[1] = record.serialFormat;
        write.extBlock = record.ConfigBlockExtBytes();
    }
    // The main block is always built in the old layout, so the shown layout is set aside around
    // it; for an old format number the two are equal and nothing changes.
    const std::uint8_t shownLayout = record.serialFormat;
    record.serialFormat = oldLayout;
    write.block = record.ConfigBlockBytes();
    // Left in the layout that showing the dialog again reads for this format number.
    record.serialFormat = shownLayout;
    return write;
}
