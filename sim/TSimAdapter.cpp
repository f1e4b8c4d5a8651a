/*
 * Forwards each public call to one of two objects held in Impl: line I/O, the exchange log and the
 * waits go to TSimLine, and what the adapter stores (configuration blocks, local name, parameters,
 * pairings, open test connections) is read from TSimFirmware. Impl owns the scenario both are
 * built from. Start must come before anything goes over the line. The destructor stops the line
 * before Impl is destroyed.
 */
#include "sim/TSimAdapter.h"

#include "sim/TSimFirmware.h"
#include "sim/TSimLine.h"

#include <algorithm>

// The line does the I/O, the firmware what the adapter does with each frame. The firmware comes
// first so that it outlives the line's thread.
struct TSimAdapter::Impl {
    // Members initialize in declaration order, so scenario is filled from s before firmware and
    // line are built from it. Reordering the fields would hand them a scenario not yet
    // initialized.
    explicit Impl(TSimScenario s)
        : scenario(std::move(s)), firmware(scenario, line), line(scenario, firmware) {}

    TSimScenario scenario;
    TSimFirmware firmware;
    TSimLine line;
};

namespace {

// Copies the matching entries in log order. Raw entries (plug-and-play and handshake bytes) never
// match, whatever their direction.
std::vector<TSimLogEntry> Frames(const std::vector<TSimLogEntry>& log, TSimLogEntry::Direction direction) {
    std::vector<TSimLogEntry> frames;
    for (const TSimLogEntry& entry : log) {
        if (entry.kind == TSimLogEntry::Kind::Frame && entry.direction == direction)
            frames.push_back(entry);
    }
    return frames;
}

} // namespace

TSimAdapter::TSimAdapter(TSimScenario scenario) : impl_(std::make_unique<Impl>(std::move(scenario))) {}

// Stopping the line's thread here, before impl_ is destroyed, keeps that thread from running while
// the firmware and line it uses are torn down.
TSimAdapter::~TSimAdapter() {
    Stop();
}

bool TSimAdapter::Start(std::string* error) {
    return impl_->line.Start(error);
}

void TSimAdapter::Stop() {
    impl_->line.Stop();
}

const std::string& TSimAdapter::PortName() const {
    return impl_->line.PortName();
}

void TSimAdapter::HangUp() {
    impl_->line.HangUp();
}

void TSimAdapter::Unplug() {
    impl_->line.Unplug();
}

bool TSimAdapter::Replug(std::string* error) {
    return impl_->line.Replug(error);
}

bool TSimAdapter::Plugged() const {
    return impl_->line.Plugged();
}

void TSimAdapter::SendFrame(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    impl_->line.SendFrame(type, payload);
}

void TSimAdapter::SendRaw(const std::vector<std::uint8_t>& bytes) {
    impl_->line.SendRaw(bytes);
}

std::vector<TSimLogEntry> TSimAdapter::Log() const {
    return impl_->line.Log();
}

// Log() copies the whole log under its lock, then Frames filters the copy, so the result is a
// snapshot.
std::vector<TSimLogEntry> TSimAdapter::FramesToAdapter() const {
    return Frames(Log(), TSimLogEntry::Direction::ToAdapter);
}

std::vector<TSimLogEntry> TSimAdapter::FramesFromAdapter() const {
    return Frames(Log(), TSimLogEntry::Direction::FromAdapter);
}

bool TSimAdapter::WaitForFrame(std::uint16_t type, std::chrono::milliseconds timeout,
                               std::size_t count) const {
    // The condition recounts the whole log on every check, so frames sent before this call count
    // too. With count 2 and one frame of the type already logged, it returns true on the next one;
    // count 0 holds at once.
    return WaitFor(
        [type, count](const std::vector<TSimLogEntry>& log) {
            const auto seen = std::count_if(log.begin(), log.end(), [type](const TSimLogEntry& entry) {
                return entry.kind == TSimLogEntry::Kind::Frame &&
                       entry.direction == TSimLogEntry::Direction::ToAdapter && entry.type == type;
            });
            return static_cast<std::size_t>(seen) >= count;
        },
        timeout);
}

bool TSimAdapter::WaitForBytesToAdapter(std::size_t count, std::chrono::milliseconds timeout) const {
    return impl_->line.WaitForBytesToAdapter(count, timeout);
}

bool TSimAdapter::WaitFor(const std::function<bool(const std::vector<TSimLogEntry>&)>& condition,
                          std::chrono::milliseconds timeout) const {
    return impl_->line.WaitFor(condition, timeout);
}

void TSimAdapter::SetLogFile(const std::string& path) {
    impl_->line.SetLogFile(path);
}

bool TSimAdapter::InFrameMode() const {
    return impl_->line.InFrameMode();
}

std::vector<std::uint8_t> TSimAdapter::ConfigBlock() const {
    return impl_->firmware.ConfigBlock();
}

std::vector<std::uint8_t> TSimAdapter::ConfigBlockExt() const {
    return impl_->firmware.ConfigBlockExt();
}

std::string TSimAdapter::LocalName() const {
    return impl_->firmware.LocalName();
}

bool TSimAdapter::SessionClosed() const {
    return impl_->firmware.SessionClosed();
}

std::optional<std::vector<std::uint8_t>> TSimAdapter::ParameterValue(std::uint16_t id) const {
    return impl_->firmware.ParameterValue(id);
}

std::map<std::uint16_t, std::vector<std::uint8_t>> TSimAdapter::Parameters() const {
    return impl_->firmware.Parameters();
}

std::vector<TSimParameterRequest> TSimAdapter::ParameterRequests() const {
    return impl_->firmware.ParameterRequests();
}

std::vector<BD_ADDR> TSimAdapter::Pairings() const {
    return impl_->firmware.Pairings();
}

std::size_t TSimAdapter::OpenTestConnections() const {
    return impl_->firmware.OpenTestConnections();
}
