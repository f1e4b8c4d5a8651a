// The whole way in: a byte stream from the adapter, arriving in pieces, through the frame reader
// (its own thread, on a pipe behind the program's port object) into the dispatcher and the
// receivers that live without a window: the device list with its name sequence and automatic
// service queries, the SDP client, the adapter-run search, the paired list and a connection
// test, each behind a stub of its window.
//
// Input: a flags byte, a count byte N, N big-endian u16 cut positions, then the stream. The
// stream reaches the port in pieces cut at those positions (modulo its size); the next piece
// is written only when the reader has taken all of the last one, so an input always takes the
// same way. Flags:
//   bit 0  the device list asks each device's services (the automatic service query)
//   bit 1  the connection test's target is an RFCOMM service, else L2CAP
//   bit 2  an L2CAP target is a printer (HCRP class, connected on its second PSM)
//   bit 3  the test enforces authentication
// The target and the address the seeds use are 11:22:33:44:55:66.
//
// The frames the reader hands over are checked against a plain split of the stream; they are
// dispatched once the reader has ended (a service query dispatches the frames after it while
// it waits, as the page's nested event loop does).

#include "core/devices/ConnectionTest.h"
#include "core/devices/DeviceList.h"
#include "core/devices/PairedDevices.h"
#include "core/sdp/AdapterSearch.h"
#include "core/sdp/SdpClient.h"
#include "core/session/TAdapterSession.h"
#include "fuzz/FuzzHandlers.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const BD_ADDR kRemote{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

constexpr std::uint8_t kAutoQuery = 0x01;
constexpr std::uint8_t kRfcommTarget = 0x02;
constexpr std::uint8_t kPrinterTarget = 0x04;
constexpr std::uint8_t kAuthentication = 0x08;

// Every frame the receivers send goes here: it must be a whole frame as its header says.
class TWellFormedSink final : public TFrameSink {
public:
    int WriteData(int count, const std::uint8_t* data) override {
        Require(count >= static_cast<int>(kFrameHeaderSize) &&
                static_cast<std::size_t>(count) == kFrameHeaderSize + TlFrameLength(data));
        ++frames;
        return count;
    }
    int frames = 0;
};

// The frames the reader must hand over: the stream split by its length fields, up to a length
// the reader refuses (the link ends there) or a frame the stream ends inside.
struct TExpected {
    std::vector<std::vector<std::uint8_t>> frames;
};

TExpected SplitStream(const std::uint8_t* data, std::size_t size) {
    TExpected expected;
    std::size_t at = 0;
    while (size - at >= kFrameHeaderSize) {
        const std::size_t length = static_cast<std::size_t>(data[at + 2] << 8 | data[at + 3]);
        if (length >= MAX_LEN_READ_DATA || size - at - kFrameHeaderSize < length)
            break;
        expected.frames.emplace_back(data + at, data + at + kFrameHeaderSize + length);
        at += kFrameHeaderSize + length;
    }
    return expected;
}

// What the reader posts, as the main window's queue would hold it.
struct TPosted {
    std::mutex mutex;
    std::deque<FrameBlock> blocks;
};

std::size_t Pending(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

// Feeds the stream to a reader in pieces and returns once the reader has ended.
void ReadStream(const std::uint8_t* stream, std::size_t size, const std::vector<std::size_t>& cuts,
                TPosted& posted) {
    int fds[2];
    Require(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
    TAsyncComm comm(fds[0]);

    TReadC99::Hooks hooks;
    hooks.post = [&posted](FrameBlock block) {
        std::lock_guard lock(posted.mutex);
        posted.blocks.push_back(std::move(block));
    };
    hooks.terminating = [] { return false; };
    {
        TReadC99 reader(comm, std::move(hooks));
        reader.Start();
        // The next piece goes out once the reader has taken all of the last one: whatever it
        // reads then is of that piece alone (a piece of up to PIPE_BUF bytes is written at once).
        const auto taken = [&] { return !reader.Running() || Pending(fds[0]) == 0; };
        std::size_t from = 0;
        for (std::size_t i = 0; i <= cuts.size() && reader.Running(); ++i) {
            const std::size_t to = i < cuts.size() ? cuts[i] : size;
            while (!taken())
                std::this_thread::yield();
            while (from < to && reader.Running()) {
                const ssize_t n = ::write(fds[1], stream + from, to - from);
                if (n > 0)
                    from += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    Require(false);
                else
                    std::this_thread::yield(); // a piece larger than the pipe holds
            }
        }
        // The adapter goes away: the reader ends on the hang-up once it has read the rest.
        ::close(fds[1]);
        reader.Join();
        Require(!reader.Running());
    }
}

// The receivers of the windows that matter here, over their core models, with stubs where a
// window would show something.
class TStubWindows final : public TDispatchHandlers, public TDeviceListView, public TSdpClientEvents {
public:
    TStubWindows(TAdapterSession& session, std::uint8_t flags, std::deque<FrameBlock>& queue)
        : session_(session), autoQuery_(flags & kAutoQuery), queue_(queue), list_(this),
          client_(session.Frames(), this), search_(session.Frames()), test_(session.Frames()) {
        ConnectionTarget target;
        target.address = kRemote;
        if (flags & kRfcommTarget) {
            target.psm = kRfcommPsm;
            target.scn = 1;
        } else {
            target.psm = 0x1001;
            target.secondPsm = 0x1003;
            const std::uint8_t printer[] = {0x11, 0x26}, serial[] = {0x11, 0x01};
            UuidFrom16(target.classUuid, (flags & kPrinterTarget) ? printer : serial);
        }
        target.securityFlags = (flags & kAuthentication) ? kEnforceAuthentication : 0;
        test_.SetTarget(target);
        test_.Start();
        session_.AddReceiver(*this);
    }
    ~TStubWindows() override { session_.RemoveReceiver(*this); }
    TStubWindows(const TStubWindows&) = delete;
    TStubWindows& operator=(const TStubWindows&) = delete;

    // Hands the next queued frame to the dispatcher, as the main window does; false when none.
    bool DispatchNext() {
        if (queue_.empty())
            return false;
        FrameBlock block = std::move(queue_.front());
        queue_.pop_front();
        now_ += std::chrono::milliseconds(100);
        session_.Dispatch(std::move(block));
        if (querying_ && !searchByAdapter_)
            client_.Tick(now_);
        CheckList();
        return true;
    }

    void Finish() {
        test_.Cancel();
        client_.Abort();
        CheckList();
    }

    // TDispatchHandlers: the environment page, the paired devices page, the connection test
    // and both discovery dialogs.
    void OnInquiryResult(const TInquiryResult& result) override { list_.OnInquiryResult(result); }
    void OnInquiryComplete(std::uint8_t) override { list_.OnInquiryComplete(session_.Frames()); }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override {
        list_.OnRemoteName(status, address, utf8Name);
    }
    void NextNameRequest() override { list_.NextNameRequest(session_.Frames()); }
    void OnPairedDevice(const BD_ADDR& address) override { paired_.Add(address); }
    void OnPairedListEnd() override {
        const std::vector<BD_ADDR> addresses = paired_.Take();
        Require(addresses.size() <= kMaxPairedDevices && paired_.Count() == 0);
        const std::vector<TPairedRow> rows = PairedRows(addresses, list_);
        Require(rows.size() == addresses.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The grid's address text leads back to the address (a deletion uses it).
            const BD_ADDR back = PairedRowAddress(rows[i].addressText);
            Require(CompareBdAddr(&back, &addresses[i]) == 0);
            Require(rows[i].name == list_.DeviceNameText(addresses[i]));
            Touch(DeletePairingQuestion(rows[i].name.empty() ? rows[i].addressText : rows[i].name));
        }
    }
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        if (querying_ && !searchByAdapter_)
            client_.OnAdapterEvent(frame, size, now_);
        const TTestOutcome outcome = test_.OnAdapterEvent(frame, size);
        const std::uint16_t type = TlFrameType(frame);
        // A connect's answer counts only when it names the target.
        const bool forTarget = size >= kFrameHeaderSize + 6 && TlFrameLength(frame) >= 6 &&
                               std::equal(kRemote.begin(), kRemote.end(), frame + kFrameHeaderSize);
        switch (outcome.event) {
        case TTestEvent::None:
            break;
        case TTestEvent::L2capConnected:
            Require(type == TL_EV_L2CAP_CONNECTED && forTarget);
            break;
        case TTestEvent::RfcommConnected:
            Require(type == TL_EV_RFCOMM_CONNECTED && forTarget);
            test_.CloseRfcomm();
            break;
        case TTestEvent::Failed:
            Require(type == TL_EV_L2CAP_FAILED && forTarget);
            break;
        case TTestEvent::Disconnected:
            Require(type == TL_EV_L2CAP_DISCONNECTED || type == TL_EV_RFCOMM_DISCONNECTED);
            break;
        }
    }
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        if (!search_.Running())
            return;
        const int before = search_.Count();
        std::optional<TSearchCompletion> done = SDP2::DispatchResponse(search_, frame, size);
        if (!done) {
            Require(search_.Running() && search_.Count() - before <= 1);
            return;
        }
        Require(!search_.Running() && done->count == before);
        if (done->handOver)
            list_.SetDeviceServices(done->remote, done->services);
    }
    void OnServiceRecord(const ServiceRecord& record) override {
        if (search_.Running())
            search_.AddService(std::make_unique<ServiceRecord>(record));
    }

    // TDeviceListView: the page shows nothing here, but its service query waits as the page's
    // does, handling the frames that follow.
    void DeviceAdded(const TDeviceInfo& device) override { Touch(DeviceDisplayText(device)); }
    void DeviceClassChanged(const TDeviceInfo& device) override { Require(device.services.empty()); }
    void DeviceNameChanged(const TDeviceInfo& device) override { Touch(DeviceDisplayText(device)); }
    void DeviceRemoving(const TDeviceInfo& device) override { Require(list_.Contains(&device)); }
    void ServicesChanged(const TDeviceInfo& device) override {
        for (const auto& service : device.services)
            Require(service && service->record);
    }
    void NameAnswered(const BD_ADDR&, const std::string& localName) override { Touch(localName); }
    void ShowStatus(const std::string& text) override { Touch(text); }
    bool AutoQueryServices() const override { return autoQuery_; }
    void QueryServices(TDeviceInfo& device) override {
        if (querying_)
            return; // one query at a time, as on the page
        querying_ = true;
        searchByAdapter_ = session_.Router().ServiceSearchByAdapter();
        const BD_ADDR address = device.address;
        if (searchByAdapter_) {
            Require(search_.Start(address, false, !device.name.empty()));
            while (search_.Running() && DispatchNext()) {
            }
            if (search_.Running()) // the adapter never ended it: the dialog gives up
                search_.ServicesCompleted(nullptr, kCompletionCutStatus);
        } else {
            ended_ = false;
            client_.Start(device, now_);
            while (!ended_ && DispatchNext()) {
            }
            if (!ended_) {
                // No more frames: the answer's time runs out, then the user closes the dialog.
                now_ += std::chrono::seconds(30);
                client_.Tick(now_);
                client_.Abort();
            }
            client_.StopTimeout();
            if (!found_.empty())
                list_.SetDeviceServices(address, found_);
            found_.clear();
        }
        querying_ = false;
    }
    void NameSequenceEnded() override {}

    // TSdpClientEvents.
    void SdpServicesRead(TServiceList& services) override {
        found_ = std::move(services);
        ended_ = true;
    }
    void SdpFailed(TSdpFailure, std::uint16_t) override { ended_ = true; }

private:
    void CheckList() const {
        for (std::size_t i = 0; i < list_.DeviceCount(); ++i) {
            const TDeviceInfo& device = *list_.DeviceAt(i);
            Require(device.classOfDevice <= 0xFFFFFF);
            Require(device.name.size() <= TDeviceList::kMaxNameLength &&
                    device.name.find('\0') == std::string::npos);
            Require(list_.FindDevice(device.address) != nullptr);
        }
        Require(list_.DeviceAt(list_.DeviceCount()) == nullptr);
        Require(client_.HandleCount() <= TSdpClient::kMaxHandles);
    }

    TAdapterSession& session_;
    bool autoQuery_;
    std::deque<FrameBlock>& queue_;
    TDeviceList list_;
    TSdpClient client_;
    TAdapterSearch search_;
    TPairedBuffer paired_;
    TConnectionTest test_;
    TSdpClient::TimePoint now_{};
    TServiceList found_;
    bool querying_ = false;
    bool searchByAdapter_ = false;
    bool ended_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    PickLocale(size);
    const std::uint8_t flags = data[0];
    const std::size_t cutCount = data[1];
    std::size_t at = 2;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < cutCount && size - at >= 2; ++i, at += 2)
        positions.push_back(static_cast<std::size_t>(data[at] << 8 | data[at + 1]));
    const std::unique_ptr<std::uint8_t[]> stream = HeapCopy(data + at, size - at);
    const std::size_t length = size - at;
    std::vector<std::size_t> cuts;
    for (std::size_t position : positions)
        cuts.push_back(position % (length + 1));
    std::sort(cuts.begin(), cuts.end());

    TPosted posted;
    ReadStream(stream.get(), length, cuts, posted);

    // Exactly the frames of the stream, in order, each once; nothing past a refused length.
    const TExpected expected = SplitStream(stream.get(), length);
    Require(posted.blocks.size() == expected.frames.size());
    for (std::size_t i = 0; i < expected.frames.size(); ++i)
        Require(std::equal(expected.frames[i].begin(), expected.frames[i].end(), posted.blocks[i].get()));

    // A session of its own: every input starts from the program's start state.
    TWellFormedSink sink;
    TAdapterSession session(&sink);
    TFuzzHandlers checks;
    session.AddReceiver(checks);
    {
        TStubWindows windows(session, flags, posted.blocks);
        while (windows.DispatchNext()) {
        }
        windows.Finish();
    }
    session.RemoveReceiver(checks);
    return 0;
}
