/*
 * Checks the painters behind the signal chain, the forks that split or merge lanes and the dashed
 * box, without showing a widget. recordedPaint captures the drawing calls, for exact geometry and
 * pens, while paintedImage renders pixels, for what is visible in the end. The repaint tests
 * compare two painters and expect a repaint only when something that affects the drawing differs.
 */
#include "painter_image.h"
#include "recording_paint_device.h"
#include "ui/play/signal_chain.h"

#include <QTest>

using namespace detail;

namespace {

// Gives the last point of each recorded path in drawing order; other calls, such as the discs, are
// skipped.
QList<QPointF> curveEnds(const QList<PaintCall> &calls)
{
    QList<QPointF> ends;
    for (const PaintCall &call : calls)
        if (call.kind == PaintCall::Kind::path)
            ends.append(call.path.currentPosition());
    return ends;
}

} // namespace

class TestSignalChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forkCurves_data()
    {
        QTest::addColumn<bool>("splitting");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<QList<QPointF>>("ends");
        QTest::addColumn<QPointF>("junction");
        QTest::newRow("no lane") << true << 0 << QList<QPointF>{} << QPointF(0, 44);
        QTest::newRow("one lane") << true << 1 << QList<QPointF>{{18, 44}} << QPointF(0, 44);
        // Lanes are 88 high and a curve ends at its lane's middle, so lane i lies at 44 + 88 * i:
        // 44, 132 and 220. Merging mirrors this, with the junction on the right edge and the ends
        // at x = 0.
        QTest::newRow("three lanes") << true << 3 << QList<QPointF>{{18, 44}, {18, 132}, {18, 220}} << QPointF(0, 44);
        QTest::newRow("merging") << false << 2 << QList<QPointF>{{0, 44}, {0, 132}} << QPointF(18, 44);
    }

    void forkCurves()
    {
        QFETCH(bool, splitting);
        QFETCH(int, lanes);
        QFETCH(QList<QPointF>, ends);
        QFETCH(QPointF, junction);
        const QList<PaintCall> calls = recordedPaint(Fork(splitting, lanes), {18, 88.0 * lanes});
        QCOMPARE(curveEnds(calls), ends);
        for (const PaintCall &call : calls) {
            if (call.kind != PaintCall::Kind::path)
                continue;
            QCOMPARE(call.path.elementAt(0), junction);
            QCOMPARE(call.pen.widthF(), 2.5);
            QCOMPARE(call.pen.capStyle(), Qt::RoundCap);
        }
        // One path per lane comes first, so skipping that many calls leaves the two discs: three
        // lanes make five calls, of which the last two remain. The discs are drawn even with no
        // lane at all.
        const QList<PaintCall> discs = calls.size() > lanes ? calls.mid(lanes) : QList<PaintCall>{};
        QCOMPARE(discs.size(), 2);
        // The discs are centred on the junction with radii 4 and 1.8, so for (0, 44) the outer
        // rectangle starts at (-4, 40).
        QCOMPARE(discs[0].rect, QRectF(junction - QPointF(4, 4), QSizeF(8, 8)));
        QCOMPARE(discs[1].rect, QRectF(junction - QPointF(1.8, 1.8), QSizeF(3.6, 3.6)));
        QCOMPARE(discs[1].brush.color().rgba(), 0xFF0C0D0Fu);
    }

    void forkLaneZeroIsStraight()
    {
        const QImage image = paintedImage(Fork(true, 1), QSize(18, 88));
        // Sampling starts at 6 to stay clear of the junction's disc, which reaches x = 4. A 2.5
        // wide line centred on 44 ends well short of y = 40, so that pixel must be empty.
        for (int x = 6; x < 18; x += 3)
            QCOMPARE(image.pixel(x, 44), 0xFF5A5F67u);
        QCOMPARE(qAlpha(image.pixel(9, 40)), 0);
    }

    void forkRepaints()
    {
        QVERIFY(!Fork(true, 2).shouldRepaint(Fork(true, 2)));
        QVERIFY(Fork(false, 2).shouldRepaint(Fork(true, 2)));
        QVERIFY(Fork(true, 3).shouldRepaint(Fork(true, 2)));
    }

    void dashedBoxNeedsSixUnits_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("5") << 5 << false;
        QTest::newRow("6") << 6 << true;
        QTest::newRow("40") << 40 << true;
    }

    void dashedBoxNeedsSixUnits()
    {
        QFETCH(int, height);
        QFETCH(bool, drawn);
        const QImage image = paintedImage(DashedBox(0xFFFF9900, 0x24FF9900), QSize(100, height));
        bool any = false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 100; ++x)
                any = any || qAlpha(image.pixel(x, y)) > 0;
        QCOMPARE(any, drawn);
    }

    void dashesAlongTheOutline()
    {
        const QImage image = paintedImage(DashedBox(0xFFFF9900, std::nullopt), QSize(200, 40));
        // Along the top edge: dashes of 5 and gaps of 4 make a row of on and off runs.
        int runs = 0;
        bool previous = false;
        // A run is counted where a dash begins. The 180 pixels hold 20 periods of 9, and the
        // accepted range allows for where the pattern starts and for soft edges.
        for (int x = 10; x < 190; ++x) {
            const bool on = qAlpha(image.pixel(x, 0)) > 0x60;
            runs += on && !previous;
            previous = on;
        }
        QVERIFY2(runs >= 18 && runs <= 21, qPrintable(QString::number(runs)));
        // Without a fill the inside stays clear; with one it is tinted.
        QCOMPARE(qAlpha(image.pixel(100, 20)), 0);
        const QImage filled = paintedImage(DashedBox(0xFFFF9900, 0x24FF9900), QSize(200, 40));
        QCOMPARE(qAlpha(filled.pixel(100, 20)), 0x24);
        const QList<PaintCall> calls = recordedPaint(DashedBox(0xFFFF9900, std::nullopt), {200, 40});
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].pen.widthF(), 1.2);
        // Any other cap would lengthen each dash by half the pen width at both ends, turning 5 and
        // 4 into 6.2 and 2.8.
        QCOMPARE(calls[0].pen.capStyle(), Qt::FlatCap);
    }

    void dashedBoxRepaints()
    {
        const DashedBox plain(0xFFFF9900, std::nullopt);
        QVERIFY(!DashedBox(0xFFFF9900, std::nullopt).shouldRepaint(plain));
        QVERIFY(DashedBox(0xFFFF9900, 0x24FF9900).shouldRepaint(plain));
        // Only the alpha differs here, and that alone must cause a repaint.
        QVERIFY(DashedBox(0x8CFF9900, std::nullopt).shouldRepaint(plain));
    }
};

QTEST_MAIN(TestSignalChain)
#include "tst_signal_chain.moc"
