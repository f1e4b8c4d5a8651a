/*
 * Paints the program icon with QPainter into transparent square pixmaps and gathers them into one
 * QIcon. Every shape is drawn on a 64-unit grid scaled to the pixmap, and sizes under 24 pixels
 * keep only the shell, a thicker wave pen and two rings.
 */
#include "gui/main/ProgramIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The program's icon: a serial plug sending radio waves, drawn on a 64 x 64 grid so
// that every size comes out sharp.
QPixmap PaintIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 16 pixels one grid unit is 0.25 pixels; at 256 it is 4.
    painter.scale(size / 64.0, size / 64.0);

    QLinearGradient background(0, 0, 0, 64);
    background.setColorAt(0, QColor(0x2b, 0x7a, 0x9e));
    background.setColorAt(1, QColor(0x17, 0x4a, 0x66));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The plug: a flange with two screws, a D-shaped shell and the pin face.
    const QColor metal(0xf4, 0xf7, 0xf9);
    const QColor face(0x12, 0x3b, 0x52);
    painter.setBrush(metal);
    painter.drawRoundedRect(QRectF(5, 37, 46, 11), 3, 3);
    QPainterPath shell;
    shell.moveTo(11, 31);
    shell.lineTo(45, 31);
    shell.lineTo(40.5, 55);
    shell.lineTo(15.5, 55);
    shell.closeSubpath();
    painter.setPen(QPen(metal, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shell);
    painter.setPen(Qt::NoPen);
    // Below 24 pixels the screws, pin face and pins are left out.
    if (size >= 24) {
        painter.setBrush(face);
        painter.drawEllipse(QPointF(8.5, 42.5), 2, 2);
        painter.drawEllipse(QPointF(47.5, 42.5), 2, 2);
        QPainterPath pinFace;
        pinFace.moveTo(14.5, 34);
        pinFace.lineTo(41.5, 34);
        pinFace.lineTo(37.8, 52);
        pinFace.lineTo(18.2, 52);
        pinFace.closeSubpath();
        painter.setPen(QPen(face, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(pinFace);
        painter.setPen(Qt::NoPen);
        painter.setBrush(metal);
        // Pins sit 5.2 units apart: five on the upper row from 17.6 to 38.4, four below from 20.2
        // to 35.8, half a pitch across.
        for (int pin = 0; pin < 5; ++pin)
            painter.drawEllipse(QPointF(17.6 + pin * 5.2, 39), 1.6, 1.6);
        for (int pin = 0; pin < 4; ++pin)
            painter.drawEllipse(QPointF(20.2 + pin * 5.2, 46.5), 1.6, 1.6);
    }

    // The waves leave the plug towards the top right.
    QPen wave(QColor(0x9f, 0xe3, 0xf5), size >= 24 ? 3.6 : 5.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(wave);
    painter.setBrush(Qt::NoBrush);
    const QPointF source(28, 28);
    for (int ring = 1; ring <= 3; ++ring) {
        // The rings around (28, 28) have radii 7.5, 15 and 22.5.
        const double radius = 7.5 * ring;
        // drawArc counts sixteenths of a degree: each arc starts at 8 degrees and spans 74, ending
        // at 82.
        painter.drawArc(QRectF(source.x() - radius, source.y() - radius, 2 * radius, 2 * radius), 8 * 16,
                        74 * 16);
        // Small sizes stop after the second ring, radius 15.
        if (size < 24 && ring == 2)
            break;
    }
    return pixmap;
}

} // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    // QIcon picks the pixmap nearest to each size it is asked for.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(PaintIcon(size));
    return icon;
}
