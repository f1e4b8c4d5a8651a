#ifndef TESSARLINK_SIM_TSIMLINE_H
#define TESSARLINK_SIM_TSIMLINE_H

#include "sim/TSimAdapter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

// The simulated adapter's serial line: the pseudo-terminal, the adapter's thread and its poll
// loop, reading, paced writing, the log, and the line modes (the baud rate watch, the
// plug-and-play answer at 1200 baud, the handshake). What the adapter does with a frame is the
// client's business (TSimFirmware); the line hands it whole frames and sends what it answers.

// Delayed actions on the adapter's thread, cancelled by kind.
enum class TSimTimerTag { Pnp, Inquiry, Parameter, Connection, ServiceSearch };

// The adapter's behaviour as the line sees it. Every call comes on the adapter's thread.
class TSimLineClient {
public:
    // A whole frame from the program, in frame mode. The client logs it
    // (TSimLine::LogFrameToAdapter) once its effect is in place: whoever waits for the frame in
    // the log then sees the effect.
    virtual void FrameReceived(std::uint16_t type, const std::vector<std::uint8_t>& payload) = 0;
    // The handshake opened a configuration session.
    virtual void SessionStarted() = 0;
    // The session is over: a new search at 1200 baud, the program closed the port, or the client
    // ended it (EndSession). The line has left frame mode already.
    virtual void SessionEnded() = 0;

protected:
    ~TSimLineClient() = default;
};

class TSimLine {
public:
    using Clock = std::chrono::steady_clock;

    // Both are used until the line is destroyed.
    TSimLine(const TSimScenario& scenario, TSimLineClient& client);
    ~TSimLine(); // stops, closes the log file
    TSimLine(const TSimLine&) = delete;
    TSimLine& operator=(const TSimLine&) = delete;

    // As in TSimAdapter. Start, Stop and the destructor must not race with other calls.
    bool Start(std::string* error);
    void Stop();
    const std::string& PortName() const;
    void HangUp();
    // As in TSimAdapter; not while Start or Stop run.
    void Unplug();
    bool Replug(std::string* error);
    bool Plugged() const;
    bool InFrameMode() const;

    // Output, from any thread: logged when queued, whole, in the order of the wire. Nothing is
    // taken without a line.
    void SendFrame(std::uint16_t type, std::vector<std::uint8_t> payload);
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    // The log, from any thread.
    std::vector<TSimLogEntry> Log() const;
    bool WaitFor(const std::function<bool(const std::vector<TSimLogEntry>&)>& condition,
                 std::chrono::milliseconds timeout) const;
    bool WaitForBytesToAdapter(std::size_t count, std::chrono::milliseconds timeout) const;
    void SetLogFile(const std::string& path);

    // For the client, on the adapter's thread.
    void LogFrameToAdapter(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    void Schedule(Clock::duration delay, TSimTimerTag tag, std::function<void()> action);
    void Cancel(TSimTimerTag tag);
    // Back to the state before the handshake (frames that still follow switch to frame mode
    // again at once); the client hears SessionEnded.
    void EndSession();

private:
    struct Timer {
        Clock::time_point when;
        TSimTimerTag tag;
        std::function<void()> action;
    };

    bool Open(std::string* error);
    void CloseAll();
    void StopThread();
    bool PublishLink(std::string* error);
    void RemoveLink();
    void Run();

    void AddLog(TSimLogEntry::Direction direction, TSimLogEntry::Kind kind, std::uint16_t type,
                std::vector<std::uint8_t> payload);
    void WriteLogLineLocked(const TSimLogEntry& entry);
    void Enqueue(const std::vector<std::uint8_t>& bytes, TSimLogEntry::Kind kind, std::uint16_t type,
                 std::vector<std::uint8_t> payload);
    void WakeLocked();

    // Adapter thread.
    bool Pending(TSimTimerTag tag) const;
    void RunDueTimers();
    void WriteSome();
    void DoHangUp();
    void WatchSpeed();
    void ReadNotify();
    void PortOpened();
    void PortClosed();
    void ReadMaster();
    void ProcessBytes();
    bool TakeHandshake();
    void SchedulePnpAnswer();

    const TSimScenario& scenario_;
    TSimLineClient& client_;
    std::string portName_;
    int master_ = -1;
    int heldSlave_ = -1; // never read: keeps the line alive while the program closes and reopens
    int wake_ = -1;      // eventfd: Stop, HangUp and queued output
    int notify_ = -1;    // inotify on the slave path: the program opens and closes the port
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> hangUpRequested_{false};
    std::atomic<bool> frameMode_{false};
    Clock::time_point origin_ = Clock::now();
    bool started_ = false;
    std::atomic<bool> plugged_{false};

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // new log entry, bytes read, or the hang-up done
    std::vector<TSimLogEntry> log_;
    std::deque<std::uint8_t> outQueue_;
    std::FILE* logFile_ = nullptr;
    bool lineUp_ = false; // from Start until the hang-up or Stop: output is taken
    std::size_t bytesIn_ = 0;

    // Adapter thread only.
    speed_t speed_ = B0;
    std::vector<std::uint8_t> rx_; // handshake or frame bytes not used yet
    std::vector<Timer> timers_;
    Clock::time_point nextWrite_{};
};

#endif
