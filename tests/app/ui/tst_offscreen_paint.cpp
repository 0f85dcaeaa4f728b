#include "recording_paint_device.h"
#include "ui/offscreen_paint.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

QImage canvas(QSize size = {60, 60})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawDisc(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0xFF3366CC));
    painter.drawEllipse(QPointF(20, 20), 12.3, 12.3);
}

} // namespace

class TestOffscreenPaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cachedDrawingMatchesTheDirectOne_data()
    {
        QTest::addColumn<QTransform>("transform");
        QTest::newRow("plain") << QTransform();
        QTest::newRow("fractional offset") << QTransform::fromTranslate(3.3, 4.7);
        QTest::newRow("scaled") << QTransform::fromScale(1.37, 1.37);
    }

    void cachedDrawingMatchesTheDirectOne()
    {
        QFETCH(QTransform, transform);
        QImage direct = canvas();
        QImage cached = canvas();
        {
            QPainter painter(&direct);
            painter.setTransform(transform);
            drawDisc(painter);
        }
        for (int paint = 0; paint < 2; ++paint) {
            cached.fill(Qt::transparent);
            QPainter painter(&cached);
            painter.setTransform(transform);
            drawCached(painter, QRectF(5, 5, 30, 30), QStringLiteral("test disc"), drawDisc);
        }
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                QVERIFY(std::abs(qAlpha(direct.pixel(x, y)) - qAlpha(cached.pixel(x, y))) <= 1);
    }

    void keptPictureIsDrawnOnce()
    {
        int drawn = 0;
        const auto draw = [&drawn](QPainter &painter) {
            ++drawn;
            drawDisc(painter);
        };
        QImage image = canvas();
        for (int paint = 0; paint < 3; ++paint) {
            QPainter painter(&image);
            drawCached(painter, QRectF(5, 5, 30, 30), QStringLiteral("counted disc"), draw);
        }
        QCOMPARE(drawn, 1);
        QPainter painter(&image);
        painter.translate(0.5, 0);
        drawCached(painter, QRectF(5, 5, 30, 30), QStringLiteral("counted disc"), draw);
        QCOMPARE(drawn, 2);
    }

    void otherDevicesGetTheDrawingItself()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        drawCached(painter, QRectF(5, 5, 30, 30), QStringLiteral("recorded disc"), drawDisc);
        painter.end();
        QCOMPARE(device.callsOf(PaintCall::Kind::ellipse).size(), 1);
        QVERIFY(device.callsOf(PaintCall::Kind::image).isEmpty());
    }

    void blurFollowsTheTransform()
    {
        // Twice the scale, twice the blur in pixels: the edge at twice the distance is as soft.
        const auto blurred = [](double scale) {
            QImage image = canvas({120, 120});
            QPainter painter(&image);
            painter.scale(scale, scale);
            drawBlurred(painter, QRectF(10, 10, 20, 20), 2,
                        [](QPainter &p) { p.fillRect(QRectF(10, 10, 20, 20), Qt::black); });
            painter.end();
            return image;
        };
        const QImage single = blurred(1);
        const QImage twice = blurred(2);
        QVERIFY(std::abs(qAlpha(single.pixel(8, 20)) - qAlpha(twice.pixel(16, 40))) < 12);
        QVERIFY(qAlpha(single.pixel(8, 20)) > 10);
    }

    void aShadowAgainAtAnotherPlaceIsTheSameShadowThere()
    {
        // The second and third paints reuse the blur of the first: each must land where it was
        // drawn, and a shape of another colour gets a blur of its own.
        const auto shadow = [](QPointF at, QColor colour) {
            QImage image = canvas({120, 60});
            QPainter painter(&image);
            painter.translate(at);
            drawBlurred(painter, QRectF(0, 0, 20, 20), 3, [colour](QPainter &p) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(QRectF(0, 0, 20, 20));
            });
            painter.end();
            return image;
        };
        const QImage first = shadow({10, 10}, Qt::black);
        const QImage moved = shadow({60, 20}, Qt::black);
        QCOMPARE(moved.copy(50, 10, 50, 40), first.copy(0, 0, 50, 40));
        QCOMPARE(qAlpha(moved.pixel(20, 20)), 0);
        const QImage red = shadow({10, 10}, Qt::red);
        QVERIFY(qRed(red.pixel(20, 20)) > 100);
        QCOMPARE(qRed(first.pixel(20, 20)), 0);
    }
};

QTEST_MAIN(TestOffscreenPaint)
#include "tst_offscreen_paint.moc"
