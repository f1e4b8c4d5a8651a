/*
 * Traces the text chosen for a failure code, then shows it with its caption in a modal information
 * box.
 */
#include "gui/base/ErrorText.h"

#include "core/common/Trace.h"
#include "core/wire/ErrorTexts.h"
#include "gui/base/MessageBox.h"

void ErrorText(unsigned code) {
    const TErrorBox box = ErrorTextBox(code);
    Trace("ErrorText: %s\n", box.text.c_str());
    MessageBox(QString::fromStdString(box.text), QString::fromStdString(box.caption), MbButtons::Ok,
               MbIcon::Information);
}
