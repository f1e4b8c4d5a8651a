// Why a port could not be opened, in words for the user; the same on every platform.

#include "link/SerialPort.h"

namespace {

// The group's read and write bits, as the file mode reports them.
constexpr std::uint32_t kGroupReadWrite = 0060;

} // namespace

std::string PermissionHint(std::uint32_t mode, std::uint32_t gid, const std::string& group) {
    // Joining root's group would hand out far more than the port; and a group without
    // read and write access would not help at all.
    if (gid == 0 || group.empty() || (mode & kGroupReadWrite) != kGroupReadWrite)
        return "Nur der Besitzer des Geräts darf es öffnen.";
    return "Zugriff haben Mitglieder der Gruppe \"" + group + "\" (sudo usermod -aG " + group +
           " $USER, danach neu anmelden).";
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
