/*
 * Simulates the configuration side of an adapter. It holds the configuration blocks, the local
 * name and the numbered parameters, answers the program's reads, gets and sets through the
 * context, and records every parameter request. Values that other threads read (the blocks, the
 * name, the parameters, the requests and the closed flag) sit under one mutex. The identity flag
 * and the deferral flag are kept without the lock. A configuration block read that arrives before
 * the identity has gone out is held back, and SendIdentityOnce sends it right behind the identity.
 * SessionStarted and SessionEnded reset both flags, so each session sends the identity again.
 */
#include "sim/TSimConfigPart.h"

#include "core/common/Trace.h"
#include "core/config/ConfigBlockLayout.h"
#include "core/wire/TlFrames.h"
#include "sim/TSimLine.h"
#include "sim/TSimParameters.h"
#include "sim/TSimPartContext.h"
#include "sim/TSimWire.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// A linear search, used on the scenario's silent and refused id lists.
bool Contains(const std::vector<std::uint16_t>& ids, std::uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

// An empty block in the scenario falls back to the scenario's default block. The parameters always
// start from the scenario defaults.
TSimConfigPart::TSimConfigPart(const TSimPartContext& context)
    : context_(context),
      configBlock_(context.scenario.configBlock.empty() ? SimDefaultConfigBlock(context.scenario)
                                                        : context.scenario.configBlock),
      configBlockExt_(context.scenario.configBlockExt.empty() ? SimDefaultConfigBlockExt(context.scenario)
                                                              : context.scenario.configBlockExt),
      localName_(context.scenario.localName), parameters_(SimDefaultParameters(context.scenario)) {}

// --- What the adapter holds ---------------------------------------------------------------------

std::vector<std::uint8_t> TSimConfigPart::ConfigBlock() const {
    // Each accessor returns a copy taken under the lock, so a reader on another thread never sees
    // a value halfway through a write.
    std::lock_guard lock(mutex_);
    return configBlock_;
}

std::vector<std::uint8_t> TSimConfigPart::ConfigBlockExt() const {
    std::lock_guard lock(mutex_);
    return configBlockExt_;
}

std::string TSimConfigPart::LocalName() const {
    std::lock_guard lock(mutex_);
    return localName_;
}

bool TSimConfigPart::SessionClosed() const {
    std::lock_guard lock(mutex_);
    return sessionClosed_;
}

std::optional<std::vector<std::uint8_t>> TSimConfigPart::ParameterValue(std::uint16_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return std::nullopt;
    return it->second;
}

std::map<std::uint16_t, std::vector<std::uint8_t>> TSimConfigPart::Parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

std::vector<TSimParameterRequest> TSimConfigPart::ParameterRequests() const {
    std::lock_guard lock(mutex_);
    return parameterRequests_;
}

// --- Sessions -----------------------------------------------------------------------------------

void TSimConfigPart::SessionStarted() {
    identitySent_ = false;
    configBlockDeferred_ = false;
}

void TSimConfigPart::SessionEnded() {
    identitySent_ = false;
    configBlockDeferred_ = false;
    // Drops a delayed parameter answer that is still scheduled, so it cannot go out in a later
    // session.
    context_.line.Cancel(TSimTimerTag::Parameter);
}

void TSimConfigPart::CloseSession() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock, before the line is told to end the session.
        sessionClosed_ = true;
    }
    context_.line.EndSession();
}

// The adapter tells who it is once per session, after the program's opening sequence (its
// last frame is the vendor version command), and ahead of the first configuration block, so
// that the program knows type and version when the block arrives.
void TSimConfigPart::AnswerVendorVersion() {
    const std::string& version = context_.scenario.moduleVersion;
    std::vector<std::uint8_t> text(version.begin(), version.end());
    // The version goes out zero-terminated: "1.2" becomes the four bytes '1', '.', '2', 0.
    text.push_back(0);
    context_.Answer(TL_EV_HCI_EVENT, SimCommandComplete(HCI_VENDOR_VERSION, 0, text));
    SendIdentityOnce();
}

void TSimConfigPart::SendIdentityOnce() {
    if (identitySent_)
        return;
    // The flag is set before anything is answered. Only SessionStarted and SessionEnded clear it,
    // which limits the identity to once per session.
    identitySent_ = true;
    const TSimScenario& scenario = context_.scenario;
    const std::string text = scenario.IdentityText();
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    context_.Answer(TL_EV_IDENTITY, std::move(payload));
    // Only flag values 0 and 1 produce a search mode event; any other value sends none.
    if (scenario.searchModeFlag == 0 || scenario.searchModeFlag == 1)
        context_.Answer(TL_EV_SEARCH_MODE, {static_cast<std::uint8_t>(scenario.searchModeFlag)});
    // A block read that arrived before the identity is answered here, after the identity and any
    // search mode event.
    if (configBlockDeferred_) {
        configBlockDeferred_ = false;
        SendConfigBlock();
    }
}

std::vector<std::uint8_t> TSimConfigPart::LocalAddress() const {
    const BD_ADDR& address = context_.scenario.localAddress;
    return std::vector<std::uint8_t>(address.begin(), address.end());
}

void TSimConfigPart::AnswerReadLocalAddress() {
    // The scenario chooses the form: a command complete for HCI_READ_BD_ADDR with status 0, or the
    // local-address message.
    if (context_.scenario.localAddressViaHci)
        context_.Answer(TL_EV_HCI_EVENT, SimCommandComplete(HCI_READ_BD_ADDR, 0, LocalAddress()));
    else
        context_.Answer(TL_EV_LOCAL_BD_ADDR, LocalAddress());
}

// --- Configuration blocks and the local name ----------------------------------------------------

void TSimConfigPart::ChangeLocalName(const std::vector<std::uint8_t>& command) {
    // The declared length is read big-endian from bytes 2 and 3 and is capped at the bytes after
    // the 4-byte header. For example, a declared 20 in a 10-byte command gives 6. The name also
    // stops at its first zero byte.
    const std::size_t length = std::min<std::size_t>(SimBigEndian16(command, 2), command.size() - 4);
    const auto first = command.begin() + 4;
    const auto end = std::find(first, first + static_cast<std::ptrdiff_t>(length), 0);
    std::lock_guard lock(mutex_);
    localName_.assign(first, end);
    // The block's name field follows, its last byte kept zero.
    constexpr TBlockField field = ConfigBlockField::kLocalName;
    // A block too short to hold the name field is left as it is, and only localName_ changes.
    // Otherwise the field is zeroed and then takes at most size minus 1 bytes: with a 16-byte
    // field, a 20-character name is cut to 15 and byte 15 stays zero.
    if (configBlock_.size() >= field.end()) {
        const auto at = configBlock_.begin() + static_cast<std::ptrdiff_t>(field.offset);
        std::fill_n(at, field.size, 0);
        std::copy_n(localName_.begin(), std::min(localName_.size(), field.size - 1), at);
    }
}

void TSimConfigPart::WriteConfig(const std::vector<std::uint8_t>& block) {
    std::lock_guard lock(mutex_);
    // The block is replaced whole, as received, with no size check. Later block reads answer with
    // it.
    configBlock_ = block;
}

void TSimConfigPart::WriteConfigExt(const std::vector<std::uint8_t>& block) {
    std::lock_guard lock(mutex_);
    configBlockExt_ = block;
}

void TSimConfigPart::SendConfigBlock() {
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(mutex_);
        // The block is copied under the lock and sent outside it, so Answer never runs while the
        // mutex is held.
        block = configBlock_;
    }
    context_.Answer(TL_EV_CONFIG_BLOCK, std::move(block));
}

void TSimConfigPart::AnswerReadConfig() {
    // Only a type 1 adapter answers block reads; any other type sends nothing.
    if (context_.scenario.adapterType != 1)
        return;
    if (identitySent_)
        SendConfigBlock();
    else
        configBlockDeferred_ = true; // goes out right behind the identity
}

void TSimConfigPart::AnswerReadConfigExt() {
    if (context_.scenario.adapterType != 1)
        return;
    std::vector<std::uint8_t> block;
    {
        std::lock_guard lock(mutex_);
        block = configBlockExt_;
    }
    context_.Answer(TL_EV_CONFIG_BLOCK_EXT, std::move(block));
}

// --- Parameters ---------------------------------------------------------------------------------

// For a get, element becomes the value held; for a set, the element received.
TSimConfigPart::ParameterOutcome TSimConfigPart::JudgeParameter(std::uint16_t type,
                                                                const std::vector<std::uint8_t>& payload,
                                                                std::vector<std::uint8_t>& element) const {
    const TSimScenario& scenario = context_.scenario;
    // A type 1 adapter, or a payload too short to hold the 2-byte id, leaves the request ignored
    // and unanswered.
    if (scenario.adapterType != 2 || payload.size() < 2)
        return ParameterOutcome::Ignored;
    const std::uint16_t id = SimBigEndian16(payload, 0);
    // The checks run in a fixed order. Silent wins over refused, refused wins over a held value,
    // and an id that is not held is refused.
    if (scenario.allParametersSilent || Contains(scenario.silentParameters, id))
        return ParameterOutcome::Silent;
    if (Contains(scenario.refusedParameters, id))
        return ParameterOutcome::Refused;
    std::lock_guard lock(mutex_);
    const auto held = parameters_.find(id);
    if (held == parameters_.end())
        return ParameterOutcome::Refused;
    // A get copies the held value as it stands, and the payload beyond the id is not read.
    if (type == TL_PARAMETER_GET) {
        element = held->second;
        return ParameterOutcome::Accepted;
    }
    // The element right behind the id; bytes after it are no part of the value.
    const std::size_t size = SimElementSize(payload.data() + 2, payload.size() - 2);
    if (size == 0)
        return ParameterOutcome::Refused;
    element.assign(payload.begin() + 2, payload.begin() + 2 + static_cast<std::ptrdiff_t>(size));
    // The held value is passed for comparison. It is replaced only later, in HandleParameter, and
    // only when the set is accepted.
    return SimAcceptsValue(id, element, held->second) ? ParameterOutcome::Accepted
                                                      : ParameterOutcome::Refused;
}

void TSimConfigPart::HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    const bool set = type == TL_PARAMETER_SET;
    std::vector<std::uint8_t> element;
    const ParameterOutcome outcome = JudgeParameter(type, payload, element);
    // Stored first, as for every frame: whoever waits for the request sees its effect.
    if (payload.size() >= 2) {
        const std::uint16_t id = SimBigEndian16(payload, 0);
        std::lock_guard lock(mutex_);
        // Every request with an id is recorded, whether ignored, silent, refused or accepted.
        parameterRequests_.push_back({set, id});
        if (set && outcome == ParameterOutcome::Accepted)
            parameters_[id] = element;
    }
    context_.line.LogFrameToAdapter(type, payload);
    // Ignored and silent requests are still logged but get no answer. Only a payload with no id is
    // traced.
    if (outcome == ParameterOutcome::Ignored || outcome == ParameterOutcome::Silent) {
        if (payload.size() < 2)
            Trace("TSimAdapter: parameter request of %zu bytes\n", payload.size());
        return;
    }
    const std::uint16_t id = SimBigEndian16(payload, 0);
    const bool ok = outcome == ParameterOutcome::Accepted;
    std::uint16_t answerType;
    std::vector<std::uint8_t> answer;
    if (set) {
        answerType = TL_EV_PARAMETER_SET_CONFIRM;
        // A set is answered with the id and a status only; the received element is not echoed.
        answer = SimParameterConfirm(id, ok);
    } else if (ok && id == SimParam::LOCAL_BD_ADDR) {
        // The adapter gives its address only by the local-address message; the program waits for
        // no parameter answer to this get.
        answerType = TL_EV_LOCAL_BD_ADDR;
        answer = LocalAddress();
    } else {
        answerType = TL_EV_PARAMETER_ANSWER;
        answer = SimParameterAnswer(id, ok, element);
    }
    // With a positive delay, a copy of the answer goes into a timer task under the Parameter tag,
    // which SessionEnded cancels. The task captures this.
    if (context_.scenario.parameterDelay > std::chrono::milliseconds::zero())
        context_.line.Schedule(context_.scenario.parameterDelay, TSimTimerTag::Parameter,
                               [this, answerType, answer] { context_.Answer(answerType, answer); });
    else
        context_.Answer(answerType, std::move(answer));
}
