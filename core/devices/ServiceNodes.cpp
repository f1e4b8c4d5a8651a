/*
 * Decides how the environment tree shows services and sorts its nodes. Whether a service is shown
 * and which icon it gets both depend on its record's class UUID. Its text comes from the record's
 * name plus an install mark. A node's sort key depends on whether its text begins like a bare
 * address. A service without a record is hidden, gets the generic icon and starts from an empty
 * text.
 */
#include "core/devices/ServiceNodes.h"

#include <algorithm>
#include <cctype>

namespace {

const Uuid128* ClassOf(const TService& service) {
    return service.record ? &service.record->classUuid : nullptr;
}

// Bytes 4 to 15 are the base UUID's: a 16-bit or 32-bit UUID.
bool OnBaseUuid(const Uuid128& uuid) {
    return std::equal(uuid.begin() + 4, uuid.end(), kBluetoothBaseUuid.begin() + 4);
}

bool IsShort(const Uuid128& uuid) {
    return uuid[0] == 0 && uuid[1] == 0 && OnBaseUuid(uuid);
}

std::size_t HexDigits(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
        ++end;
    return end - at;
}

} // namespace

bool IsShownService(const TService& service) {
    const Uuid128* uuid = ClassOf(service);
    return uuid && (OnBaseUuid(*uuid) || *uuid == kVendorServiceClassB);
}

std::string ServiceDisplayText(const TService& service) {
    std::string text = service.record && service.record->name ? *service.record->name : std::string();
    if (!service.installedMark.empty())
        text += " (" + service.installedMark + ")";
    return text;
}

int ServiceIconIndex(const TService& service) {
    const Uuid128* uuid = ClassOf(service);
    if (!uuid)
        return kIconOther;
    // Vendor class B and three 16-bit classes share image 17, and this test comes first, so those
    // classes never reach the switch below.
    if (*uuid == kVendorServiceClassB || IsUuid16(*uuid, 0x1125) || IsUuid16(*uuid, 0x1126) ||
        IsUuid16(*uuid, 0x1127))
        return 17;
    if (IsShort(*uuid)) {
        switch (UuidToShort(*uuid)) {
        case 0x1101:
            return 11;
        case 0x1102:
            return 12;
        case 0x1103:
            return 13;
        case 0x1108:
            return 14;
        case 0x1111:
            return 15;
        case 0x1112:
            return 9;
        default:
            break;
        }
    }
    if (*uuid == kVendorServiceClassA)
        return kIconNone;
    return kIconOther;
}

std::string NameSortText(const std::string& nodeText) {
    // As "%X-%X" reads it: blanks, a hexadecimal number, a dash, another hexadecimal number.
    std::size_t at = 0;
    while (at < nodeText.size() && std::isspace(static_cast<unsigned char>(nodeText[at])))
        ++at;
    const std::size_t first = HexDigits(nodeText, at);
    // Example: " 1A-2B" skips one blank, finds two digits and a dash at index 3, then digits
    // behind it, and becomes "z 1A-2B". "Phone" fails at the first digit count and stays as it is.
    if (first == 0 || at + first >= nodeText.size() || nodeText[at + first] != '-')
        return nodeText;
    if (HexDigits(nodeText, at + first + 1) == 0)
        return nodeText;
    return "z" + nodeText;
}
