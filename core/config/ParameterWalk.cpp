/*
 * Carries out the parameter walks. The walk functions go through a step list, applying each step's
 * pause before its request. TParameterFrameSender forwards each request unchanged to the frame
 * writer. SendParameterWrite gets the value from the source, picks the set request that matches
 * the table's form, sends it, and then zero-fills the value's bytes.
 */
#include "core/config/ParameterWalk.h"

#include "core/wire/TlFrames.h"

#include <algorithm>

void TParameterFrameSender::Get(std::uint16_t id) {
    frames_.ParameterGet(id);
}

void TParameterFrameSender::SetByte(std::uint16_t id, std::uint8_t value) {
    frames_.ParameterSetByte(id, value);
}

void TParameterFrameSender::SetWord(std::uint16_t id, std::uint16_t value) {
    frames_.ParameterSetWord(id, value);
}

void TParameterFrameSender::SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    frames_.ParameterSetText(id, bytes, count);
}

void WalkParameterReads(std::span<const TParameterStep> steps, TParameterRequests& requests) {
    for (const TParameterStep& step : steps) {
        // Stopping is checked before each step, so a request already sent completes and no further
        // requests follow. The write walk does not check it.
        if (requests.Stopping())
            return;
        requests.Pause(step.pauseBeforeMs);
        requests.Get(step.id);
    }
}

bool SendParameterWrite(std::uint16_t id, const TParameterSource& source, TParameterSender& sender) {
    const TParameterInfo* info = FindParameter(id);
    // The source is asked for a value even when the id is unknown or its form is None.
    std::optional<TParameterValue> value = source(id);
    if (!info || !value || info->form == TParameterForm::None)
        return false;
    switch (info->form) {
    case TParameterForm::Byte:
        // Only the low byte of number is sent, so 0x0132 goes out as 0x32.
        sender.SetByte(id, static_cast<std::uint8_t>(value->number));
        break;
    case TParameterForm::Word:
        sender.SetWord(id, static_cast<std::uint16_t>(value->number));
        break;
    case TParameterForm::Text:
        sender.SetText(id, value->bytes.data(), static_cast<std::uint8_t>(value->bytes.size()));
        break;
    case TParameterForm::None:
        break;
    }
    std::fill(value->bytes.begin(), value->bytes.end(), 0);
    return true;
}

void WalkParameterWrites(std::span<const TParameterStep> steps, TParameterRequests& requests,
                         const TParameterSource& source) {
    for (const TParameterStep& step : steps) {
        // The pause runs even for a step whose parameter is left out, and the result of
        // SendParameterWrite is not used.
        requests.Pause(step.pauseBeforeMs);
        SendParameterWrite(step.id, source, requests);
    }
}
