#include "environment/CoDIcons.h"

#include "environment/ClassOfDevice.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: nothing else would pull them into the program.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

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

// Rendered once for each size a tree or a high-density screen asks for, so that no size is
// scaled from another. The pictures are drawn on a 16-pixel grid: whole multiples stay sharpest.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};

QIcon RenderIcon(const QString& path) {
    QSvgRenderer renderer(path);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : kSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

const QList<QIcon>& ILCoDIcons() {
    static const QList<QIcon> icons = [] {
        InitIconResources();
        QList<QIcon> list;
        for (const char* file : kFiles)
            list.append(RenderIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(file))));
        return list;
    }();
    return icons;
}

QIcon CoDIcon(int index) {
    const QList<QIcon>& icons = ILCoDIcons();
    return index >= 0 && index < icons.size() ? icons.at(index) : QIcon();
}
