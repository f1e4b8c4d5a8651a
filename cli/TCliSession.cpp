/*
 * Runs one adapter session for the command-line tool: it opens a named or probed port, starts a
 * reader thread and registers as the adapter's receiver. The reader only queues incoming blocks,
 * and Wait dispatches them on the calling thread. Wait is therefore where the receiver callbacks
 * run, where port errors are written to err and where interrupts are noticed. A process-wide
 * signal, kept once by RequestCliInterrupt, wakes every registered session and makes the gate hold
 * back new frames except closing ones. stage_, written_ and writeTotal_ record how far reading and
 * writing got, so Close can say what an interrupt left behind.
 */
#include "cli/TCliSession.h"

#include "core/common/Trace.h"
#include "core/config/ConfigBlock.h"
#include "core/wire/Identity.h"
#include "core/wire/TlFrames.h"
#include "link/LinkHooks.h"
#include "link/TSuchePlug.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long the adapter may take to say who it is, and for its blocks.
constexpr unsigned kIdentityWaitMs = 5000;
// The module version is waited for but not required: Open goes on when this time runs out.
constexpr unsigned kModuleWaitMs = 500;
constexpr unsigned kBlocksWaitMs = 3000;

// The program's first search ports, in its order.
constexpr const char* kProbePorts[] = {"COM1", "COM2"};

// Both the invalid-handle value and zero count as a failed open.
bool IsValid(PortHandle handle) {
    return handle != kInvalidPort && handle != 0;
}

// "cannot open COM3 (/dev/ttyS2): no such device"; empty when the open did not fail.
std::string OpenFailure(const std::string& port) {
    // The error is read and cleared at once, so the next OpenFailure reports only what happened
    // after this port.
    const TPortError error = LastPortError();
    ClearLastPortError();
    const std::string reason = PortErrorReason(error);
    if (reason.empty())
        return {};
    std::string text = "cannot open " + port;
    if (!error.device.empty() && error.device != port)
        text += " (" + error.device + ")";
    return text + ": " + reason;
}

// Zero means no interrupt; only the first signal to arrive is kept.
std::atomic<int> interruptSignal{0};
// The sessions whose waits a signal wakes: one per adapter a command works on.
std::mutex activeMutex;
std::vector<TCliSession*> activeSessions;

const char* SignalName(int signal) {
    if (signal == SIGINT)
        return "SIGINT";
    if (signal == SIGTERM)
        return "SIGTERM";
    if (signal == kCliHangUp)
        return "SIGHUP";
    return "a signal";
}

} // namespace

void RequestCliInterrupt(int signal) {
    int none = 0;
    // Only the first signal wins the exchange: repeats return without tracing or waking anyone
    // again.
    if (!interruptSignal.compare_exchange_strong(none, signal))
        return;
    Trace("tessarlink-cli: signal %d", signal);
    std::lock_guard active(activeMutex);
    for (TCliSession* session : activeSessions) {
        // Under the queue's lock, so that a wait between its check and its sleep cannot miss it.
        { std::lock_guard lock(session->queueMutex_); }
        session->queueChanged_.notify_all();
    }
}

int CliInterruptSignal() {
    return interruptSignal.load();
}

// Only clears the stored signal; it wakes no session.
void ResetCliInterrupt() {
    interruptSignal = 0;
}

// A frame may reach the port in several writes. The first piece's header gives the frame's full
// length, and frameLeft_ counts what is still to come, so later pieces are never held back.
int TCliSession::TInterruptGate::WriteData(int count, const std::uint8_t* data) {
    if (count <= 0)
        return port_.WriteData(count, data);
    const auto size = static_cast<std::size_t>(count);
    if (frameLeft_ > 0) {
        // The rest of a frame already begun goes out whatever happened meanwhile.
        frameLeft_ -= std::min(frameLeft_, size);
        return port_.WriteData(count, data);
    }
    // A write too short to hold a header is passed through unchecked.
    if (size < kFrameHeaderSize)
        return port_.WriteData(count, data);
    // The header is big-endian: two bytes of type, then two of payload length. With data[2] = 0x01
    // and data[3] = 0x00, the frame is kFrameHeaderSize + 256 bytes long. If the first write
    // carries 100 of them, frameLeft_ becomes kFrameHeaderSize + 156.
    const auto type = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::size_t length = kFrameHeaderSize + (static_cast<std::size_t>(data[2]) << 8 | data[3]);
    // After an interrupt, a frame goes out only while a finishing write is under way or when it
    // closes the configuration session or an L2CAP or RFCOMM link. A held-back frame reports 0
    // bytes written.
    if (CliInterruptSignal() != 0 && !finishing_ && type != TL_CLOSE_CONFIG_SESSION &&
        type != TL_L2CAP_DISCONNECT && type != TL_RFCOMM_DISCONNECT) {
        Trace("tessarlink-cli: frame %u not sent, interrupted", static_cast<unsigned>(type));
        return 0;
    }
    const int written = port_.WriteData(count, data);
    // Only a complete write of a frame's first piece sets frameLeft_; a short write leaves it at
    // zero.
    if (written == count && length > size)
        frameLeft_ = length - size;
    return written;
}

// Registered at construction, so a signal can wake this session's waits from the start; the
// destructor unregisters it before Close runs.
TCliSession::TCliSession(std::ostream& err, bool progress) : err_(err), progress_(progress) {
    std::lock_guard active(activeMutex);
    activeSessions.push_back(this);
}

TCliSession::~TCliSession() {
    {
        std::lock_guard active(activeMutex);
        activeSessions.erase(std::find(activeSessions.begin(), activeSessions.end(), this));
    }
    Close();
}

bool TCliSession::Interrupted() const {
    return CliInterruptSignal() != 0;
}

// The shell convention: SIGINT (2), for instance, gives exit code 130.
int TCliSession::InterruptExitCode() const {
    return 128 + CliInterruptSignal();
}

std::string TCliSession::RetryCommand() const {
    return command_.empty() ? std::string("the command") : command_;
}

// A non-empty interruptNote_ is used as it stands, in place of the text for the stage.
std::string TCliSession::InterruptAccount() const {
    if (!interruptNote_.empty())
        return interruptNote_;
    switch (stage_) {
    case TStage::Searching:
        return "while looking for the adapter; nothing was written";
    case TStage::Reading:
        return "while reading the adapter's configuration; nothing was written";
    case TStage::Read:
        return "before writing anything; nothing was written";
    case TStage::Writing:
        // writeTotal_ is counted only for parameter writes. After a block write it stays zero, so
        // no "n of m" can be given.
        if (writeTotal_ == 0)
            return "while writing the configuration; it may be incomplete: run " + RetryCommand() + " again";
        return "after writing " + std::to_string(written_) + " of " + std::to_string(writeTotal_) +
               " settings; the adapter holds the rest as before: run " + RetryCommand() + " again";
    case TStage::Written:
        if (writeTotal_ == 0)
            return "after writing the configuration, before verifying it";
        return "after writing all " + std::to_string(writeTotal_) + " settings, before verifying them";
    case TStage::Verifying:
        if (writeTotal_ == 0)
            return "after writing the configuration, while reading it back to verify it";
        return "after writing all " + std::to_string(writeTotal_) +
               " settings, while reading them back to verify them";
    case TStage::Verified:
        break;
    }
    return "after the work was done";
}

void TCliSession::Progress(const std::string& text) {
    if (progress_)
        err_ << text << '\n';
}

// The link counts as lost with no comm, when the comm reports loss or detachment, or when a
// started reader has stopped. Before the reader exists, only the comm is checked.
bool TCliSession::LinkLost() const {
    return !comm_ || comm_->LinkLost() || !comm_->IsAttached() || (reader_ && !reader_->Running());
}

bool TCliSession::Open(const std::string& port) {
    TLinkHooks hooks;
    // The link's own texts are the program's German message boxes: said here in English, once.
    // They come from the reader thread as well: kept here and said by this session's own thread
    // (SayPortError), since the error stream is this thread's alone.
    hooks.showError = [this](const std::string&, const std::string& caption) {
        {
            // Only the first error is kept: the caption "Read Error" marks a read failure, and any
            // other caption a write failure.
            std::lock_guard lock(queueMutex_);
            if (portError_ != TPortErrorSeen::None)
                return;
            portError_ = caption == "Read Error" ? TPortErrorSeen::Read : TPortErrorSeen::Write;
        }
        queueChanged_.notify_all();
    };
    comm_ = std::make_unique<TAsyncComm>(std::move(hooks));
    // Every frame the adapter sends passes through the gate, so the interrupt rule applies from
    // the first request on.
    gate_ = std::make_unique<TInterruptGate>(*comm_);
    adapter_.Frames().SetSink(gate_.get());
    ClearLastPortError();
    stage_ = TStage::Searching;
    // stage_ is set to Searching before this check, so an early interrupt reports that nothing was
    // written.
    if (Interrupted())
        return false;
    if (!port.empty()) {
        Progress("Opening " + port + " ...");
        if (!IsValid(OpenCOMDirect(port, *comm_))) {
            const std::string cause = OpenFailure(port);
            err_ << "tessarlink-cli: " << (cause.empty() ? "cannot open " + port : cause) << '\n';
            return false;
        }
        portName_ = port;
    } else {
        // Probes each port in kProbePorts in turn and stops at the first one where the adapter
        // answers.
        TSuchePlug plug(*comm_);
        std::string causes;
        for (const char* name : kProbePorts) {
            if (Interrupted())
                return false;
            Progress(std::string("Searching for the adapter on ") + name + " ...");
            if (IsValid(plug.Suche(name))) {
                portName_ = name;
                break;
            }
            // A port that does not exist is no news: the message below lists those that do.
            if (LastPortError().kind == TPortError::Kind::NotFound)
                ClearLastPortError();
            // Failures other than a missing port are collected, to be listed under the "no
            // adapter" message.
            if (const std::string cause = OpenFailure(name); !cause.empty())
                causes += "\n  " + cause;
        }
        if (portName_.empty()) {
            if (Interrupted())
                return false;
            err_ << "tessarlink-cli: no adapter found on COM1 or COM2." << causes
                 << "\nName its port with --port (for instance --port COM3 or --port /dev/ttyUSB0).";
            const std::vector<std::string> ports = ListSerialPorts();
            if (!ports.empty()) {
                err_ << " Serial ports here:";
                for (const std::string& name : ports)
                    err_ << ' ' << name;
            }
            err_ << '\n';
            return false;
        }
    }
    // From here on, Close tries to end the adapter's configuration session.
    sessionOpen_ = true;

    TReadC99::Hooks readerHooks;
    // Runs on the reader thread: it only queues the block and wakes the waiting thread, and Wait
    // dispatches the block later.
    readerHooks.post = [this](std::unique_ptr<std::uint8_t[]> block) {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(std::move(block));
        }
        queueChanged_.notify_all();
    };
    reader_ = std::make_unique<TReadC99>(*comm_, std::move(readerHooks));
    reader_->Start();
    // registered_ tells Close to send the session close and to unregister this receiver.
    adapter_.AddReceiver(*this);
    registered_ = true;
    stage_ = TStage::Reading;
    if (Interrupted())
        return false;

    // The program's opening requests, with its pauses.
    adapter_.Frames().Startup21();
    // Each pause also dispatches whatever answers arrive during it.
    Pump(5);
    adapter_.Frames().HciReadBdAddr();
    Pump(5);
    adapter_.Frames().Startup503();
    Pump(5);
    adapter_.Frames().ReadConfig();
    Pump(10);
    adapter_.Frames().HciVendorVersion();

    Progress("Waiting for the adapter on " + portName_ + " ...");
    // An identity alone is not enough: the local address must have arrived too. A miss is reported
    // either as a lost link or as silence.
    if (!PumpUntil([this] { return haveIdentity_ && identity_.address; }, kIdentityWaitMs)) {
        if (Interrupted())
            return false;
        err_ << "tessarlink-cli: the adapter on " << portName_
             << (LinkLost() ? " went away" : " did not say who it is") << '\n';
        return false;
    }
    PumpUntil([this] { return haveModule_; }, kModuleWaitMs);
    // A type 1 adapter must also deliver both configuration blocks here. A type 2 adapter reads
    // its parameters later, in ReadConfig.
    if (identity_.type == 1 && !PumpUntil([this] { return haveBlock_ && haveBlockExt_; }, kBlocksWaitMs)) {
        if (!Interrupted())
            err_ << "tessarlink-cli: the adapter sent no configuration blocks\n";
        return false;
    }
    return !Interrupted();
}

void TCliSession::Close() {
    // A port error seen so far is reported before any further waits.
    SayPortError();
    bool closed = false;
    if (registered_) {
        if (sessionOpen_ && !LinkLost()) {
            adapter_.Frames().CloseConfigSession();
            // Not interruptible, so the close frame gets its 10 ms of pumping even after a signal.
            // The condition never holds, so the wait runs the full time.
            FinishUntil([] { return false; }, 10);
            closed = true;
        }
        adapter_.RemoveReceiver(*this);
        registered_ = false;
    }
    if (reader_) {
        // The reader reads through comm_, so it is stopped and joined before the handle is closed
        // and comm_ is freed.
        reader_->Stop();
        if (comm_)
            comm_->Purge();
        reader_->Join();
        reader_.reset();
    }
    if (comm_) {
        comm_->CloseHandle();
        adapter_.Frames().SetSink(nullptr);
        comm_.reset();
    }
    gate_.reset();
    // Reports an error first seen during shutdown; portErrorSaid_ limits the report to one
    // message.
    SayPortError();
    if (Interrupted()) {
        err_ << "tessarlink-cli: interrupted by " << SignalName(CliInterruptSignal()) << ' '
             << InterruptAccount() << '.';
        if (closed)
            err_ << " The adapter's configuration session is closed.";
        else if (sessionOpen_)
            err_ << " The link to the adapter is lost: its configuration session could not be closed.";
        err_ << '\n';
    }
    sessionOpen_ = false;
}

void TCliSession::Pump(unsigned milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

bool TCliSession::PumpUntil(const std::function<bool()>& condition, unsigned milliseconds) {
    return Wait(condition, milliseconds, true);
}

bool TCliSession::FinishUntil(const std::function<bool()>& condition, unsigned milliseconds) {
    return Wait(condition, milliseconds, false);
}

void TCliSession::SayPortError() {
    TPortErrorSeen seen = TPortErrorSeen::None;
    {
        std::lock_guard lock(queueMutex_);
        if (portErrorSaid_)
            return;
        seen = portError_;
        portErrorSaid_ = seen != TPortErrorSeen::None;
    }
    if (seen != TPortErrorSeen::None)
        err_ << "tessarlink-cli: " << (seen == TPortErrorSeen::Read ? "reading from " : "writing to ")
             << (portName_.empty() ? std::string("the port") : portName_) << " failed\n";
}

// Returns whether the condition holds. Each turn waits at most 20 ms, dispatches at most one block
// and then checks again. With no block, it ends at the deadline or on a lost link and returns the
// condition's last value. Only an interruptible wait returns false early on a signal.
bool TCliSession::Wait(const std::function<bool()>& condition, unsigned milliseconds, bool interruptible) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        SayPortError();
        if (condition())
            return true;
        if (interruptible && Interrupted())
            return false;
        FrameBlock block;
        {
            std::unique_lock lock(queueMutex_);
            // The reader ends on a lost link without posting: look again every few ms.
            queueChanged_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                                     [&] { return !queue_.empty() || (interruptible && Interrupted()); });
            if (!queue_.empty()) {
                block = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (block) {
            adapter_.Dispatch(std::move(block));
        } else if (Clock::now() >= deadline || LinkLost()) {
            SayPortError();
            return condition();
        }
    }
}

// Waits in rounds of kParameterPollMs. After a lost link, or once kParameterMaxPolls rounds have
// failed, it writes off one pending answer and stops, even if more remain.
void TCliSession::WaitForParameterAnswers() {
    int polls = 0;
    // An interrupt does not cut this short: the request on the line is finished.
    while (pendingAnswers_ != 0) {
        if (FinishUntil([this] { return pendingAnswers_ == 0; }, kParameterPollMs))
            return;
        if (LinkLost() || ++polls > kParameterMaxPolls) {
            --pendingAnswers_; // no answer: written off
            return;
        }
    }
}

void TCliSession::CountWritten() {
    if (stage_ == TStage::Writing)
        ++written_;
}

void TCliSession::Get(std::uint16_t id) {
    if (Interrupted())
        return;
    // Only ids for which ParameterAnswerCounted holds expect an answer; the others are sent with
    // nothing to wait for.
    if (ParameterAnswerCounted(id))
        ++pendingAnswers_;
    parameterFrames_.Get(id);
    WaitForParameterAnswers();
}

void TCliSession::SetByte(std::uint16_t id, std::uint8_t value) {
    if (Interrupted())
        return;
    // Each set expects one confirmation. The count rises before the frame is sent, and the wait
    // below holds the next step until the count is back to zero.
    ++pendingAnswers_;
    parameterFrames_.SetByte(id, value);
    CountWritten();
    WaitForParameterAnswers();
}

void TCliSession::SetWord(std::uint16_t id, std::uint16_t value) {
    if (Interrupted())
        return;
    ++pendingAnswers_;
    parameterFrames_.SetWord(id, value);
    CountWritten();
    WaitForParameterAnswers();
}

void TCliSession::SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    if (Interrupted())
        return;
    ++pendingAnswers_;
    parameterFrames_.SetText(id, bytes, count);
    CountWritten();
    WaitForParameterAnswers();
}

bool TCliSession::ReadConfig(TAdapterConfig& config) {
    if (Interrupted())
        return false;
    // A read right after a write is the verification read: it moves from Written to Verifying to
    // Verified, and any other read from Reading to Read.
    const bool verifying = stage_ == TStage::Written;
    stage_ = verifying ? TStage::Verifying : TStage::Reading;
    if (identity_.type == 2) {
        Progress("Reading the parameters ...");
        parameters_.clear();
        // The answers fill parameters_ through OnParameterAnswer, during the wait inside each Get.
        WalkParameterReads(GeneralReadOrder(), *this);
        WalkParameterReads(SerialReadOrder(), *this);
        if (LinkLost() || Interrupted())
            return false;
        config = identity_;
        config.parameters = parameters_;
        stage_ = verifying ? TStage::Verified : TStage::Read;
        return true;
    }
    if (identity_.type != 1)
        return false;
    // Blocks received earlier are used once; otherwise they are asked for again.
    if (!haveBlock_ || !haveBlockExt_) {
        Progress("Reading the configuration blocks ...");
        adapter_.Frames().ReadConfig(); // the router asks for the extended block behind it
        if (!PumpUntil([this] { return haveBlock_ && haveBlockExt_; }, kBlocksWaitMs))
            return false;
    }
    config = identity_;
    config.block = block_;
    config.blockExt = blockExt_;
    // The next read asks the adapter again.
    haveBlock_ = haveBlockExt_ = false;
    stage_ = verifying ? TStage::Verified : TStage::Read;
    return true;
}

void TCliSession::WriteConfig(const TAdapterConfig& config, const std::vector<std::uint16_t>* only) {
    // refused_ is cleared even when an interrupt stops the write at once.
    refused_.clear();
    if (Interrupted())
        return;
    stage_ = TStage::Writing;
    written_ = 0;
    writeTotal_ = 0;
    if (config.type == 2) {
        Progress("Writing the parameters ...");
        // An id is written when config.parameters holds it and, if only is given, when only also
        // lists it.
        const auto wanted = [&](std::uint16_t id) {
            return (!only || std::find(only->begin(), only->end(), id) != only->end()) &&
                   config.parameters.count(id) != 0;
        };
        const TParameterSource source = [&](std::uint16_t id) -> std::optional<TParameterValue> {
            if (!wanted(id))
                return std::nullopt;
            return config.parameters.at(id);
        };
        // Counts the same steps the walks below write, so an interrupt can be reported as, for
        // instance, 3 of 12 settings.
        for (const auto order : {GeneralWriteOrder(), SerialWriteOrder()})
            writeTotal_ += static_cast<std::size_t>(std::count_if(
                order.begin(), order.end(), [&](const TParameterStep& step) { return wanted(step.id); }));
        WalkParameterWrites(GeneralWriteOrder(), *this, source);
        Pump(kSerialWritePauseMs);
        WalkParameterWrites(SerialWriteOrder(), *this, source);
        // An interrupt leaves stage_ at Writing, so Close reports how many settings went out.
        if (!Interrupted())
            stage_ = TStage::Written;
        return;
    }
    Progress("Writing the configuration blocks ...");
    TConfigRecord record;
    // The local name is taken from the block through the record. Each block is copied only as far
    // as both sizes allow.
    record.StoreConfigBlock(config.block.data(), config.block.size());
    TConfigWrite write;
    write.localNameUtf8 = record.LocalNameUtf8();
    std::copy_n(config.block.begin(), std::min(config.block.size(), write.block.size()), write.block.begin());
    if (WritesExtendedBlock(config)) {
        write.extBlock.emplace();
        std::copy_n(config.blockExt.begin(), std::min(config.blockExt.size(), write.extBlock->size()),
                    write.extBlock->begin());
    }
    // The name and both blocks are one write: an interrupt lets it finish, pauses included.
    gate_->SetFinishing(true);
    SendConfigWrite(adapter_.Frames(), write, [this](unsigned ms) { FinishUntil([] { return false; }, ms); });
    gate_->SetFinishing(false);
    stage_ = TStage::Written;
    // The blocks now held are the ones just written: the next read asks again.
    haveBlock_ = haveBlockExt_ = false;
}

void TCliSession::OnIdentity(const std::string& text) {
    adapter_.Identity().Parse(text);
    identity_.identity = text;
    identity_.type = adapter_.AdapterType();
    identity_.version = adapter_.AdapterVersion();
    // Only a recognised, non-zero type counts as an identity for Open's wait.
    haveIdentity_ = identity_.type != 0;
}

void TCliSession::OnLocalBdAddr(const BD_ADDR& address) {
    identity_.address = address;
}

void TCliSession::OnModuleVersion(const std::string& text) {
    identity_.moduleVersion = text;
    haveModule_ = true;
}

void TCliSession::OnConfigBlock(const std::uint8_t* payload, std::size_t length) {
    // Laid into its full size as the program's record takes it: what is missing reads as zero.
    block_.assign(kConfigBlockSize, 0);
    std::copy_n(payload, std::min(length, kConfigBlockSize), block_.begin());
    haveBlock_ = true;
}

void TCliSession::OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) {
    blockExt_.assign(kConfigBlockExtSize, 0);
    // Like the main block: padded with zeros to its full size, and any excess dropped.
    std::copy_n(payload, std::min(length, kConfigBlockExtSize), blockExt_.begin());
    haveBlockExt_ = true;
}

// The count never drops below zero, so an unexpected confirm changes nothing.
void TCliSession::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    if (pendingAnswers_ > 0)
        --pendingAnswers_;
    const TParameterReply reply = DecodeParameterReply(payload, length);
    // A refused value is noted and read back at once. This Get runs nested inside the wait that
    // dispatched the confirm.
    if (SetConfirmNeedsReread(reply)) {
        refused_.push_back(reply.id);
        Get(reply.id);
    }
}

void TCliSession::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    if (pendingAnswers_ > 0)
        --pendingAnswers_;
    // The decoded answer is stored into parameters_, which ReadConfig copies into the config.
    StoreParameterReply(DecodeParameterReply(payload, length), parameters_);
}
