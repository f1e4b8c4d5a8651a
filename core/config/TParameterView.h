#ifndef TESSARLINK_CORE_CONFIG_TPARAMETERVIEW_H
#define TESSARLINK_CORE_CONFIG_TPARAMETERVIEW_H

#include "core/config/ParameterTable.h"

#include <cstdint>
#include <optional>

// A window that shows numbered parameters of the newer adapters. Each parameter belongs to
// exactly one window; the parameter code asks every window and the one that holds it answers.
class TParameterView {
public:
    // The value to send for id; none when this window does not hold id, or has no value for
    // it (no baud rate chosen).
    virtual std::optional<TParameterValue> ParameterValue(std::uint16_t id) const = 0;
    // The adapter reported a value with success. A window ignores ids it does not hold.
    virtual void ShowParameter(const TParameterReply& reply) = 0;
    // The adapter does not know id: its controls are disabled and set to what stands for
    // "not there".
    virtual void MarkParameterUnsupported(std::uint16_t id) = 0;

protected:
    ~TParameterView() = default;
};

#endif
