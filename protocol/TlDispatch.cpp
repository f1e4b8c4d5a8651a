#include "protocol/TlDispatch.h"

#include "config/TForm1.h"
#include "gui/Strings.h"
#include "protocol/TlFrames.h"

void TlDispatch(FrameBlock block) {
    // Routing by message type follows; until then every frame is only released.
    block.reset();
}

void StartDeviceSearch() {
    if (TForm1* form = Form1())
        form->SetStatusText(0, Str(10003));
    TlSetInquiryDuration(8);
    TlHciInquiry();
}
