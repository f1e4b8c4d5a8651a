/*
 * Turns the adapter's service search replies into service records and a completion result.
 * DispatchResponse bounds each frame by its real size. It parses a compact record through
 * TCompactReader and adds it to the search when it names the searched device. A completion frame
 * goes to ServicesCompleted. TAdapterSearch runs one search at a time: Start resets and sends the
 * request, and AddService appends records. ServicesCompleted hands over the results on success and
 * tells the dialog whether to close, show a count or offer OK.
 */
#include "core/sdp/AdapterSearch.h"

#include "core/common/StringTable.h"
#include "core/common/TextConversion.h"
#include "core/common/Trace.h"
#include "core/wire/ErrorTexts.h"
#include "core/wire/TlFrames.h"

#include <chrono>
#include <cstring>

namespace {

// Reads the compact record's fields in order and never past its end; every reader returns
// false when its field is not there whole, which ends the record.
class TCompactReader {
public:
    TCompactReader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

    bool U8(std::uint8_t& value) {
        if (Left() < 1)
            return false;
        value = *p_++;
        return true;
    }

    bool U16(std::uint16_t& value) {
        if (Left() < 2)
            return false;
        // Big-endian: the bytes 0x01 0x02 give 0x0102.
        value = static_cast<std::uint16_t>(p_[0] << 8 | p_[1]);
        p_ += 2;
        return true;
    }

    bool U32(std::uint32_t& value) {
        if (Left() < 4)
            return false;
        value = static_cast<std::uint32_t>(p_[0]) << 24 | static_cast<std::uint32_t>(p_[1]) << 16 |
                static_cast<std::uint32_t>(p_[2]) << 8 | p_[3];
        p_ += 4;
        return true;
    }

    bool Bytes(std::uint8_t* out, std::size_t count) {
        if (Left() < count)
            return false;
        std::memcpy(out, p_, count);
        p_ += count;
        return true;
    }

    // A u16 length, then that many bytes of UTF-8; the text ends early at a zero, the next
    // field starts behind all of its bytes.
    bool Text(std::optional<std::string>& text) {
        if (Left() < 2)
            return false;
        const std::uint16_t length = static_cast<std::uint16_t>(p_[0] << 8 | p_[1]);
        // Left() is at least 2 here, so the subtraction cannot wrap. A length running past the end
        // fails before p_ moves, and text keeps its old value.
        if (Left() - 2 < length)
            return false;
        p_ += 2;
        const void* zero = std::memchr(p_, 0, length);
        const std::size_t n =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p_) : length;
        const std::string utf8(reinterpret_cast<const char*>(p_), n);
        // p_ moves by the full length even when a zero ended the text early, so the next field
        // stays in place. For example, length 5 with bytes a b 0 c d gives "ab" and skips all
        // five.
        p_ += length;
        char local[kCompactTextCapacity];
        UTF8ToLocal(utf8.c_str(), local, sizeof local);
        text = std::string(local);
        return true;
    }

private:
    std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// The tail behind the three texts, by kind. False when it was cut.
bool ReadTail(TCompactReader& in, ServiceRecord& record) {
    switch (record.kind) {
    case SERVICE_KIND_SERIAL:
    case SERVICE_KIND_OBEX_FILES: {
        std::uint8_t scn = 0;
        if (!in.U8(scn))
            return false;
        record.channel = scn;
        return true;
    }
    // Each value is stored before the next read, so a tail cut in the middle keeps the fields
    // already read.
    case SERVICE_KIND_HCRP: {
        std::uint16_t data = 0, control = 0, notification = 0;
        if (!in.U16(data))
            return false;
        record.channel = data;
        if (!in.U16(control))
            return false;
        record.controlPsm = control;
        if (!in.U16(notification))
            return false;
        record.formats = notification;
        return in.Text(record.deviceName) && in.Text(record.friendlyName) && in.Text(record.id1284);
    }
    case SERVICE_KIND_OBEX_PUSH: {
        std::uint8_t scn = 0;
        if (!in.U8(scn))
            return false;
        record.channel = scn;
        std::uint32_t formats = 0;
        if (!in.U32(formats))
            return false;
        record.formats = formats;
        return true;
    }
    default:
        return true; // no tail
    }
}

std::string CountText(int count) {
    // The count sits between two string-table texts: count 3 gives the first text, then "3", then
    // the second.
    return std::string(LoadStr(8020)) + std::to_string(count) + LoadStr(8021);
}

} // namespace

std::unique_ptr<ServiceRecord> ParseCompactRecord(const std::uint8_t* payload, std::size_t length) {
    if (!payload || length < kCompactRecordHead)
        return nullptr;
    auto record = NewServiceRecord();
    TCompactReader in(payload, payload + length);
    std::uint16_t kind = 0;
    // The head is there whole: these reads cannot fail.
    in.U32(record->handle);
    in.Bytes(record->address.data(), record->address.size());
    in.Bytes(record->classUuid.data(), record->classUuid.size());
    in.U16(record->psm);
    in.U16(kind);
    // Only the low byte of the 16-bit kind field is kept, so 0x0102 gives kind 0x02.
    record->kind = static_cast<std::uint8_t>(kind & 0xFF);
    // HCRP runs over its own L2CAP channels, named in the tail: the record's PSM names none.
    if (record->kind == SERVICE_KIND_HCRP)
        record->psm = 0;

    // The || chain stops at the first field that fails, so later fields are not read. The record
    // is still returned partly filled, and only the trace notes the cut.
    if (!in.Text(record->name) || !in.Text(record->description) || !in.Text(record->provider) ||
        !ReadTail(in, *record))
        Trace("ParseCompactRecord: record cut short, %zu bytes\n", length);
    return record;
}

bool TAdapterSearch::Start(const BD_ADDR& remote, bool interactive, bool nameKnown) {
    if (running_)
        return false;
    remote_ = remote;
    // Results of an earlier failed search stay behind, because ServicesCompleted moves them out
    // only on status 0. Clearing here drops them.
    results_.clear();
    interactive_ = interactive;
    count_ = 0;
    running_ = true;
    frames_.ServiceSearch(remote_, nullptr, nameKnown ? 0 : 1);
    return true;
}

void TAdapterSearch::AddService(std::unique_ptr<ServiceRecord> record) {
    if (!record)
        return;
    auto service = std::make_unique<TService>();
    service->valid = record->kind != SERVICE_KIND_UNKNOWN;
    service->queried = std::chrono::system_clock::now();
    service->record = std::move(record);
    results_.push_back(std::move(service));
    // count_ also counts records of a search that later fails, so an interactive dialog can still
    // show a count then.
    ++count_;
}

TSearchCompletion TAdapterSearch::ServicesCompleted(const BD_ADDR* address, std::uint16_t status) {
    TSearchCompletion done;
    done.remote = remote_;
    done.status = status;
    done.count = count_;
    // A mismatch is only traced and flagged, and the completion still ends this search.
    if (CompareBdAddr(address, &remote_) != 0) {
        Trace("ServicesCompleted, WRONG BD ADDR !!!!!\n");
        done.wrongAddress = true;
    }
    if (status == 0) {
        done.handOver = true;
        done.services = std::move(results_);
        // The clear puts the moved-from list into a known empty state.
        results_.clear();
    }
    // Non-interactive searches simply close. Interactive with, say, 3 services, the count text is
    // shown and the dialog closes whatever the status. Interactive with none, a nonzero status
    // gives its error text and 0 gives string 8001, and the dialog stays open with OK.
    if (!interactive_) {
        done.close = true;
    } else if (count_ > 0) {
        done.statusText = CountText(count_);
        done.close = true;
    } else {
        done.statusText = status != 0 ? HciErrorText(status) : std::string(LoadStr(8001));
        done.offerOk = true;
    }
    // Clearing running_ lets the next Start go ahead.
    running_ = false;
    count_ = 0;
    return done;
}

namespace SDP2 {

std::optional<TSearchCompletion> DispatchResponse(TAdapterSearch& search, const std::uint8_t* frame,
                                                  std::size_t size) {
    // Checking the size first keeps size - kFrameHeaderSize below from wrapping.
    if (!frame || size < kFrameHeaderSize)
        return std::nullopt;
    const std::uint16_t type = TlFrameType(frame);
    // The frame's size is the bound, whatever its length field says.
    const std::size_t said = TlFrameLength(frame);
    // Example: with size - kFrameHeaderSize = 12, a length field of 40 gives n = 12, and one of 5
    // gives n = 5.
    const std::size_t n = said < size - kFrameHeaderSize ? said : size - kFrameHeaderSize;
    const std::uint8_t* payload = frame + kFrameHeaderSize;

    switch (type) {
    case TL_EV_SERVICE_RESPONSE: {
        if (n == 0)
            return std::nullopt;
        std::unique_ptr<ServiceRecord> record = ParseCompactRecord(payload, n);
        // A payload shorter than the fixed record head gives no record.
        if (!record) {
            Trace("SDP2::DispatchResponse, record too short: Len: %zu\n", n);
            return std::nullopt;
        }
        if (CompareBdAddr(&record->address, &search.Remote()) != 0) {
            // Another device's service: not ours to keep.
            Trace("  %s", BdAddrToText(record->address).c_str());
            Trace("  %s", BdAddrToText(search.Remote()).c_str());
            return std::nullopt;
        }
        search.AddService(std::move(record));
        return std::nullopt;
    }
    case TL_EV_SERVICE_COMPLETE: {
        // Only 1025 ends a search, so a cut one still does, as a failed search.
        if (n < kCompletionSize) {
            Trace("SDP2::DispatchResponse, completion too short: Len: %zu\n", n);
            // kCompletionCutStatus is nonzero, so the records collected so far are not handed
            // over.
            return search.ServicesCompleted(nullptr, kCompletionCutStatus);
        }
        const BD_ADDR address = BdAddrFromBytes(payload + kCompletionAddressOffset);
        // The status is read big-endian, like every other field of these frames.
        const std::uint16_t status = static_cast<std::uint16_t>(payload[kCompletionStatusOffset] << 8 |
                                                                payload[kCompletionStatusOffset + 1]);
        return search.ServicesCompleted(&address, status);
    }
    default:
        // Frames of any other type are only traced and change nothing.
        Trace("SDP2::DispatchResponse, unknown: OpCode: %d, Len: %d\n", type, static_cast<int>(n));
        return std::nullopt;
    }
}

} // namespace SDP2
