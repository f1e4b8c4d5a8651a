#include "cli/TCliSession.h"

#include "config/ConfigBlock.h"
#include "link/LinkHooks.h"
#include "link/TSuchePlug.h"
#include "protocol/Identity.h"
#include "protocol/TlFrames.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// How long the adapter may take to say who it is, and for its blocks.
constexpr unsigned kIdentityWaitMs = 5000;
constexpr unsigned kModuleWaitMs = 500;
constexpr unsigned kBlocksWaitMs = 3000;

// The program's first search ports, in its order.
constexpr const char* kProbePorts[] = {"COM1", "COM2"};

bool IsValid(PortHandle handle) {
    return handle != kInvalidPort && handle != 0;
}

std::string OpenFailure() {
    std::string cause = PortErrorText(LastPortError());
    ClearLastPortError();
    return cause;
}

} // namespace

TCliSession::TCliSession(std::ostream& err, bool progress) : err_(err), progress_(progress) {
    // The identity and the router's state are program-wide: a session starts from nothing.
    ResetAdapterIdentity();
    TlResetDispatchState();
    LinkHooks().showError = [this](const std::string& text, const std::string&) { err_ << text << '\n'; };
}

TCliSession::~TCliSession() {
    Close();
    LinkHooks().showError = nullptr;
}

void TCliSession::Progress(const std::string& text) {
    if (progress_)
        err_ << text << '\n';
}

bool TCliSession::LinkLost() const {
    return !comm_ || comm_->LinkLost() || !comm_->IsAttached() || (reader_ && !reader_->Running());
}

bool TCliSession::Open(const std::string& port) {
    comm_ = std::make_unique<TAsyncComm>();
    SetAsyncComm(comm_.get());
    ClearLastPortError();
    if (!port.empty()) {
        Progress("Opening " + port + " ...");
        if (!IsValid(OpenCOMDirect(port))) {
            const std::string cause = OpenFailure();
            err_ << "tessarlink-cli: cannot open " << port << (cause.empty() ? "" : ": " + cause) << '\n';
            return false;
        }
        portName_ = port;
    } else {
        TSuchePlug plug;
        std::string causes;
        for (const char* name : kProbePorts) {
            Progress(std::string("Searching for the adapter on ") + name + " ...");
            if (IsValid(plug.Suche(name))) {
                portName_ = name;
                break;
            }
            if (const std::string cause = OpenFailure(); !cause.empty())
                causes += "\n  " + cause;
        }
        if (portName_.empty()) {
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
    sessionOpen_ = true;

    TReadC99::Hooks hooks;
    hooks.post = [this](std::unique_ptr<std::uint8_t[]> block) {
        {
            std::lock_guard lock(queueMutex_);
            queue_.push_back(std::move(block));
        }
        queueChanged_.notify_all();
    };
    reader_ = std::make_unique<TReadC99>(std::move(hooks));
    reader_->Start();
    AddDispatchReceiver(*this);
    registered_ = true;

    // The program's opening requests, with its pauses.
    TlStartup21();
    Pump(5);
    TlHciReadBdAddr();
    Pump(5);
    TlStartup503();
    Pump(5);
    TlReadConfig();
    Pump(10);
    TlHciVendorVersion();

    Progress("Waiting for the adapter on " + portName_ + " ...");
    if (!PumpUntil([this] { return haveIdentity_ && identity_.address; }, kIdentityWaitMs)) {
        err_ << "tessarlink-cli: the adapter on " << portName_
             << (LinkLost() ? " went away" : " did not say who it is") << '\n';
        return false;
    }
    PumpUntil([this] { return haveModule_; }, kModuleWaitMs);
    if (identity_.type == 1 && !PumpUntil([this] { return haveBlock_ && haveBlockExt_; }, kBlocksWaitMs)) {
        err_ << "tessarlink-cli: the adapter sent no configuration blocks\n";
        return false;
    }
    return true;
}

void TCliSession::Close() {
    if (registered_) {
        if (sessionOpen_ && !LinkLost()) {
            TlCloseConfigSession();
            Pump(10);
        }
        RemoveDispatchReceiver(*this);
        registered_ = false;
    }
    if (reader_) {
        reader_->Stop();
        if (comm_)
            comm_->Purge();
        reader_->Join();
        reader_.reset();
    }
    if (comm_) {
        comm_->CloseHandle();
        SetAsyncComm(nullptr);
        comm_.reset();
    }
    sessionOpen_ = false;
}

void TCliSession::Pump(unsigned milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

bool TCliSession::PumpUntil(const std::function<bool()>& condition, unsigned milliseconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (condition())
            return true;
        FrameBlock block;
        {
            std::unique_lock lock(queueMutex_);
            // The reader ends on a lost link without posting: look again every few ms.
            queueChanged_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)),
                                     [this] { return !queue_.empty(); });
            if (!queue_.empty()) {
                block = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (block)
            TlDispatch(std::move(block));
        else if (Clock::now() >= deadline || LinkLost())
            return condition();
    }
}

void TCliSession::WaitForParameterAnswers() {
    int polls = 0;
    while (pendingAnswers_ != 0) {
        if (PumpUntil([this] { return pendingAnswers_ == 0; }, kParameterPollMs))
            return;
        if (LinkLost() || ++polls > kParameterMaxPolls) {
            --pendingAnswers_; // no answer: written off
            return;
        }
    }
}

void TCliSession::Get(std::uint16_t id) {
    if (ParameterAnswerCounted(id))
        ++pendingAnswers_;
    TlParameterGet(id);
    WaitForParameterAnswers();
}

void TCliSession::SetByte(std::uint16_t id, std::uint8_t value) {
    ++pendingAnswers_;
    TlParameterSetByte(id, value);
    WaitForParameterAnswers();
}

void TCliSession::SetWord(std::uint16_t id, std::uint16_t value) {
    ++pendingAnswers_;
    TlParameterSetWord(id, value);
    WaitForParameterAnswers();
}

void TCliSession::SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    ++pendingAnswers_;
    TlParameterSetText(id, bytes, count);
    WaitForParameterAnswers();
}

bool TCliSession::ReadConfig(TAdapterConfig& config) {
    if (identity_.type == 2) {
        Progress("Reading the parameters ...");
        parameters_.clear();
        WalkParameterReads(GeneralReadOrder(), *this);
        WalkParameterReads(SerialReadOrder(), *this);
        if (LinkLost())
            return false;
        config = identity_;
        config.parameters = parameters_;
        return true;
    }
    if (identity_.type != 1)
        return false;
    if (!haveBlock_ || !haveBlockExt_) {
        Progress("Reading the configuration blocks ...");
        TlReadConfig(); // the router asks for the extended block behind it
        if (!PumpUntil([this] { return haveBlock_ && haveBlockExt_; }, kBlocksWaitMs))
            return false;
    }
    config = identity_;
    config.block = block_;
    config.blockExt = blockExt_;
    // The next read asks the adapter again.
    haveBlock_ = haveBlockExt_ = false;
    return true;
}

void TCliSession::WriteConfig(const TAdapterConfig& config, const std::vector<std::uint16_t>* only) {
    refused_.clear();
    if (config.type == 2) {
        Progress("Writing the parameters ...");
        const TParameterSource source = [&](std::uint16_t id) -> std::optional<TParameterValue> {
            if (only && std::find(only->begin(), only->end(), id) == only->end())
                return std::nullopt;
            const auto it = config.parameters.find(id);
            if (it == config.parameters.end())
                return std::nullopt;
            return it->second;
        };
        WalkParameterWrites(GeneralWriteOrder(), *this, source);
        Pump(kSerialWritePauseMs);
        WalkParameterWrites(SerialWriteOrder(), *this, source);
        return;
    }
    Progress("Writing the configuration blocks ...");
    TConfigRecord record;
    record.StoreConfigBlock(config.block.data(), config.block.size());
    TConfigWrite write;
    write.localNameUtf8 = record.LocalNameUtf8();
    std::copy_n(config.block.begin(), std::min(config.block.size(), write.block.size()), write.block.begin());
    if (WritesExtendedBlock(config)) {
        write.extBlock.emplace();
        std::copy_n(config.blockExt.begin(), std::min(config.blockExt.size(), write.extBlock->size()),
                    write.extBlock->begin());
    }
    SendConfigWrite(write, [this](unsigned ms) { Pump(ms); });
    // The blocks now held are the ones just written: the next read asks again.
    haveBlock_ = haveBlockExt_ = false;
}

void TCliSession::OnIdentity(const std::string& text) {
    TlParseIdentity(text);
    identity_.identity = text;
    identity_.type = AdapterType();
    identity_.version = AdapterVersion();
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
    std::copy_n(payload, std::min(length, kConfigBlockExtSize), blockExt_.begin());
    haveBlockExt_ = true;
}

void TCliSession::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    if (pendingAnswers_ > 0)
        --pendingAnswers_;
    const TParameterReply reply = DecodeParameterReply(payload, length);
    if (SetConfirmNeedsReread(reply)) {
        refused_.push_back(reply.id);
        Get(reply.id);
    }
}

void TCliSession::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    if (pendingAnswers_ > 0)
        --pendingAnswers_;
    StoreParameterReply(DecodeParameterReply(payload, length), parameters_);
}
