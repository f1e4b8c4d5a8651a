/*
 * Accepts an edit only if it survives the local character-set round trip and fits maxBytes_
 * adapter bytes.
 */
#include "gui/config/TAdapterTextValidator.h"

#include "core/config/ParameterTable.h"
#include "gui/base/LocalText.h"

TAdapterTextValidator::TAdapterTextValidator(std::size_t maxBytes, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State TAdapterTextValidator::validate(QString& input, int&) const {
    const std::string local = ToLocal(input);
    if (FromLocal(local) != input)
        return Invalid;
    // A length exactly equal to maxBytes_ is still accepted.
    return AdapterBytesOfLocalText(local) <= maxBytes_ ? Acceptable : Invalid;
}
