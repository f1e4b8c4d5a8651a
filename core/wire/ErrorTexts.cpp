/*
 * Turns a numeric failure code into display text. HciErrorText looks the code up in the name
 * table, loads a string-table text where an entry has no name, and formats a generic text for any
 * code not listed. ErrorTextBox first checks the group table, whose codes get a caption and text
 * of their own; every other code gets one common caption with the HciErrorText result as its text.
 */
#include "core/wire/ErrorTexts.h"

#include "core/common/StringTable.h"

namespace {

// A name of the HCI error list, or a German text by its number.
struct TErrorName {
    unsigned code;
    const char* name; // nullptr: string `id`
    int id;
};

// Searched front to back by HciErrorText, and the first entry with a matching code wins. The codes
// need not be contiguous: after 0x29 the list jumps to 0xCA.
constexpr TErrorName kErrorNames[] = {
    {0x00, "NO_ERROR", 0},
    {0x01, "UNKNOWN_HCI_COMMAND", 0},
    {0x02, "NO_CONNECTION", 0},
    {0x03, "HARDWARE_FAILURE", 0},
    {0x04, nullptr, 1527},
    {0x05, "AUTHENTIFICATION_FAILURE", 0},
    {0x06, nullptr, 1531},
    {0x07, "MEMORY_FULL", 0},
    {0x08, nullptr, 1523},
    {0x09, nullptr, 1533},
    {0x0A, "MAX_NUMBER_OF_SCO_CONNECTIONS_TO_A_DEVICE", 0},
    {0x0B, "ACL_CONNECTION_ALREADY_EXISTS", 0},
    {0x0C, "COMMAND_DISALLOWED", 0},
    {0x0D, "HOST_REJECTED_DUE_TO_LIMITED_RESOURCES", 0},
    {0x0E, "HOST_REJECTED_DUE_TO_SECURITY_REASONS", 0},
    {0x0F, "HOST_REJECTED_DUE_TO_REMOTE_DEVICE_IS_ONLY_A_PERSONAL_DEVICE", 0},
    {0x10, nullptr, 1527},
    {0x11, "UNSUPPORTED_FEATURE_OR_PARAMETER_VALUE", 0},
    {0x12, "INVALID_HCI_COMMAND_PARAMETERS", 0},
    {0x13, "OTHER_END_ENDED_CONNECTION_USER_ENDED_CONNECTION", 0},
    {0x14, "OTHER_END_ENDED_CONNECTION_LOW_RESOURCES", 0},
    {0x15, "OTHER_END_ENDED_CONNECTION_ABOUT_TO_POWER_OFF", 0},
    {0x16, "CONNECTION_TERMINATED_BY_LOCAL_HOST", 0},
    {0x17, "REPEATED_ATTEMPTS", 0},
    {0x18, nullptr, 1529},
    {0x19, "UNKNOWN_LMP_PDU", 0},
    {0x1A, "UNSUPPORTED_REMOTE_FEATURE", 0},
    {0x1B, "SCO_OFFSET_REJECTED", 0},
    {0x1C, "SCO_INTERVAL_REJECTED", 0},
    {0x1D, "SCO_AIR_MODE_REJECTED", 0},
    {0x1E, "INVALID_LMP_PARAMETERS", 0},
    {0x1F, "UNSPECIFIED_ERROR", 0},
    {0x20, "UNSUPPORTED_LMP_PARAMETER_VALUE", 0},
    {0x21, nullptr, 1544},
    {0x22, nullptr, 1527},
    {0x23, "LMP_ERROR_TRANSACTION_COLLISION", 0},
    {0x24, "LMP_PDU_NOT_ALLOWED", 0},
    {0x25, "ENCRYPTION_MODE_NOT_ACCEPTABLE", 0},
    {0x26, "UNIT_KEY_USED", 0},
    {0x27, "QOS_IS_NOT_SUPPORTED", 0},
    {0x28, "INSTANT_PASSED", 0},
    {0x29, "PAIRING_WITH_UNIT_KEY_NOT_SUPPORTED", 0},
    // The adapter's own failure codes.
    {0xCA, nullptr, 1523},
    {0xD9, nullptr, 1529},
    {0xDA, nullptr, 1529},
    {0xDB, nullptr, 1529},
    {0x138, nullptr, 1523},
    {0x139, nullptr, 1521},
};

// Connection failures that have a box of their own.
struct TErrorGroup {
    unsigned code;
    int caption;
    int text;
};

// Every code here is also in kErrorNames. Without this table such a code would still get a text,
// but under the common caption.
constexpr TErrorGroup kErrorGroups[] = {
    {0x04, 1526, 1527}, {0x10, 1526, 1527},  {0x22, 1526, 1527}, {0x06, 1530, 1531},  {0x08, 1522, 1523},
    {0xCA, 1522, 1523}, {0x138, 1522, 1523}, {0x09, 1532, 1533}, {0x18, 1528, 1529},  {0xD9, 1528, 1529},
    {0xDA, 1528, 1529}, {0xDB, 1528, 1529},  {0x21, 1544, 1543}, {0x139, 1520, 1521},
};

// Used for codes that no table lists, and as the box text when a lookup gave an empty string.
std::string UnknownErrorText(unsigned code) {
    return FormatStr(1535, code);
}

} // namespace

// Codes above one byte, such as 0x138, are matched as well, because the code is an unsigned value
// and not a byte.
std::string HciErrorText(unsigned code) {
    for (const TErrorName& entry : kErrorNames)
        if (entry.code == code)
            return entry.name ? entry.name : LoadStr(entry.id);
    return UnknownErrorText(code);
}

TErrorBox ErrorTextBox(unsigned code) {
    for (const TErrorGroup& group : kErrorGroups)
        if (group.code == code)
            return {LoadStr(group.caption), LoadStr(group.text)};
    std::string text = HciErrorText(code);
    // If the looked-up text is empty, this formatted fallback keeps the box from showing no text
    // at all.
    if (text.empty())
        text = UnknownErrorText(code);
    return {LoadStr(1534), text};
}
