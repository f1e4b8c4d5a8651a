#ifndef TESSARLINK_CORE_CONFIG_PARAMETERWALK_H
#define TESSARLINK_CORE_CONFIG_PARAMETERWALK_H

#include "core/config/ParameterTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class TFrameWriter;

// The walk over a fixed order of parameter requests, for every front end: the program's windows
// and the command-line companion send the same requests in the same order with the same pauses.
// The front end supplies the requests (each sends and then waits for its answer, see
// kParameterPollMs) and the pauses, which keep handling received frames.

// The wait after each request: polls of kParameterPollMs until no answer is outstanding; after
// kParameterMaxPolls polls without one, the request is written off.
constexpr unsigned kParameterPollMs = 10;
constexpr int kParameterMaxPolls = 100;

// Puts the parameter requests on the line.
class TParameterSender {
public:
    virtual void Get(std::uint16_t id) = 0;
    virtual void SetByte(std::uint16_t id, std::uint8_t value) = 0;
    virtual void SetWord(std::uint16_t id, std::uint16_t value) = 0;
    virtual void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) = 0;

protected:
    ~TParameterSender() = default;
};

// The requests as the adapter takes them, straight to a session's frame writer; it neither
// waits nor counts answers (that is the front end's part).
class TParameterFrameSender final : public TParameterSender {
public:
    explicit TParameterFrameSender(TFrameWriter& frames) : frames_(frames) {}

    void Get(std::uint16_t id) override;
    void SetByte(std::uint16_t id, std::uint8_t value) override;
    void SetWord(std::uint16_t id, std::uint16_t value) override;
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override;

private:
    TFrameWriter& frames_;
};

// A sender whose requests also wait for their answers, with the pauses of a walk in between.
class TParameterRequests : public TParameterSender {
public:
    virtual void Pause(unsigned milliseconds) = 0;
    // A read stops early when this turns true (the program is ending).
    virtual bool Stopping() const { return false; }

protected:
    ~TParameterRequests() = default;
};

// The value to send for a parameter; none leaves the parameter out.
using TParameterSource = std::function<std::optional<TParameterValue>(std::uint16_t id)>;

// The set request of one step of a write walk, in the form the table gives, with the value the
// source hands out now; false, and nothing sent, when there is none. The value's bytes are
// wiped afterwards (the PIN is among them).
bool SendParameterWrite(std::uint16_t id, const TParameterSource& source, TParameterSender& sender);

// Each step: its pause, then its get request.
void WalkParameterReads(std::span<const TParameterStep> steps, TParameterRequests& requests);
// Each step: its pause, then its set request in the form the table gives, with the value the
// source hands out. Bytes of a sent value are wiped afterwards (the PIN is among them).
void WalkParameterWrites(std::span<const TParameterStep> steps, TParameterRequests& requests,
                         const TParameterSource& source);

#endif
