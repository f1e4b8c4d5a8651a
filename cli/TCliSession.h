#ifndef TESSARLINK_CLI_TCLISESSION_H
#define TESSARLINK_CLI_TCLISESSION_H

#include "cli/CliInterrupts.h"
#include "core/config/ParameterWalk.h"
#include "core/config/TAdapterConfig.h"
#include "core/session/TAdapterSession.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlDecode.h"
#include "core/wire/TlDispatch.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The companion's configuration session with the adapter: the program's search and handshake
// (or the named port opened directly), its reader thread, its opening requests, and the same
// parameter and block exchange as the program's windows, with frames dispatched in this one
// thread instead of a GUI loop. It owns the adapter session (identity, routing, receivers, frame
// writer) and its own port object, so several sessions, one per adapter, may run at once, each
// in a thread of its own; a signal wakes them all.
class TCliSession final : public TDispatchHandlers, public TParameterRequests {
public:
    // progress: say on err what is being done (err is a terminal).
    TCliSession(std::ostream& err, bool progress);
    // Ends the configuration session (502) and closes the port.
    ~TCliSession() override;
    TCliSession(const TCliSession&) = delete;
    TCliSession& operator=(const TCliSession&) = delete;

    // Finds the adapter on COM1, then COM2, or opens port directly, then sends the opening
    // requests and waits for the identity (type 1: and both blocks). False with a message on err.
    bool Open(const std::string& port);
    // The port the adapter was found on.
    const std::string& PortName() const { return portName_; }
    // The adapter went away, or the reader gave up.
    bool LinkLost() const;
    // A signal arrived: every wait ends at once and no new request goes out.
    bool Interrupted() const;
    // 128 + the signal, the exit code of an interrupted command.
    int InterruptExitCode() const;
    // What the command was doing when the signal came, said when the session closes; without
    // one the session says how far its own reads and writes got.
    void SetInterruptNote(std::string note) { interruptNote_ = std::move(note); }
    // The command to run again after an interrupted write ("restore", "set").
    void SetCommand(std::string name) { command_ = std::move(name); }
    // Says text on the error stream when it is a terminal.
    void Progress(const std::string& text);
    // The adapter this session talks to: its frames, receivers and identity.
    TAdapterSession& Adapter() { return adapter_; }

    // Who the adapter is and its configuration as it holds it now (type 2: the program's read
    // orders; type 1: both blocks, requested again unless they have just arrived).
    bool ReadConfig(TAdapterConfig& config);
    // Writes config: type 2 in the program's write orders, only the parameters in `only` when
    // given; type 1 both blocks as the program's Apply sends them.
    void WriteConfig(const TAdapterConfig& config, const std::vector<std::uint16_t>* only = nullptr);
    // Parameters the adapter refused to set during the last write.
    const std::vector<std::uint16_t>& RefusedParameters() const { return refused_; }

    // Dispatches received frames for the given time, or until condition holds (true then).
    // Both end at once on an interrupt.
    void Pump(unsigned milliseconds);
    bool PumpUntil(const std::function<bool()>& condition, unsigned milliseconds);
    // The same, but an interrupt does not end it: for finishing the request on the line.
    bool FinishUntil(const std::function<bool()>& condition, unsigned milliseconds);

    const TAdapterConfig& Identity() const { return identity_; }

    // TParameterRequests: each request waits for its answer as the program does.
    void Pause(unsigned milliseconds) override { Pump(milliseconds); }
    void Get(std::uint16_t id) override;
    void SetByte(std::uint16_t id, std::uint8_t value) override;
    void SetWord(std::uint16_t id, std::uint16_t value) override;
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override;
    bool Stopping() const override { return LinkLost() || Interrupted(); }

    // TDispatchHandlers.
    void OnIdentity(const std::string& text) override;
    void OnLocalBdAddr(const BD_ADDR& address) override;
    void OnModuleVersion(const std::string& text) override;
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override;
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override;
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override;

private:
    friend void RequestCliInterrupt(int signal);

    // The port object as frame sink, but once interrupted it lets only frames pass that end
    // something (the session close, disconnects) and the rest of a frame already begun.
    class TInterruptGate final : public TFrameSink {
    public:
        explicit TInterruptGate(TFrameSink& port) : port_(port) {}
        int WriteData(int count, const std::uint8_t* data) override;
        // While set, every frame passes: a write that must not stop halfway.
        void SetFinishing(bool finishing) { finishing_ = finishing; }

    private:
        TFrameSink& port_;
        bool finishing_ = false;
        std::size_t frameLeft_ = 0; // bytes of the frame being written still to come
    };

    bool Wait(const std::function<bool()>& condition, unsigned milliseconds, bool interruptible);
    void WaitForParameterAnswers();
    // Counts a parameter set of a write as written.
    void CountWritten();
    // Says a failed read or write of the port on the error stream, once.
    void SayPortError();
    std::string InterruptAccount() const;
    std::string RetryCommand() const;
    void Close();

    std::ostream& err_;
    bool progress_;
    TAdapterSession adapter_;
    // The parameter requests on their way to the adapter's frame writer.
    TParameterFrameSender parameterFrames_{adapter_.Frames()};
    std::unique_ptr<TAsyncComm> comm_;
    std::unique_ptr<TReadC99> reader_;
    std::unique_ptr<TInterruptGate> gate_;
    bool registered_ = false;
    bool sessionOpen_ = false;
    std::string portName_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<FrameBlock> queue_;

    TAdapterConfig identity_;
    bool haveIdentity_ = false;
    bool haveModule_ = false;
    bool haveBlock_ = false;
    bool haveBlockExt_ = false;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> blockExt_;
    std::map<std::uint16_t, TParameterValue> parameters_;
    std::vector<std::uint16_t> refused_;
    int pendingAnswers_ = 0;
    // A failed read or write of the port, under queueMutex_: the hook notes it, SayPortError
    // says it once.
    enum class TPortErrorSeen { None, Read, Write };
    TPortErrorSeen portError_ = TPortErrorSeen::None;
    bool portErrorSaid_ = false;

    // How far the command got, for the account of an interrupt.
    enum class TStage { Searching, Reading, Read, Writing, Written, Verifying, Verified };
    TStage stage_ = TStage::Searching;
    std::size_t writeTotal_ = 0; // parameters (type 2) the write sends
    std::size_t written_ = 0;
    std::string interruptNote_;
    std::string command_;
};

#endif
