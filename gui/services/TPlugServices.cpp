/*
 * Checks whether a remote service's record can be the adapter's master-mode target and, when the
 * user agrees, copies the device address, PSM and server channel into the session's master-mode
 * details. InstallService runs these steps in order: the record check, a question when a target is
 * already set, a connection test on current firmware, then the copy. It finishes by opening the
 * settings page and calling ParaChanged, so the user applies the change from the main window.
 * Marking devices and recognising the target both go to core helpers, which get the stored target
 * and the state of the master-mode checkbox.
 */
#include "gui/services/TPlugServices.h"

#include "core/common/Trace.h"
#include "core/config/ServiceInstallation.h"
#include "core/devices/DeviceList.h"
#include "core/wire/Identity.h"
#include "gui/base/LocalText.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/services/TMasterModeWindow.h"

TPlugServices::TPlugServices(TMasterModeWindow& window, TAdapterSession& session)
    : window_(window), session_(session) {}

TPlugServices::~TPlugServices() = default;

bool TPlugServices::CanInstall(bool) {
    return true;
}

// A null service or a service without a record counts as not installable. On refusal the
// information box is already shown here, so callers only need to stop on false.
bool TPlugServices::IsInstallable(const TService* service) {
    if (service && service->record && IsInstallableRecord(*service->record))
        return true;
    MessageBox(Str(8024), Str(8025), MbButtons::Ok, MbIcon::Information);
    return false;
}

std::string TPlugServices::InstallService(const TDeviceInfo* device, const TService* service) {
    // Every refusal returns an empty string. Only kInstalledMark at the end means the settings
    // were changed.
    if (!device || !service || !service->record)
        return {};
    if (!IsInstallable(service))
        return {};
    TMasterModeDetails& target = session_.MasterModeTarget();
    // The question comes only when a target is already stored. Any answer but Yes leaves the
    // stored target and the window unchanged.
    if (target.TargetSet() && MessageBox(Str(1135) + window_.TargetNameText() + Str(1136), Str(1137),
                                         MbButtons::YesNo, MbIcon::Question) != MbResult::Yes)
        return {};

    const ServiceRecord& record = *service->record;
    // The test shows whether the service answers; the installation goes on either way.
    if (session_.Identity().IsCurrentFirmware())
        window_.TestConnection(device->address, record.psm, ServerChannelOf(record));

    target.SetAddress(device->address);
    // A device without a name is shown by its address text in parentheses, as TargetNameText
    // expects.
    window_.ShowTargetName(
        device->name.empty() ? QString("(%1)").arg(QString::fromLatin1(BdAddrToText(device->address).c_str()))
                             : FromLocal(device->name));
    window_.EnableMasterMode();
    target.psm = record.psm;
    target.serverChannel = ServerChannelOf(record);
    window_.ShowSettingsPage();
    Trace("TPlugServices::InstallService\n");
    window_.ParaChanged();
    MessageBox(Str(1314), Str(1315), MbButtons::Ok, MbIcon::Information);
    // The information box comes after ParaChanged, so the apply buttons are already enabled when
    // the user reads it.
    return kInstalledMark;
}

int TPlugServices::OnInstalled(const std::string&, const Uuid128&, bool) {
    return 0;
}

// The checkbox state goes along with the stored target, so a target stored while master mode is
// off can be treated differently.
void TPlugServices::MarkInstalled(TDeviceInfo& device) {
    MarkInstalledServices(device, session_.MasterModeTarget(), window_.MasterModeEnabled());
}

bool TPlugServices::IsMasterTarget(const TDeviceInfo& device) {
    return IsMasterTargetDevice(device, session_.MasterModeTarget(), window_.MasterModeEnabled());
}

bool TPlugServices::OnTestConnected(const BD_ADDR&) {
    return true;
}

bool TPlugServices::OnTestEnded() {
    return true;
}

bool TPlugServices::IsMainWindowVisible() {
    return window_.IsVisible();
}

void TPlugServices::OnLinkError() {}
