#include "recording_paint_device.h"
#include "ui/hardware/paint_kit.h"
#include "ui/theme.h"

#include <QPainter>
#include <QTest>
#include <functional>

using namespace paint_kit;

namespace {

// The calls of one drawing step.
QList<PaintCall> record(const std::function<void(QPainter &)> &step)
{
    RecordingPaintDevice device;
    QPainter painter(&device);
    step(painter);
    painter.end();
    return device.calls();
}

QList<PaintCall> only(const QList<PaintCall> &calls, PaintCall::Kind kind)
{
    QList<PaintCall> matching;
    for (const PaintCall &call : calls)
        if (call.kind == kind)
            matching.append(call);
    return matching;
}

QImage paintedStep(QSize size, const std::function<void(QPainter &)> &step)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    step(painter);
    painter.end();
    return image;
}

bool near(QRgb actual, QRgb expected, int tolerance = 3)
{
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    return close(qRed(actual), qRed(expected)) && close(qGreen(actual), qGreen(expected))
           && close(qBlue(actual), qBlue(expected)) && close(qAlpha(actual), qAlpha(expected));
}

} // namespace

class TestPaintKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void speckleIsOnePatternStretched()
    {
        const QList<PaintCall> small = record([](QPainter &p) { drawSpeckle(p, QRectF(0, 0, 100, 50), 0xFF000000); });
        const QList<PaintCall> large =
            record([](QPainter &p) { drawSpeckle(p, QRectF(10, 20, 300, 200), 0xFF000000); });
        QCOMPARE(small.size(), 1);
        QCOMPARE(small[0].kind, PaintCall::Kind::points);
        QCOMPARE(small[0].points.size(), 2500);
        QCOMPARE(small[0].pen.widthF(), 0.9);
        QCOMPARE(large[0].points.size(), 2500);
        for (qsizetype i = 0; i < 2500; i += 97) {
            const QPointF uv(small[0].points[i].x() / 100, small[0].points[i].y() / 50);
            QVERIFY(uv.x() >= 0 && uv.x() < 1 && uv.y() >= 0 && uv.y() < 1);
            QCOMPARE(large[0].points[i], QPointF(10 + uv.x() * 300, 20 + uv.y() * 200));
        }
        const QList<PaintCall> again = record([](QPainter &p) { drawSpeckle(p, QRectF(0, 0, 100, 50), 0xFF000000); });
        QCOMPARE(again[0].points, small[0].points);
    }

    void brushingLines_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QList<double>>("heights");
        QTest::newRow("height 0") << QRectF(0, 0, 50, 0) << QList<double>{};
        QTest::newRow("height 1.4") << QRectF(0, 0, 50, 1.4) << QList<double>{0, 0.7};
        QTest::newRow("from 10") << QRectF(5, 10, 50, 2) << QList<double>{10, 10.7, 11.4};
    }

    void brushingLines()
    {
        QFETCH(QRectF, rect);
        QFETCH(QList<double>, heights);
        // Each line 0.5 wide with flat ends covers the strip from y - 0.25 to y + 0.25.
        const QList<PaintCall> lines =
            only(record([&](QPainter &p) { drawBrushing(p, rect); }), PaintCall::Kind::rects);
        QCOMPARE(lines.size(), heights.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].rect, QRectF(rect.left(), heights[i] - 0.25, rect.width(), 0.5));
            const QColor colour = lines[i].brush.color();
            QVERIFY(colour.rgb() == 0xFF000000u || colour.rgb() == 0xFFFFFFFFu);
            QVERIFY(colour.alpha() < 20);
        }
    }

    void brushingIsTheSameOnEveryPaint()
    {
        const auto pens = [] {
            QList<QRgb> colours;
            for (const PaintCall &call : record([](QPainter &p) { drawBrushing(p, QRectF(0, 0, 10, 30)); }))
                colours.append(call.brush.color().rgba());
            return colours;
        };
        const QList<QRgb> first = pens();
        QCOMPARE(first.size(), 43);
        QCOMPARE(pens(), first);
        QVERIFY(first.count(first[0]) < first.size());
    }

    void screwSlotFollowsTheRadius_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QLineF>("slot");
        QTest::newRow("default") << 3.6 << QLineF(-2.34, -0.9, 2.34, 0.9);
        QTest::newRow("2.6") << 2.6 << QLineF(-1.69, -0.65, 1.69, 0.65);
    }

    void screwSlotFollowsTheRadius()
    {
        QFETCH(double, radius);
        QFETCH(QLineF, slot);
        const QList<PaintCall> calls = record([&](QPainter &p) {
            if (radius == 3.6)
                drawScrew(p, {50, 40});
            else
                drawScrew(p, {50, 40}, radius);
        });
        const QList<PaintCall> heads = only(calls, PaintCall::Kind::ellipse);
        QCOMPARE(heads.size(), 1);
        QCOMPARE(heads[0].rect, QRectF(50 - radius, 40 - radius, 2 * radius, 2 * radius));
        const QList<PaintCall> lines = only(calls, PaintCall::Kind::lines);
        QCOMPARE(lines.size(), 1);
        const QLineF drawn = lines[0].lines[0].translated(-50, -40);
        QVERIFY(qAbs(drawn.x1() - slot.x1()) < 1e-9 && qAbs(drawn.y1() - slot.y1()) < 1e-9);
        QVERIFY(qAbs(drawn.x2() - slot.x2()) < 1e-9 && qAbs(drawn.y2() - slot.y2()) < 1e-9);
    }

    void ledGlowsOnlyWhenOn()
    {
        const QList<PaintCall> off = record([](QPainter &p) { drawLed(p, {100, 100}, false, 5); });
        QVERIFY(only(off, PaintCall::Kind::image).isEmpty());
        const QList<PaintCall> on = record([](QPainter &p) { drawLed(p, {100, 100}, true, 5); });
        const QList<PaintCall> glow = only(on, PaintCall::Kind::image);
        QCOMPARE(glow.size(), 1);
        // The glow disc of radius 12 with the blur's reach around it.
        QVERIFY(glow[0].rect.contains(QRectF(88, 88, 24, 24)));
        QVERIFY(!QRectF(88, 88, 24, 24).contains(glow[0].rect));

        const QImage lit = paintedStep({60, 60}, [](QPainter &p) { drawLed(p, {30, 30}, true, 6); });
        const QImage dark = paintedStep({60, 60}, [](QPainter &p) { drawLed(p, {30, 30}, false, 6); });
        // Lens: near the gradient's centre (28.8, 28.2), between white and 0xFFFF7A78 when lit, between
        // 0xFFB08A8A and 0xFF5A2626 when dark.
        QVERIFY(qRed(lit.pixel(29, 29)) > 0xF0);
        QVERIFY(qRed(dark.pixel(29, 29)) < 0x90);
        // Beyond the bezel only the lit lamp glows.
        QVERIFY(qAlpha(lit.pixel(30, 14)) > 0);
        QCOMPARE(qAlpha(dark.pixel(30, 14)), 0);
    }

    void softShadowOpacity()
    {
        const RoundRect shape{QRectF(10, 10, 80, 80), 4};
        const QImage byDefault = paintedStep({100, 120}, [&](QPainter &p) { drawSoftShadow(p, shape, {0, 10}, 2); });
        QVERIFY(near(byDefault.pixel(50, 60), op(0xFF000000, 0.6)));
        const QImage light = paintedStep({100, 120}, [&](QPainter &p) { drawSoftShadow(p, shape, {0, 10}, 2, 0.45); });
        QVERIFY(near(light.pixel(50, 60), qPremultiply(op(0xFF000000, 0.45))));
        // Moved by the offset and soft at its edges.
        QCOMPARE(qAlpha(byDefault.pixel(50, 4)), 0);
        const int edge = qAlpha(byDefault.pixel(50, 20));
        QVERIFY(edge > 0 && edge < 153);
    }

    void gradientsFillTheirRectangle()
    {
        const QImage chrome = paintedStep({10, 101}, [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 10, 101), shaderPaint(chromeGradient(), QRectF(0, 0, 10, 101)));
        });
        QVERIFY(near(chrome.pixel(5, 0), 0xFFF7F7F5));
        QVERIFY(near(chrome.pixel(5, 100), 0xFF55544F));
        const QImage gold = paintedStep({101, 10}, [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 101, 10), shaderPaint(goldGradient(), QRectF(0, 0, 101, 10)));
        });
        QVERIFY(near(gold.pixel(0, 5), 0xFFA8822F));
        QVERIFY(near(gold.pixel(55, 5), 0xFFF2DFA3));
        const QImage dome = paintedStep({100, 100}, [](QPainter &p) {
            p.fillRect(QRectF(0, 0, 100, 100), shaderPaint(chromeDomeGradient(), QRectF(0, 0, 100, 100)));
        });
        // White at the centre (-0.24, -0.36); past the radius of 80 the last colour continues.
        QVERIFY(near(dome.pixel(38, 32), 0xFFFFFFFF, 6));
        QVERIFY(near(dome.pixel(99, 99), 0xFFB4B2A9));
    }

    void vignetteDarkensTheEdges()
    {
        const QImage image = paintedStep({100, 100}, [](QPainter &p) { drawVignette(p, QRectF(0, 0, 100, 100)); });
        QCOMPARE(qAlpha(image.pixel(50, 45)), 0);
        QVERIFY(qAlpha(image.pixel(2, 98)) > 120);
    }

    void labelCentredOnItsPlace()
    {
        const QList<PaintCall> text =
            only(record([](QPainter &p) { drawLabel(p, QStringLiteral("On")); }), PaintCall::Kind::text);
        QCOMPARE(text.size(), 1);
        QCOMPARE(text[0].text, QStringLiteral("On"));
        QVERIFY(text[0].points[0].x() < 40 && text[0].points[0].x() > 28);
        QCOMPARE(text[0].pen.color().rgba(), 0xFFFFFFFFu);
    }

    void grilleThreadCounts()
    {
        const QList<PaintCall> calls = record([](QPainter &p) { drawGrille(p); });
        // The cloth, 72 vertical and 23 horizontal threads.
        QCOMPARE(only(calls, PaintCall::Kind::rects).size(), 1 + 72 + 23);
        const QList<PaintCall> mesh = only(record([](QPainter &p) { drawGrilleMesh(p); }), PaintCall::Kind::lines);
        qsizetype lines = 0;
        for (const PaintCall &call : mesh)
            lines += call.lines.size();
        QCOMPARE(lines, 44 + 42);
    }

    void chromeCornersStickOut()
    {
        const QList<PaintCall> corners =
            only(record([](QPainter &p) { drawChromeCorners(p, QRectF(0, 8, 320, 209)); }), PaintCall::Kind::path);
        QCOMPARE(corners.size(), 4);
        QCOMPARE(corners[0].path.boundingRect(), QRectF(-2, 6, 24, 24));
        QCOMPARE(corners[3].path.boundingRect(), QRectF(298, 195, 24, 24));
    }
};

QTEST_MAIN(TestPaintKit)
#include "tst_paint_kit.moc"
