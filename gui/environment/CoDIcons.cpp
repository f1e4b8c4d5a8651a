#include "gui/environment/CoDIcons.h"

#include "core/bt/ClassOfDevice.h"
#include "gui/base/Icons.h"

namespace {

// The network and the printer stand twice: once for a device, once for a service.
constexpr const char* kFiles[COD_ICON_COUNT] = {
    "cod-prohibited",        // COD_ICON_PROHIBITED
    "cod-network",           // COD_ICON_NETWORK_ACCESS
    "cod-printer",           // COD_ICON_PRINTER
    "cod-desktop",           // COD_ICON_DESKTOP
    "cod-laptop",            // COD_ICON_LAPTOP
    "cod-server",            // COD_ICON_SERVER
    "cod-portable-computer", // COD_ICON_OTHER_COMPUTER
    "cod-telephone",         // COD_ICON_PHONE
    "cod-modem",             // COD_ICON_MODEM
    "cod-loudspeaker",       // COD_ICON_AUDIO
    "cod-question",          // COD_ICON_OTHER
    "cod-serial-plug",       // COD_ICON_SERIAL_PORT
    "cod-network",           // COD_ICON_LAN_ACCESS
    "cod-dialup",            // COD_ICON_DIALUP
    "cod-headset",           // COD_ICON_HEADSET
    "cod-fax",               // COD_ICON_FAX
    "cod-cross",             // COD_ICON_CROSS
    "cod-printer",           // COD_ICON_PRINTING
};

} // namespace

const QList<QIcon>& ILCoDIcons() {
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        for (const char* file : kFiles)
            list.append(DrawnIcon(QLatin1String(file)));
        return list;
    }();
    return icons;
}

QIcon CoDIcon(int index) {
    const QList<QIcon>& icons = ILCoDIcons();
    return index >= 0 && index < icons.size() ? icons.at(index) : QIcon();
}
