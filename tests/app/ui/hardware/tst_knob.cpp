#include "painter_image.h"
#include "ui/hardware/knob.h"

#include <QTest>
#include <QtMath>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(KnobStyle)

namespace {

// The pixel at `distance` from the centre of a 48-unit square in the direction `degrees`,
// clockwise from straight up.
QPoint towards(double distance, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return {int(std::floor(24 + distance * std::sin(angle))), int(std::floor(24 - distance * std::cos(angle)))};
}

QImage knob(double percent, KnobStyle style = KnobStyle::aluminum, std::optional<QRgb> dots = std::nullopt)
{
    return paintedImage(KnobPainter(percent, 16, style, dots), QSize(48, 48));
}

int alphaAround(const QImage &image, QPoint centre)
{
    int sum = 0;
    for (int y = centre.y() - 2; y <= centre.y() + 1; ++y)
        for (int x = centre.x() - 2; x <= centre.x() + 1; ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

} // namespace

class TestKnob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointerTurnsOver270Degrees_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("angle");
        QTest::addColumn<KnobStyle>("style");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("0 lower left") << 0.0 << -135.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("50 up") << 50.0 << 0.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("100 lower right") << 100.0 << 135.0 << KnobStyle::aluminum << QRgb(0xFFFF9900);
        QTest::newRow("gold cream") << 50.0 << 0.0 << KnobStyle::gold << QRgb(0xFFFBFAF6);
    }

    void pointerTurnsOver270Degrees()
    {
        QFETCH(double, percent);
        QFETCH(double, angle);
        QFETCH(KnobStyle, style);
        QFETCH(QRgb, colour);
        const QImage image = knob(percent, style);
        QCOMPARE(image.pixel(towards(9, angle)), colour);
        QVERIFY(image.pixel(towards(9, angle + 90)) != colour);
    }

    void skirtAndKnurlingByStyle()
    {
        // Between the knurling's outer end (15.6) and the skirt's edge (16) lies the plain skirt;
        // the knurling itself runs from 13.2 to 15.6.
        const QImage gold = knob(0, KnobStyle::gold);
        const QImage aluminum = knob(0, KnobStyle::aluminum);
        QVERIFY(qRed(gold.pixel(towards(14.5, 90))) < 0x50);
        QVERIFY(qRed(aluminum.pixel(towards(14.5, 90))) > 0x60);
        // The gold cap is warm, the aluminium one neutral.
        const QRgb goldCap = gold.pixel(towards(6, 90));
        const QRgb aluminumCap = aluminum.pixel(towards(6, 90));
        QVERIFY(qRed(goldCap) > qBlue(goldCap) + 0x30);
        QVERIFY(std::abs(qRed(aluminumCap) - qBlue(aluminumCap)) < 0x10);
    }

    void scaleDotsOnlyWithAColour()
    {
        // The dot straight up sits at 22 from the centre.
        const QPoint dot(24, 2);
        QVERIFY(alphaAround(knob(30, KnobStyle::aluminum, 0xFF4A4A47), dot) > 200);
        QVERIFY(alphaAround(knob(30), dot) < 10);
    }

    void repaints()
    {
        const KnobPainter painter(40, 16, KnobStyle::aluminum, 0xFF4A4A47);
        QVERIFY(!KnobPainter(40, 16, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(41, 16, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 13, KnobStyle::aluminum, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 16, KnobStyle::gold, 0xFF4A4A47).shouldRepaint(painter));
        QVERIFY(KnobPainter(40, 16, KnobStyle::aluminum, std::nullopt).shouldRepaint(painter));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(KnobPainter(nan, 16, KnobStyle::gold, std::nullopt)
                    .shouldRepaint(KnobPainter(nan, 16, KnobStyle::gold, std::nullopt)));
    }
};

QTEST_MAIN(TestKnob)
#include "tst_knob.moc"
