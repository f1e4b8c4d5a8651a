#ifndef TESSARLINK_GUI_CONFIG_TADAPTERTEXTVALIDATOR_H
#define TESSARLINK_GUI_CONFIG_TADAPTERTEXTVALIDATOR_H

#include <QValidator>

#include <cstddef>

// Keeps an edit within what one of the adapter's text fields holds, counted in bytes of the
// UTF-8 that is sent (the local text's, as LocalNameForAdapter and PinForAdapter make it), not
// in characters: a keystroke or a paste that would not fit whole is refused, so nothing the
// user typed is cut on its way out. A character the local character set lacks is refused too:
// it would reach the adapter as "?". Texts the program sets are not checked (a name the adapter
// sent stays as it is); an edit that starts out too long may be shortened.
class TAdapterTextValidator final : public QValidator {
    Q_OBJECT
public:
    TAdapterTextValidator(std::size_t maxBytes, QObject* parent);
    State validate(QString& input, int& position) const override;

private:
    std::size_t maxBytes_;
};

#endif
