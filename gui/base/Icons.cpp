#include "gui/base/Icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#ifndef TESSARLINK_PNG_ICONS
#include <QSvgRenderer>
#endif

// The resources live in a static library: nothing else would pull them into the program.
static void InitIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace {

#ifndef TESSARLINK_PNG_ICONS
// Rendered once for each size a tree or a high-density screen asks for, so that no size is
// scaled from another. The pictures are drawn on a 16-pixel grid: whole multiples stay sharpest.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64};
#endif

} // namespace

QIcon DrawnIcon(const QString& name) {
    [[maybe_unused]] static const bool resources = (InitIconResources(), true);
    QIcon icon;
#ifdef TESSARLINK_PNG_ICONS
    // The 16-pixel picture and its 32-pixel twin for twice the density; each is used at its
    // own size, never scaled from the other.
    for (const QString& file : {QStringLiteral(":/icons/%1.png").arg(name), QStringLiteral(":/icons/%1@2x.png").arg(name)}) {
        QPixmap pixmap;
        if (!QFile::exists(file) || !pixmap.load(file))
            return QIcon();
        pixmap.setDevicePixelRatio(1.0);
        icon.addPixmap(pixmap);
    }
#else
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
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
#endif
    return icon;
}
