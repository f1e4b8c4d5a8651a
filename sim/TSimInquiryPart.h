#ifndef TESSARLINK_SIM_TSIMINQUIRYPART_H
#define TESSARLINK_SIM_TSIMINQUIRYPART_H

#include "sim/TSimAdapter.h"

#include <cstdint>
#include <vector>

struct TSimPartContext;

// The devices in range and what the adapter learns of them by radio: inquiries with their
// results and names, and remote name requests. Adapter thread only.
class TSimInquiryPart {
public:
    // The context is used until the part is destroyed.
    explicit TSimInquiryPart(const TSimPartContext& context);
    TSimInquiryPart(const TSimInquiryPart&) = delete;
    TSimInquiryPart& operator=(const TSimInquiryPart&) = delete;

    void SessionEnded();
    void StartInquiry();
    // The parameters of a remote name request: the address first. Exactly one answer, unless
    // the device keeps silent.
    void AnswerRemoteName(const std::vector<std::uint8_t>& parameters);
    // The device with this address if the last inquiry found it (before the first, if the
    // first will); nullptr otherwise.
    const TSimDevice* DeviceInRange(const BD_ADDR& address) const;

private:
    const TSimPartContext& context_;
    // The devices in range over the adapter's life: the scenario's, then the flood.
    const std::vector<TSimDevice> devices_;
    int inquiryCount_ = 0; // inquiries over the adapter's life, not only this session
};

#endif
