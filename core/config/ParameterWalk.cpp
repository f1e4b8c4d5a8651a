#include "core/config/ParameterWalk.h"

#include <algorithm>

void WalkParameterReads(std::span<const TParameterStep> steps, TParameterRequests& requests) {
    for (const TParameterStep& step : steps) {
        if (requests.Stopping())
            return;
        requests.Pause(step.pauseBeforeMs);
        requests.Get(step.id);
    }
}

void WalkParameterWrites(std::span<const TParameterStep> steps, TParameterRequests& requests,
                         const TParameterSource& source) {
    for (const TParameterStep& step : steps) {
        requests.Pause(step.pauseBeforeMs);
        const TParameterInfo* info = FindParameter(step.id);
        std::optional<TParameterValue> value = source(step.id);
        if (!info || !value)
            continue;
        switch (info->form) {
        case TParameterForm::Byte:
            requests.SetByte(step.id, static_cast<std::uint8_t>(value->number));
            break;
        case TParameterForm::Word:
            requests.SetWord(step.id, static_cast<std::uint16_t>(value->number));
            break;
        case TParameterForm::Text:
            requests.SetText(step.id, value->bytes.data(), static_cast<std::uint8_t>(value->bytes.size()));
            break;
        case TParameterForm::None:
            break;
        }
        std::fill(value->bytes.begin(), value->bytes.end(), 0);
    }
}
