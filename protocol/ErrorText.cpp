/*
 * Traces an error code's text, then shows that text with its caption in an information box.
 */
#include "protocol/ErrorText.h"

#include "common/Trace.h"
#include "gui/MessageBox.h"
#include "protocol/ErrorTexts.h"

void ErrorText(unsigned code) {
    const TErrorBox box = ErrorTextBox(code);
    Trace("ErrorText: %s\n", box.text.c_str());
    MessageBox(QString::fromStdString(box.text), QString::fromStdString(box.caption), MbButtons::Ok,
               MbIcon::Information);
}
