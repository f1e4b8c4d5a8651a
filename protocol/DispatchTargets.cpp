// Entry points of windows and lists that this program does not have yet. Each takes its
// message and lets it go; the window that owns it replaces its entry here.
#include "protocol/DispatchTargets.h"

bool ServiceDiscoveryDialogVisible() {
    return false;
}
void ServiceDiscoveryDialogOnAdapterEvent(const std::uint8_t*, std::size_t) {}
bool TestConnectionDialogVisible() {
    return false;
}
void TestConnectionDialogOnAdapterEvent(const std::uint8_t*, std::size_t) {}

bool AdapterSearchQueryRunning() {
    return false;
}
void AdapterSearchDispatchResponse(const std::uint8_t*, std::size_t) {}
void AdapterSearchAddService(std::unique_ptr<ServiceRecord>) {}

void OnPinRequest(const std::uint8_t*, std::size_t) {}

void OnInquiryResult(const TInquiryResult&) {}
void OnInquiryComplete() {}
void OnRemoteName(std::uint8_t, const BD_ADDR*, const std::string&) {}
void NextNameRequest() {}
void SetSearchActivity(bool) {}

void OnPairedDevice(const BD_ADDR&) {}
void OnPairedListEnd() {}
