#ifndef TESSARLINK_SIM_TSIMCONFIGPART_H
#define TESSARLINK_SIM_TSIMCONFIGPART_H

#include "sim/TSimAdapter.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TSimPartContext;

// The adapter's configuration and the session around it: the numbered parameters of a type 2
// adapter, the configuration blocks of a type 1, the local name, the identity sent once a
// session, and the session's close.
//
// Threads: the accessors may be called from any thread, everything else on the adapter's thread.
class TSimConfigPart {
public:
    // The context is used until the part is destroyed.
    explicit TSimConfigPart(const TSimPartContext& context);
    TSimConfigPart(const TSimConfigPart&) = delete;
    TSimConfigPart& operator=(const TSimConfigPart&) = delete;

    std::vector<std::uint8_t> ConfigBlock() const;
    std::vector<std::uint8_t> ConfigBlockExt() const;
    std::string LocalName() const;
    bool SessionClosed() const;
    std::optional<std::vector<std::uint8_t>> ParameterValue(std::uint16_t id) const;
    std::map<std::uint16_t, std::vector<std::uint8_t>> Parameters() const;
    std::vector<TSimParameterRequest> ParameterRequests() const;

    // Adapter thread.
    void SessionStarted();
    void SessionEnded();
    // A parameter get or set: judged, stored, logged, then answered.
    void HandleParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload);
    // The HCI command that changes the local name (opcode, length, name): the name and the
    // block's name field.
    void ChangeLocalName(const std::vector<std::uint8_t>& command);
    void WriteConfig(const std::vector<std::uint8_t>& block);
    void WriteConfigExt(const std::vector<std::uint8_t>& block);
    // The program closed the configuration session: the line leaves frame mode.
    void CloseSession();
    void AnswerReadConfig();
    void AnswerReadConfigExt();
    void AnswerReadLocalAddress();
    // The vendor version command, the last of the program's opening sequence.
    void AnswerVendorVersion();

private:
    // What becomes of a parameter request.
    enum class ParameterOutcome {
        Ignored,  // a type 1 adapter, or no id
        Silent,   // the scenario keeps it unanswered
        Refused,  // status false
        Accepted, // status true; a set is stored
    };

    // The scenario's address in HCI order, as the 2001 payload.
    std::vector<std::uint8_t> LocalAddress() const;
    ParameterOutcome JudgeParameter(std::uint16_t type, const std::vector<std::uint8_t>& payload,
                                    std::vector<std::uint8_t>& element) const;
    void SendIdentityOnce();
    void SendConfigBlock();

    const TSimPartContext& context_;

    // Shared with other threads, under mutex_.
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> configBlock_;
    std::vector<std::uint8_t> configBlockExt_;
    std::string localName_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> parameters_;
    std::vector<TSimParameterRequest> parameterRequests_;
    bool sessionClosed_ = false;

    // Adapter thread only.
    bool identitySent_ = false;
    bool configBlockDeferred_ = false;
};

#endif
