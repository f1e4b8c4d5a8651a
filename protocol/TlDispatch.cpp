/*
 * Routes each received frame block to the windows through one handler object, whose overrides
 * mostly forward to the global entry points of DispatchTargets. Adapter events and service-search
 * responses are passed on only while a dialog or query is there to take them. The identity message
 * does the most: it fills the firmware field, parses the identity, reads all parameters for
 * adapter type 2, and checks for old firmware only on the first identity after start or after
 * ResetFirstVersionCheck.
 */
#include "protocol/TlDispatch.h"

#include "ui_TForm1.h"

#include "common/Trace.h"
#include "config/TForm1.h"
#include "gui/MessageBox.h"
#include "gui/Strings.h"
#include "protocol/DispatchTargets.h"
#include "protocol/Identity.h"
#include "protocol/TextConversion.h"
#include "protocol/TlDecode.h"
#include "protocol/TlFrames.h"

namespace {

// True until the first identity message arrives; ResetFirstVersionCheck sets it again, so the next
// identity repeats the firmware check.
bool firstVersionCheck = true;

// Texts from the adapter are kept in the local character set once converted; the identity
// and version texts are taken as such too.
QString LocalText(const std::string& text) {
    return QString::fromStdString(LocalToDisplayUtf8(text));
}

// Hands every routed message to the window or list that owns it.
class TGuiDispatchHandlers final : public TDispatchHandlers {
public:
    // At most one dialog gets the event, the service discovery dialog before the test dialog; when
    // neither is shown, the event is dropped.
    void OnAdapterEvent(const std::uint8_t* frame, std::size_t size) override {
        if (ServiceDiscoveryDialogVisible())
            ServiceDiscoveryDialogOnAdapterEvent(frame, size);
        else if (TestConnectionDialogVisible())
            TestConnectionDialogOnAdapterEvent(frame, size);
    }
    void OnPinRequest(const std::uint8_t* payload, std::size_t length) override {
        ::OnPinRequest(payload, length);
    }
    void OnServiceSearchResponse(const std::uint8_t* frame, std::size_t size) override {
        if (AdapterSearchQueryRunning())
            AdapterSearchDispatchResponse(frame, size);
    }
    // Changes of search mode are taken and ignored.
    void OnSearchModeChanged(bool) override {}
    void OnConfigBlock(const std::uint8_t* payload, std::size_t length) override {
        ::OnConfigBlock(payload, length);
    }
    // Only the extended block enables the connected-to group, and only after the block has been
    // stored and shown.
    void OnConfigBlockExt(const std::uint8_t* payload, std::size_t length) override {
        ::OnConfigBlockExt(payload, length);
        EnableConnectedToGroup();
    }
    // The text is shown before it is parsed, and AdapterType is asked only after TlParseIdentity
    // has taken the text.
    void OnIdentity(const std::string& text) override {
        if (TForm1* form = Form1())
            form->Controls().EFirmwareVersion->setText(LocalText(text));
        TlParseIdentity(text);
        if (AdapterType() == 2)
            ReadAllParameters();
        if (firstVersionCheck) {
            firstVersionCheck = false;
            CheckOldFirmware();
        }
    }
    void OnLocalBdAddr(const BD_ADDR& address) override {
        if (TForm1* form = Form1())
            form->Controls().EBD_ADDR->setText(QString::fromLatin1(BdAddrToText(address)));
    }
    void OnModuleVersion(const std::string& text) override {
        if (TForm1* form = Form1())
            form->Controls().EEBMRevision->setText(LocalText(text));
    }
    void OnLocalName(const std::string& localName) override {
        if (TForm1* form = Form1())
            form->ShowLocalName(LocalText(localName));
    }
    void OnInquiryResult(const TInquiryResult& result) override { ::OnInquiryResult(result); }
    void OnInquiryComplete(std::uint8_t) override { ::OnInquiryComplete(); }
    void OnRemoteName(std::uint8_t status, const BD_ADDR* address, const std::string& utf8Name) override {
        ::OnRemoteName(status, address, utf8Name);
    }
    void NextNameRequest() override { ::NextNameRequest(); }
    void OnServiceRecord(std::unique_ptr<ServiceRecord> record) override {
        AdapterSearchAddService(std::move(record));
    }
    void OnPairedDevice(const BD_ADDR& address) override { ::OnPairedDevice(address); }
    void OnPairedListEnd() override { ::OnPairedListEnd(); }
    void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) override {
        ::OnParameterSetConfirm(payload, length);
    }
    void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) override {
        ::OnParameterAnswer(payload, length);
    }
};

} // namespace

// A null block is ignored. The frame's size is its header plus the length TlFrameLength reads from
// it; the handler object is made on the first frame and kept for all later ones.
void TlDispatch(FrameBlock block) {
    if (!block)
        return;
    static TGuiDispatchHandlers handlers;
    const std::size_t size = kFrameHeaderSize + TlFrameLength(block.get());
    TlRouteFrame(block.get(), size, handlers);
    // The block goes with this function's argument, whatever the type was.
}

void StartDeviceSearch() {
    SetSearchActivity(true);
    if (TForm1* form = Form1())
        form->SetStatusText(0, Str(10003));
    // Sets how long the inquiry runs before starting it.
    TlSetInquiryDuration(8);
    TlHciInquiry();
}

// Warns only for adapter type 1 with a version below kCurrentFirmwareVersion; other adapter types
// are never warned here.
void CheckOldFirmware() {
    if (AdapterType() == 1 && AdapterVersion() < kCurrentFirmwareVersion)
        MessageBox(Str(1352), Str(1353), MbButtons::Ok, MbIcon::Information);
}

void ResetFirstVersionCheck() {
    firstVersionCheck = true;
}
