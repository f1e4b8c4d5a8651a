// The device and service pictures: every position of the list holds a picture that shows at
// both sizes, the same picture stands only where the list means the same thing, and the
// position one past the list (and anything outside it) gives no picture.
#include "core/bt/ClassOfDevice.h"
#include "gui/environment/CoDIcons.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

QImage Picture(int index, int size) {
    return CoDIcon(index).pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

int OpaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

class CoDIconsTest : public QObject {
    Q_OBJECT

private slots:
    void everyPositionHasAPicture() {
        QCOMPARE(ILCoDIcons().size(), qsizetype(COD_ICON_COUNT));
        for (int index = 0; index < COD_ICON_COUNT; ++index) {
            for (int size : {16, 32}) {
                const QImage image = Picture(index, size);
                QCOMPARE(image.size(), QSize(size, size));
                // Not blank, and not a filled square either.
                const int opaque = OpaquePixels(image);
                QVERIFY2(opaque > size * size / 8 && opaque < size * size,
                         qPrintable(QString("icon %1 at %2").arg(index).arg(size)));
            }
        }
    }

    void samePictureOnlyForTheSameThing() {
        const std::pair<int, int> shared[] = {{COD_ICON_NETWORK_ACCESS, COD_ICON_LAN_ACCESS},
                                              {COD_ICON_PRINTER, COD_ICON_PRINTING}};
        for (int a = 0; a < COD_ICON_COUNT; ++a) {
            for (int b = a + 1; b < COD_ICON_COUNT; ++b) {
                const bool same =
                    std::find(std::begin(shared), std::end(shared), std::pair(a, b)) != std::end(shared);
                QVERIFY2((Picture(a, 16) == Picture(b, 16)) == same,
                         qPrintable(QString("%1 and %2").arg(a).arg(b)));
            }
        }
    }

    void noPictureOutsideTheList() {
        for (int index : {int(COD_ICON_COUNT), -1, 255})
            QVERIFY2(CoDIcon(index).isNull(), qPrintable(QString::number(index)));
    }
};

QTEST_MAIN(CoDIconsTest)
#include "CoDIconsTest.moc"
