#include "link/TReadC99.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "link/TAsyncComm.h"

#include <cstring>
#include <utility>

TReadC99::TReadC99(TAsyncComm& comm, Hooks hooks) : comm_(comm), hooks_(std::move(hooks)) {}

TReadC99::~TReadC99() {
    Stop();
    Trace("TReadC99::~TReadC99 begin\n");
    comm_.CloseHandle();
    Trace("TReadC99::~TReadC99 end\n");
    Join();
}

void TReadC99::Start() {
    if (thread_.joinable())
        return; // not restarted
    running_ = true;
    thread_ = std::thread([this] {
        Execute();
        running_ = false;
    });
}

void TReadC99::Join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool TReadC99::MayGoOn() const {
    return !stop_ && !(hooks_.terminating && hooks_.terminating());
}

bool TReadC99::Read(std::uint8_t* destination, int count) {
    int remaining = count;
    while (remaining > 0) {
        // Taken before the stop flag is looked at: a purge after it releases the read.
        const std::uint64_t generation = comm_.ReadGeneration();
        if (!MayGoOn())
            break;
        const int wanted = static_cast<std::uint16_t>(remaining);
        const int got = comm_.ReadData(wanted, destination, generation);
        if (got > wanted) {
            Trace("TReadC99::Read  Read (%d) > Len (%d)\n", got, wanted);
            return false;
        }
        if (got == 0) {
            Trace("TReadC99::Read  Read (%d) == 0\n", got);
            // A purge lets us look at the stop flag again; a closed or lost port will
            // never deliver, so waiting on would only spin.
            if (comm_.LinkLost() || !comm_.IsAttached())
                break;
            continue;
        }
        destination += got;
        remaining -= got;
    }
    if (remaining == 0)
        return true;
    Trace("TReadC99::Read  Len (%d) > 0\n", remaining);
    return false;
}

void TReadC99::Execute() {
    std::unique_ptr<std::uint8_t[]> block;
    while (!stop_) {
        std::uint8_t header[kFrameHeaderSize];
        if (!Read(header, static_cast<int>(kFrameHeaderSize))) {
            Stop();
            break;
        }
        const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
        if (length >= MAX_LEN_READ_DATA) {
            Trace("TReadC99: NeedToRead >= MAX_LEN_READ_DATA: 0x%x\n", static_cast<unsigned>(length));
            // Every later length would be read from the wrong place: the link ends as a lost
            // port does, and finding the adapter again brings the stream back in step.
            comm_.MarkLinkLost();
            Stop();
            break;
        }
        block = std::make_unique<std::uint8_t[]>(kFrameHeaderSize + length);
        std::memcpy(block.get(), header, kFrameHeaderSize);
        if (!Read(block.get() + kFrameHeaderSize, static_cast<int>(length))) {
            Stop();
            break;
        }
        if (MayGoOn() && hooks_.post)
            hooks_.post(std::move(block));
        block.reset();
    }
    block.reset();
    Trace("TReadC99::Execute ENDS\n");
}
