#ifndef TESSARLINK_CORE_SDP_ADAPTERSEARCH_H
#define TESSARLINK_CORE_SDP_ADAPTERSEARCH_H

#include "core/bt/BdAddr.h"
#include "core/bt/ServiceRecord.h"
#include "core/devices/DeviceList.h"
#include "core/wire/TlFrames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The service search that the adapter runs on its own: one request (type 20) names the remote
// device, the services come back one by one, either compact (1024) or as attribute lists that
// the router has already made records of (2005, 2010-2012), and 1025 ends the search. This is
// the part without a window; TFSDP2 shows it. GUI thread only (or one thread).

// The fixed head of a compact record (1024): handle, address, class UUID, PSM, kind.
constexpr std::size_t kCompactRecordHead = 30;
// The completion (1025): 4 bytes not read, the address, the status.
constexpr std::size_t kCompletionAddressOffset = 4;
constexpr std::size_t kCompletionStatusOffset = 10;
constexpr std::size_t kCompletionSize = 12;
// Texts of a compact record are converted into buffers of this size, zero included.
constexpr std::size_t kCompactTextCapacity = 766;
// The status a completion too short to carry one stands for.
constexpr std::uint16_t kCompletionCutStatus = 0x1F; // unspecified error

// Reads a compact record from its payload. Each text is a big-endian u16 length and that many
// bytes of UTF-8 (a zero among them ends the text early), converted to the local character set;
// length 0 gives an empty text. nullptr when the payload is shorter than the fixed head. A
// field that runs past the payload ends the record there: that field and all behind it stay
// as a fresh record has them.
std::unique_ptr<ServiceRecord> ParseCompactRecord(const std::uint8_t* payload, std::size_t length);

// What the end of a search asks of the dialog and of the device list.
struct TSearchCompletion {
    BD_ADDR remote{};          // the device the search was for
    std::uint16_t status = 0;  // 0 success, else an HCI or adapter error code
    bool wrongAddress = false; // the completion named another device (it still counts)
    // Status 0: the results, for the device list under remote (possibly none). A list that
    // the device list does not take is simply dropped.
    bool handOver = false;
    TServiceList services;
    int count = 0; // services received during the search
    // Interactive searches only: the new text of the status label (UTF-8), empty when it
    // stays as it is.
    std::string statusText;
    // Interactive, nothing received: the close button becomes an OK button, with a beep, and
    // the dialog stays open.
    bool offerOk = false;
    bool close = false; // the dialog is to close
};

// The state of one adapter-run search at a time.
class TAdapterSearch {
public:
    explicit TAdapterSearch(TFrameWriter& frames) : frames_(frames) {}

    // Starts a search and sends the request (nameKnown false: the adapter asks for the remote
    // name too). False, and nothing else, while one runs.
    bool Start(const BD_ADDR& remote, bool interactive, bool nameKnown);

    bool Running() const { return running_; }
    bool Interactive() const { return interactive_; }
    const BD_ADDR& Remote() const { return remote_; }
    int Count() const { return count_; }
    // Services received and not handed over yet.
    const TServiceList& Results() const { return results_; }

    // Appends a finished record to the results. Neither the address nor whether a search
    // runs is looked at.
    void AddService(std::unique_ptr<ServiceRecord> record);

    // The end of the search; address nullptr when the completion carried none. Afterwards no
    // search runs.
    TSearchCompletion ServicesCompleted(const BD_ADDR* address, std::uint16_t status);

private:
    TFrameWriter& frames_;
    BD_ADDR remote_{};
    TServiceList results_;
    bool running_ = false;
    bool interactive_ = false;
    int count_ = 0;
};

namespace SDP2 {

// One frame of type 1024 or 1025 (header included, size bytes in all) for the running search.
// A compact record for the searched device is added, one for another device dropped; a
// completion ends the search and is returned. Every read stays within size.
std::optional<TSearchCompletion> DispatchResponse(TAdapterSearch& search, const std::uint8_t* frame,
                                                  std::size_t size);

} // namespace SDP2

#endif
