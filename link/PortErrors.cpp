// Why a port could not be opened, in words for the user; the same on every platform. The program
// speaks German, the command-line companion English: both from the same facts.

#include "link/SerialPort.h"

namespace {

// The group's read and write bits, as the file mode reports them.
constexpr std::uint32_t kGroupReadWrite = 0060;

} // namespace

namespace {

// The group whose members may open the device, or empty when joining a group would not help.
std::string GrantingGroup(std::uint32_t mode, std::uint32_t gid, const std::string& group) {
    // Joining root's group would hand out far more than the port; and a group without
    // read and write access would not help at all.
    if (gid == 0 || group.empty() || (mode & kGroupReadWrite) != kGroupReadWrite)
        return {};
    return group;
}

} // namespace

std::string PermissionHint(std::uint32_t mode, std::uint32_t gid, const std::string& group) {
    const std::string granting = GrantingGroup(mode, gid, group);
    if (granting.empty())
        return "Nur der Besitzer des Geräts darf es öffnen.";
    return "Zugriff haben Mitglieder der Gruppe \"" + granting + "\" (sudo usermod -aG " + granting +
           " $USER, danach neu anmelden).";
}

std::string PermissionHintEnglish(std::uint32_t mode, std::uint32_t gid, const std::string& group) {
    const std::string granting = GrantingGroup(mode, gid, group);
    if (granting.empty())
        return "Only the device's owner may open it.";
    return "Members of the group \"" + granting + "\" may open it (sudo usermod -aG " + granting +
           " $USER, then log in again).";
}

std::string PortErrorText(const TPortError& error) {
    switch (error.kind) {
    case TPortError::Kind::None:
    case TPortError::Kind::NotFound:
        // The search's own message says that no adapter was found.
        return {};
    case TPortError::Kind::Permission:
        if (!error.accessKnown)
            return "Keine Berechtigung für " + error.device + ".";
        return "Keine Berechtigung für " + error.device + ". " +
               PermissionHint(error.mode, error.gid, error.group);
    case TPortError::Kind::Busy:
        return error.device + " wird von einem anderen Programm benutzt.";
    case TPortError::Kind::Other:
        return error.device + ": " + PortSystemErrorText(error.errnum);
    }
    return {};
}

std::string PortErrorReason(const TPortError& error) {
    switch (error.kind) {
    case TPortError::Kind::None:
        return {};
    case TPortError::Kind::NotFound:
        return "no such device";
    case TPortError::Kind::Permission:
        if (!error.accessKnown)
            return "permission denied.";
        return "permission denied. " + PermissionHintEnglish(error.mode, error.gid, error.group);
    case TPortError::Kind::Busy:
        return "another program is using it.";
    case TPortError::Kind::Other:
        return PortSystemErrorText(error.errnum);
    }
    return {};
}
