/*
 * Moves data between the two raw configuration blocks an adapter exchanges, TConfigRecord's fields
 * and the dialog selections, and sends a write. StoreConfigBlock and StoreConfigBlockExt fill the
 * record from payloads. RS232SelectionFromRecord and MainSettingsFromRecord turn it into dialog
 * selections, and the Collect functions and TakeRS232Dialog fold edited items back in.
 * PrepareConfigWrite builds the bytes to write. SendConfigWrite sends them at once, and
 * QueueConfigWrite sends them through a job: first the local name, then the extended block if
 * present, then the main block. The record keeps serialFormat in the layout its format number
 * calls for, while the main block is always written with the old layout.
 */
#include "core/config/ConfigBlock.h"

#include "core/config/ConfigBlockLayout.h"
#include "core/wire/TlFrames.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace B = ConfigBlockField;
namespace X = ConfigBlockExtField;

// The codec below reads and writes every byte of both blocks exactly once: the fields must
// follow each other without gap or overlap.
template <std::size_t N> constexpr bool Tiles(const TBlockField (&fields)[N], std::size_t size) {
    // Requires each field to start where the previous one ended and the last to end at the block
    // size. The static_asserts below evaluate it at compile time.
    std::size_t at = 0;
    for (const TBlockField& field : fields) {
        if (field.offset != at)
            return false;
        at = field.end();
    }
    return at == size;
}
constexpr TBlockField kBlockFields[] = {B::kMasterAddress,
                                        B::kMasterMode,
                                        B::kMasterPsm,
                                        B::kMasterServerChannel,
                                        B::kKept10,
                                        B::kPin,
                                        B::kEnforceAuthentication,
                                        B::kEnforceEncryption,
                                        B::kBaudRate,
                                        B::kSerialFormat,
                                        B::kFlowControl,
                                        B::kLocalName};
constexpr TBlockField kExtBlockFields[] = {
    X::kFormatNumber, X::kKept4,        X::kPinLength,   X::kPin,        X::kKept72,
    X::kBaudRate,     X::kSerialFormat, X::kFlowControl, X::kKept79,     X::kConnectedTo,
    X::kKept84,       X::kIgnoreRpn,    X::kSendRpn,     X::kSerialCopy, X::kKept94};
// A field added, resized or moved in the layout without updating these lists fails to compile.
static_assert(Tiles(kBlockFields, kConfigBlockSize));
static_assert(Tiles(kExtBlockFields, kConfigBlockExtSize));
static_assert(B::kLocalName.size == kBlockLocalNameSize);
// The copy mirrors baud rate, serial format, flow control and the four kept bytes behind them.
static_assert(X::kSerialCopy.size == X::kKept79.end() - X::kBaudRate.offset);

// Byte caps for showing the name and PIN as local text; the PIN cap also bounds how far PinUtf8
// looks.
constexpr std::size_t kLocalNameShowBytes = 250;
constexpr std::size_t kPinShowBytes = 16;

// A received block laid into its full size: what the payload lacks reads as zero.
template <std::size_t N> std::array<std::uint8_t, N> Padded(const std::uint8_t* payload, std::size_t length) {
    std::array<std::uint8_t, N> bytes{};
    // A null payload gives all zeros, and bytes past N are ignored.
    if (payload)
        std::memcpy(bytes.data(), payload, std::min(length, N));
    return bytes;
}

// A record's array to or from its field of the block; the sizes must agree.
template <TBlockField F, std::size_t N, std::size_t M>
void Take(std::array<std::uint8_t, N>& field, const std::array<std::uint8_t, M>& bytes) {
    // Checked at compile time: the array must be exactly the field's size, and the field must lie
    // inside the block.
    static_assert(N == F.size && F.end() <= M);
    std::memcpy(field.data(), bytes.data() + F.offset, N);
}

template <TBlockField F, std::size_t N, std::size_t M>
void Put(std::array<std::uint8_t, M>& bytes, const std::array<std::uint8_t, N>& field) {
    static_assert(N == F.size && F.end() <= M);
    std::memcpy(bytes.data() + F.offset, field.data(), N);
}

// The length of a name of count bytes without the bytes of a last character that the count
// cut short.
std::size_t WithoutCutCharacter(const std::uint8_t* name, std::size_t count) {
    if (count == 0)
        return 0;
    std::size_t start = count - 1;
    // Steps back over continuation bytes (10xxxxxx) to the start of the last character.
    while (start > 0 && (name[start] & 0xC0) == 0x80)
        --start;
    const std::uint8_t lead = name[start];
    std::size_t length = 1;
    // The lead byte gives the character's length. A continuation byte reached at index 0 counts as
    // a one-byte character.
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    // For example, count 5 with E3 at index 3 and a continuation byte at 4: start 3 plus length 3
    // exceeds 5, so 3 is returned and the partial character is dropped.
    return start + length > count ? start : count;
}

template <std::size_t N>
void Fill(std::array<std::uint8_t, N>& field, const std::vector<std::uint8_t>& bytes) {
    // Zeroes the field first, so a shorter input leaves zeros behind it; a longer one is cut at N.
    field.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), field.begin());
}

} // namespace

bool TConfigRecord::StoreConfigBlock(const std::uint8_t* payload, std::size_t length) {
    // Fills the record even from a short or null payload, whose missing bytes read as zero. The
    // result says only whether the full block arrived.
    const auto b = Padded<kConfigBlockSize>(payload, length);
    Take<B::kMasterAddress>(masterAddress, b);
    masterMode = b[B::kMasterMode.offset];
    // The PSM is stored high byte first: bytes 0x10 0x01 give 0x1001.
    masterPsm = static_cast<std::uint16_t>(b[B::kMasterPsm.offset] << 8 | b[B::kMasterPsm.offset + 1]);
    masterServerChannel = b[B::kMasterServerChannel.offset];
    Take<B::kKept10>(kept10, b);
    Take<B::kPin>(pin, b);
    enforceAuthentication = b[B::kEnforceAuthentication.offset];
    enforceEncryption = b[B::kEnforceEncryption.offset];
    baudRate = b[B::kBaudRate.offset];
    serialFormat = b[B::kSerialFormat.offset];
    flowControl = b[B::kFlowControl.offset];

    const std::uint8_t* name = b.data() + B::kLocalName.offset;
    // The name ends at its first zero within kLocalNameReceiveMax bytes. With no zero there, all
    // those bytes are kept except any last character they cut short.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(name, 0, kLocalNameReceiveMax));
    const std::size_t count =
        zero ? static_cast<std::size_t>(zero - name) : WithoutCutCharacter(name, kLocalNameReceiveMax);
    // Clearing first leaves the rest of the array zero, which is how LocalNameUtf8 finds the end.
    localName.fill('\0');
    std::memcpy(localName.data(), name, count);
    return payload && length >= kConfigBlockSize;
}

bool TConfigRecord::StoreConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    const auto b = Padded<kConfigBlockExtSize>(payload, length);
    const std::size_t format = X::kFormatNumber.offset;
    // The format number is four bytes, high byte first; UsesNewSerialFormat compares it against a
    // threshold.
    extFormatNumber = static_cast<std::uint32_t>(b[format]) << 24 |
                      static_cast<std::uint32_t>(b[format + 1]) << 16 |
                      static_cast<std::uint32_t>(b[format + 2]) << 8 | b[format + 3];
    Take<X::kKept4>(extKept4, b);
    pinLength = b[X::kPinLength.offset];
    // The PIN, baud rate, serial format and flow control share their fields with the main block.
    // Whichever Store call runs later decides their values.
    Take<X::kPin>(pin, b);
    Take<X::kKept72>(extKept72, b);
    baudRate = b[X::kBaudRate.offset];
    serialFormat = b[X::kSerialFormat.offset];
    flowControl = b[X::kFlowControl.offset];
    Take<X::kKept79>(extKept79, b);
    connectedTo = b[X::kConnectedTo.offset];
    extKept84 = b[X::kKept84.offset];
    ignoreRpn = b[X::kIgnoreRpn.offset];
    sendRpn = b[X::kSendRpn.offset];
    Take<X::kSerialCopy>(serialCopy, b);
    Take<X::kKept94>(extKept94, b);
    return payload && length >= kConfigBlockExtSize;
}

std::array<std::uint8_t, kConfigBlockSize> TConfigRecord::ConfigBlockBytes() const {
    // Starts from zeros and writes each field back at its offset, mirroring StoreConfigBlock, with
    // the PSM high byte first.
    std::array<std::uint8_t, kConfigBlockSize> b{};
    Put<B::kMasterAddress>(b, masterAddress);
    b[B::kMasterMode.offset] = masterMode;
    b[B::kMasterPsm.offset] = static_cast<std::uint8_t>(masterPsm >> 8);
    b[B::kMasterPsm.offset + 1] = static_cast<std::uint8_t>(masterPsm);
    b[B::kMasterServerChannel.offset] = masterServerChannel;
    Put<B::kKept10>(b, kept10);
    Put<B::kPin>(b, pin);
    b[B::kEnforceAuthentication.offset] = enforceAuthentication;
    b[B::kEnforceEncryption.offset] = enforceEncryption;
    b[B::kBaudRate.offset] = baudRate;
    b[B::kSerialFormat.offset] = serialFormat;
    // Flow control is written as 0 or 1 here, whatever nonzero value the record holds; the
    // extended block writes it unchanged.
    b[B::kFlowControl.offset] = flowControl != 0 ? 1 : 0;
    // The last byte of the field stays zero, so the name is always terminated.
    const std::string name = LocalNameUtf8();
    std::memcpy(b.data() + B::kLocalName.offset, name.data(), std::min(name.size(), kLocalNameFieldSize - 1));
    return b;
}

std::array<std::uint8_t, kConfigBlockExtSize> TConfigRecord::ConfigBlockExtBytes() const {
    // Mirrors StoreConfigBlockExt, writing the format number high byte first.
    std::array<std::uint8_t, kConfigBlockExtSize> b{};
    const std::size_t format = X::kFormatNumber.offset;
    b[format] = static_cast<std::uint8_t>(extFormatNumber >> 24);
    b[format + 1] = static_cast<std::uint8_t>(extFormatNumber >> 16);
    b[format + 2] = static_cast<std::uint8_t>(extFormatNumber >> 8);
    b[format + 3] = static_cast<std::uint8_t>(extFormatNumber);
    Put<X::kKept4>(b, extKept4);
    b[X::kPinLength.offset] = pinLength;
    Put<X::kPin>(b, pin);
    Put<X::kKept72>(b, extKept72);
    b[X::kBaudRate.offset] = baudRate;
    b[X::kSerialFormat.offset] = serialFormat;
    b[X::kFlowControl.offset] = flowControl;
    Put<X::kKept79>(b, extKept79);
    b[X::kConnectedTo.offset] = connectedTo;
    b[X::kKept84.offset] = extKept84;
    b[X::kIgnoreRpn.offset] = ignoreRpn;
    b[X::kSendRpn.offset] = sendRpn;
    Put<X::kSerialCopy>(b, serialCopy);
    Put<X::kKept94>(b, extKept94);
    return b;
}

std::string TConfigRecord::LocalNameUtf8() const {
    // Takes bytes up to the first zero, or the whole array when there is none.
    const void* zero = std::memchr(localName.data(), 0, localName.size());
    const std::size_t count =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - localName.data()) : localName.size();
    return std::string(localName.data(), count);
}

std::string TConfigRecord::PinUtf8() const {
    const char* first = reinterpret_cast<const char*>(pin.data());
    // Looks only at the first kPinShowBytes bytes of the PIN and ends at a zero within them.
    const void* zero = std::memchr(first, 0, kPinShowBytes);
    const std::size_t count =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - first) : kPinShowBytes;
    return std::string(first, count);
}

void TConfigRecord::CopySerialSettings() {
    // Rebuilds the seven-byte copy from the current values. A caller that changes serialFormat
    // afterwards must patch serialCopy[1] itself.
    serialCopy = {baudRate,     serialFormat, flowControl, extKept79[0],
                  extKept79[1], extKept79[2], extKept79[3]};
}

bool UsesNewSerialFormat(std::uint32_t extFormatNumber) {
    return extFormatNumber >= kNewSerialFormatNumber;
}

std::uint8_t SerialFormatOldLayout(int parityItem, int dataBitsItem) {
    // Old layout: the parity value goes in the low nibble, and any data bits item other than 0
    // sets bit 4 (0x10).
    const int dataBits = dataBitsItem == 0 ? 0 : 1;
    return static_cast<std::uint8_t>((ParityValueFromItem(parityItem) & 0x0F) | dataBits << 4);
}

std::uint8_t SerialFormatNewLayout(int parityItem, int dataBitsItem) {
    // New layout: the parity value is ORed with 2 for data bits item 0, or 3 otherwise; the low
    // two bits are read back when showing the dialog.
    return static_cast<std::uint8_t>(ParityValueFromItem(parityItem) | (dataBitsItem == 0 ? 2 : 3));
}

TRS232Selection RS232SelectionFromRecord(const TConfigRecord& record, std::uint32_t adapterVersion) {
    TRS232Selection s;
    const bool newFormat = UsesNewSerialFormat(record.extFormatNumber);
    // The 1200 baud code maps to a different list position depending on the format; every other
    // code goes through the common table.
    if (record.baudRate == kBaudRateCode1200)
        s.baudRateItem = newFormat ? 0 : 1;
    else
        s.baudRateItem = BaudRateItemFromCode(record.baudRate);

    if (newFormat) {
        s.parityItem = ParityItemFromValue(record.serialFormat);
        // Low bits 2 and 3 are the two data bits items; any other value shows no selection.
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
        // The high nibble is the data bits item; values above 1 show no selection.
        const int item = record.serialFormat >> 4;
        s.dataBitsItem = item <= 1 ? item : kNoItem;
    }

    // Flow control is shown only for versions where the block carries it; otherwise the item keeps
    // its default. A nonzero value selects item 0.
    if (ShowsBlockFlowControl(adapterVersion))
        s.flowControlItem = record.flowControl != 0 ? 0 : 1;

    // Connected-to and the RPN flags are read only with the new format.
    if (newFormat) {
        s.connectedToItem = ConnectedToItemFromValue(record.connectedTo);
        s.ignoreRpn = record.ignoreRpn != 0;
        s.sendRpn = record.sendRpn != 0;
    }
    return s;
}

void CollectRS232Settings(TConfigRecord& record, const TRS232Items& items) {
    // An item with no baud code leaves baudRate unchanged. serialFormat is always written in the
    // old layout, and the copy is refreshed last so it matches.
    if (const std::optional<std::uint8_t> code = BaudRateCodeFromItem(items.baudRateItem))
        record.baudRate = *code;
    record.serialFormat = SerialFormatOldLayout(items.parityItem, items.dataBitsItem);
    record.flowControl = items.flowControlItem == 0 ? kFlowControlHardware : 0;
    record.connectedTo = ConnectedToValueFromItem(items.connectedToItem);
    record.ignoreRpn = items.ignoreRpn ? 1 : 0;
    record.sendRpn = items.sendRpn ? 1 : 0;
    record.CopySerialSettings();
}

void TakeRS232Dialog(TConfigRecord& record, const TRS232Items& items) {
    CollectRS232Settings(record, items);
    // CopySerialSettings ran with the old layout, so the copy's format byte is patched after the
    // re-encoding.
    if (UsesNewSerialFormat(record.extFormatNumber)) {
        record.serialFormat = SerialFormatNewLayout(items.parityItem, items.dataBitsItem);
        record.serialCopy[1] = record.serialFormat;
    }
}

TMainSettings MainSettingsFromRecord(const TConfigRecord& record) {
    TMainSettings s;
    // Converts the adapter's UTF-8 name to local text, capped at kLocalNameShowBytes.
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
    const std::vector<std::uint8_t> name = LocalNameForAdapter(settings.localName);
    record.localName.fill('\0');
    // The name is cut one byte short of the field so a zero terminator always remains.
    std::copy_n(name.begin(), std::min(name.size(), kLocalNameFieldSize - 1), record.localName.begin());
    record.masterMode = settings.masterMode ? 1 : 0;
    record.masterAddress = settings.target.address;
    record.masterPsm = settings.target.psm;
    record.masterServerChannel = settings.target.serverChannel;
    record.enforceAuthentication = settings.enforceAuthentication ? 1 : 0;
    record.enforceEncryption = settings.enforceEncryption ? 1 : 0;
    const std::vector<std::uint8_t> pin = PinForAdapter(settings.pin);
    Fill(record.pin, pin);
    // pinLength takes the byte count of the converted PIN.
    record.pinLength = static_cast<std::uint8_t>(pin.size());
}

TConfigWrite PrepareConfigWrite(TConfigRecord& record, const TRS232Items& rs232, const TMainSettings& main) {
    // Collects both dialogs into the record before any bytes are built.
    CollectRS232Settings(record, rs232);
    CollectMainSettings(record, main);

    TConfigWrite write;
    write.localNameUtf8 = record.LocalNameUtf8();
    const std::uint8_t oldLayout = SerialFormatOldLayout(rs232.parityItem, rs232.dataBitsItem);
    const bool newFormat = UsesNewSerialFormat(record.extFormatNumber);
    // The extended block is built only for the new format, carrying the new layout in serialFormat
    // and its copy. It is built before serialFormat is switched to the old layout for the main
    // block.
    if (newFormat) {
        record.serialFormat = SerialFormatNewLayout(rs232.parityItem, rs232.dataBitsItem);
        record.serialCopy[1] = record.serialFormat;
        write.extBlock = record.ConfigBlockExtBytes();
    }
    const std::uint8_t shownLayout = record.serialFormat;
    record.serialFormat = oldLayout;
    write.block = record.ConfigBlockBytes();
    // Left in the layout that showing the dialog again reads for this format number.
    record.serialFormat = shownLayout;
    return write;
}

void SendConfigWrite(TFrameWriter& frames, const TConfigWrite& write,
                     const std::function<void(unsigned)>& pause) {
    // The name goes first, then the extended block if present, then the main block, with a pause
    // after each block write.
    frames.HciChangeLocalName(write.localNameUtf8.c_str());
    if (write.extBlock) {
        frames.WriteConfigExt(write.extBlock->data());
        pause(kConfigBlockWritePauseMs);
    }
    frames.WriteConfig(write.block.data());
    pause(kConfigBlockWritePauseMs);
}

namespace {

// A write on its way through a job: wiped when the last step that holds it is gone.
struct TQueuedWrite {
    TConfigWrite write;
    // Zeroes the name and both blocks, which hold the PIN, before their memory is released.
    ~TQueuedWrite() {
        std::fill(write.localNameUtf8.begin(), write.localNameUtf8.end(), '\0');
        if (write.extBlock)
            write.extBlock->fill(0);
        write.block.fill(0);
    }
};

} // namespace

void QueueConfigWrite(TConfigExchange& exchange, TFrameWriter& frames, TConfigWrite write) {
    // Every queued step captures the same object, so it lives until the last step is destroyed and
    // is then wiped. frames is captured by reference and must outlive the steps.
    const auto queued = std::make_shared<TQueuedWrite>(TQueuedWrite{std::move(write)});
    // Same order and pauses as SendConfigWrite, but each step runs only when the exchange reaches
    // it.
    exchange.Send([&frames, queued] { frames.HciChangeLocalName(queued->write.localNameUtf8.c_str()); });
    if (queued->write.extBlock) {
        exchange.Send([&frames, queued] { frames.WriteConfigExt(queued->write.extBlock->data()); });
        exchange.Pause(kConfigBlockWritePauseMs);
    }
    exchange.Send([&frames, queued] { frames.WriteConfig(queued->write.block.data()); });
    exchange.Pause(kConfigBlockWritePauseMs);
}
