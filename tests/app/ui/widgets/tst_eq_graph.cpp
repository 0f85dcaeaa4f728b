#include "recording_paint_device.h"
#include "ui/widgets/eq_graph.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using detail::EqPainter;

namespace {

constexpr int graphWidth = 600;
constexpr EqPainter::Colours colours{0xFF444444, 0xFF888888, 0xFFFFB870};

QList<EqBand> threeBands()
{
    return {{QStringLiteral("root\\app\\geq\\b120"), 120, 6, -12, 12},
            {QStringLiteral("root\\app\\geq\\b1k"), 1000, -4, -12, 12},
            {QStringLiteral("root\\app\\geq\\b8k"), 8000, 3, -12, 12}};
}

EqCut lowCut(double slope = 12, double minimum = 20)
{
    return {QStringLiteral("root\\app\\lo_cut"), 80, minimum, 1000, slope};
}

EqCut highCut(double slope = 24)
{
    return {QStringLiteral("root\\app\\hi_cut"), 12000, 1000, 20000, slope};
}

void send(QWidget &widget, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

// A graph whose owner puts every new value back into the curve, as the block editor's card does.
struct Card
{
    Card(QList<EqBand> bands, std::optional<EqCut> low = std::nullopt, std::optional<EqCut> high = std::nullopt)
        : bands(std::move(bands)), low(std::move(low)), high(std::move(high))
    {
        graph.resize(graphWidth, EqGraph::graphHeight);
        QObject::connect(&graph, &EqGraph::bandChanged, [this](const EqBand &band, double gain) {
            sentGains.append(gain);
            for (EqBand &own : this->bands)
                if (own.path == band.path)
                    own.gain = gain;
            show();
        });
        QObject::connect(&graph, &EqGraph::cutChanged, [this](const EqCut &cut, double hz) {
            sentFrequencies.append(hz);
            for (std::optional<EqCut> *own : {&this->low, &this->high})
                if (*own && (*own)->path == cut.path)
                    (*own)->frequency = hz;
            show();
        });
        show();
    }
    void show() { graph.setCurve(bands, low, high); }

    EqGraph graph;
    QList<EqBand> bands;
    std::optional<EqCut> low;
    std::optional<EqCut> high;
    QList<double> sentGains;
    QList<double> sentFrequencies;
};

QList<PaintCall> painted(const EqPainter &painter)
{
    RecordingPaintDevice device(QSize(graphWidth, EqGraph::graphHeight));
    QPainter canvas(&device);
    painter.paint(canvas, QSizeF(graphWidth, EqGraph::graphHeight));
    canvas.end();
    return device.calls();
}

} // namespace

class TestEqGraph : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void responseAtFrequencies_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("cuts");
        QTest::addColumn<double>("db");
        QTest::newRow("20 Hz, both cuts") << 20.0 << true << -24.0;
        QTest::newRow("50 Hz, below the low cut") << 50.0 << true << -8.02;
        QTest::newRow("50 Hz, no cuts") << 50.0 << false << 0.1168;
        QTest::newRow("80 Hz, at the low cut") << 80.0 << true << 2.5776;
        QTest::newRow("120 Hz, on a band") << 120.0 << true << 6.0;
        QTest::newRow("240 Hz, an octave above") << 240.0 << true << 0.5078;
        QTest::newRow("1 kHz") << 1000.0 << true << -4.0;
        QTest::newRow("4 kHz") << 4000.0 << true << 0.2538;
        QTest::newRow("8 kHz") << 8000.0 << true << 3.0;
        QTest::newRow("12 kHz, at the high cut") << 12000.0 << true << 1.2888;
        QTest::newRow("20 kHz, above the high cut") << 20000.0 << true << -17.6471;
        QTest::newRow("20 kHz, no cuts") << 20000.0 << false << 0.0401;
    }

    void responseAtFrequencies()
    {
        QFETCH(double, hz);
        QFETCH(bool, cuts);
        QFETCH(double, db);
        const double response = cuts ? eq::response(threeBands(), lowCut(), highCut(), hz)
                                     : eq::response(threeBands(), std::nullopt, std::nullopt, hz);
        QVERIFY2(std::abs(response - db) < 0.0001, qPrintable(QString::number(response)));
    }

    void aCutWithoutSlopeDoesNotBendTheCurve()
    {
        const double flat = eq::response(threeBands(), std::nullopt, std::nullopt, 30);
        QCOMPARE(eq::response(threeBands(), lowCut(0), highCut(0), 30), flat);
    }

    void scales()
    {
        QCOMPARE(eq::xOf(20, 600), 0.0);
        QCOMPARE(eq::xOf(20000, 600), 600.0);
        QVERIFY(std::abs(eq::xOf(200, 600) - 200) < 1e-9);
        QCOMPARE(eq::hzAt(-50, 600), 20.0);
        QCOMPARE(eq::hzAt(900, 600), 20000.0);
        QCOMPARE(eq::yOf(0, 12, 220), 110.0);
        QCOMPARE(eq::yOf(12, 12, 220), 12.0);
        QCOMPARE(eq::yOf(-12, 12, 220), 208.0);
    }

    void gridFollowsTheRange_data()
    {
        QTest::addColumn<QList<EqBand>>("bands");
        QTest::addColumn<double>("range");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("±12 dB") << threeBands() << 12.0
                                << QStringList{"-12", "-9", "-6", "-3", "0", "+3", "+6", "+9", "+12"};
        QTest::newRow("±15 dB: no 0 dB line") << QList<EqBand>{{QStringLiteral("b"), 1000, 0, -15, 15}} << 15.0
                                              << QStringList{"-15", "-9", "-3", "+3", "+9", "+15"};
        QTest::newRow("-18..6 dB") << QList<EqBand>{{QStringLiteral("b"), 1000, 0, -18, 6}} << 18.0
                                   << QStringList{"-18", "-12", "-6", "0", "+6", "+12", "+18"};
        QTest::newRow("no bands") << QList<EqBand>{} << 12.0
                                  << QStringList{"-12", "-9", "-6", "-3", "0", "+3", "+6", "+9", "+12"};
    }

    void gridFollowsTheRange()
    {
        QFETCH(QList<EqBand>, bands);
        QFETCH(double, range);
        QFETCH(QStringList, labels);
        QCOMPARE(eq::rangeOf(bands), range);
        QStringList shown;
        for (const double gain : eq::gridGains(range))
            shown << eq::gainLabel(gain);
        QCOMPARE(shown, labels);
    }

    void frequencyLabels()
    {
        QStringList shown;
        for (const double hz : EqPainter::gridFrequencies)
            shown << eq::frequencyLabel(hz);
        QCOMPARE(shown, (QStringList{"50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
    }

    void theZeroLineIsOpaqueTheOthersFaint()
    {
        const QList<PaintCall> calls = painted(EqPainter(threeBands(), lowCut(), highCut(), 12, std::nullopt, colours));
        QList<std::pair<double, int>> gainLines; // y, alpha
        for (const PaintCall &call : calls)
            for (const QLineF &line : call.lines)
                if (line.y1() == line.y2())
                    gainLines.append({line.y1(), call.pen.color().alpha()});
        QCOMPARE(gainLines.size(), 9);
        for (const auto &[y, alpha] : gainLines)
            QCOMPARE(alpha, y == 110 ? 255 : 89);
    }

    void theDraggedBandAndCutShowTheirValues()
    {
        QStringList texts;
        for (const PaintCall &call :
             painted(EqPainter(threeBands(), lowCut(), highCut(), 12, QStringLiteral("root\\app\\geq\\b120"), colours)))
            if (call.kind == PaintCall::Kind::text)
                texts << call.text;
        QVERIFY(texts.contains(QStringLiteral("+6.0 dB")));
        QVERIFY(!texts.contains(QStringLiteral("-4.0 dB")));
        texts.clear();
        for (const PaintCall &call :
             painted(EqPainter(threeBands(), lowCut(), highCut(), 12, QStringLiteral("root\\app\\hi_cut"), colours)))
            if (call.kind == PaintCall::Kind::text)
                texts << call.text;
        QVERIFY(texts.contains(QStringLiteral("12000 Hz")));
    }

    void aCurveBeyondTheRangeIsDrawnFlatAtItsLimit()
    {
        const QList<EqBand> loud{{QStringLiteral("b"), 1000, 12, -12, 12}, {QStringLiteral("c"), 1100, 12, -12, 12}};
        const double limitY = eq::yOf(1.2 * 12, 12, EqGraph::graphHeight);
        double top = EqGraph::graphHeight;
        // The curve is a line 2.4 wide, filled as an outline in the curve's colour.
        for (const PaintCall &call : painted(EqPainter(loud, std::nullopt, std::nullopt, 12, std::nullopt, colours)))
            if (call.kind == PaintCall::Kind::polygon && call.brush.color() == QColor(EqPainter::curveColour))
                for (const QPointF &point : call.points)
                    top = std::min(top, point.y());
        QCOMPARE(top + 2.4 / 2, limitY);
    }

    void repaintsOnlyWhenWhatItDrawsChanges()
    {
        const EqPainter base(threeBands(), lowCut(), highCut(), 12, std::nullopt, colours);
        QVERIFY(!base.shouldRepaint(EqPainter(threeBands(), lowCut(), highCut(), 12, std::nullopt, colours)));
        QList<EqBand> moved = threeBands();
        moved[1].gain = -3.9;
        QVERIFY(base.shouldRepaint(EqPainter(moved, lowCut(), highCut(), 12, std::nullopt, colours)));
        QVERIFY(base.shouldRepaint(EqPainter(threeBands(), lowCut(6), highCut(), 12, std::nullopt, colours)));
        QVERIFY(base.shouldRepaint(EqPainter(threeBands(), lowCut(), highCut(), 12, QStringLiteral("b"), colours)));
        QVERIFY(base.shouldRepaint(
            EqPainter(threeBands(), lowCut(), highCut(), 12, std::nullopt, {0xFF444444, 0xFF888888, 0xFFFFFFFF})));
    }

    void dragUpRaisesTheGainWithoutDrift()
    {
        Card card(threeBands());
        const QPointF start = card.graph.bandPoint(card.bands[0]);
        send(card.graph, QEvent::MouseButtonPress, start);
        QCOMPARE(card.graph.dragged(), card.bands[0].path);
        QCOMPARE(card.graph.cursor().shape(), Qt::ClosedHandCursor);
        // Ten steps of one pixel, each value put back into the curve before the next step.
        for (int step = 1; step <= 10; ++step)
            send(card.graph, QEvent::MouseMove, start - QPointF(0, step));
        QCOMPARE(card.sentGains.size(), 10);
        QCOMPARE(card.sentGains.first(), 6.1);
        QCOMPARE(card.sentGains.last(), 7.2); // 6 + 10 × 24 / 196, not ten steps rounded down
        send(card.graph, QEvent::MouseButtonRelease, start - QPointF(0, 10));
        QVERIFY(!card.graph.dragged());
        QCOMPARE(card.graph.cursor().shape(), Qt::OpenHandCursor);
    }

    void aBandStopsAtItsLimits()
    {
        Card card(threeBands());
        const QPointF start = card.graph.bandPoint(card.bands[2]);
        send(card.graph, QEvent::MouseButtonPress, start);
        send(card.graph, QEvent::MouseMove, start - QPointF(0, 400));
        QCOMPARE(card.sentGains.last(), 12.0);
        send(card.graph, QEvent::MouseMove, start + QPointF(0, 400));
        QCOMPARE(card.sentGains.last(), -12.0);
    }

    void shiftMakesFineSteps()
    {
        QList<EqBand> flat = threeBands();
        flat[1].gain = 0;
        Card card(flat);
        const QPointF start = card.graph.bandPoint(card.bands[1]);
        send(card.graph, QEvent::MouseButtonPress, start);
        send(card.graph, QEvent::MouseMove, start - QPointF(0, 10), Qt::ShiftModifier);
        QCOMPARE(card.sentGains, QList<double>{0.1}); // 0.1 × 10 × 24 / 196 ≈ 0.12
    }

    void aPressFarFromEveryHandleTakesTheBandNearestInFrequency()
    {
        Card card(threeBands());
        // Under 2 kHz, well below the curve: nearer to 1 kHz than to 8 kHz on a log scale.
        const QPointF press(eq::xOf(2000, graphWidth), 200);
        send(card.graph, QEvent::MouseButtonPress, press);
        QCOMPARE(card.graph.dragged(), card.bands[1].path);
        send(card.graph, QEvent::MouseMove, press - QPointF(0, 1));
        QCOMPARE(card.sentGains, QList<double>{-3.9}); // from its own gain, without a jump
    }

    void equalDistancesKeepTheEarlierHandle()
    {
        QList<EqBand> twins{{QStringLiteral("first"), 1000, 0, -12, 12}, {QStringLiteral("second"), 1000, 0, -12, 12}};
        Card card(twins);
        send(card.graph, QEvent::MouseButtonPress, card.graph.bandPoint(twins[0]));
        QCOMPARE(card.graph.dragged(), QStringLiteral("first"));
    }

    void withoutBandsOnlyTheCutsCanBeTaken()
    {
        Card card({}, lowCut(), highCut());
        send(card.graph, QEvent::MouseButtonPress, QPointF(300, 60));
        QVERIFY(!card.graph.dragged());
        send(card.graph, QEvent::MouseMove, QPointF(300, 40));
        QVERIFY(card.sentGains.isEmpty() && card.sentFrequencies.isEmpty());
        send(card.graph, QEvent::MouseButtonRelease, QPointF(300, 40));
        send(card.graph, QEvent::MouseButtonPress, card.graph.cutPoint(*card.high) + QPointF(3, -3));
        QCOMPARE(card.graph.dragged(), card.high->path);
    }

    void aCutMovesSidewaysAndStopsAtItsLimits_data()
    {
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("stop");
        QTest::newRow("minimum below the graph") << 10.0 << 20.0;
        QTest::newRow("minimum within the graph") << 40.0 << 40.0;
    }

    void aCutMovesSidewaysAndStopsAtItsLimits()
    {
        QFETCH(double, minimum);
        QFETCH(double, stop);
        Card card(threeBands(), lowCut(12, minimum));
        const QPointF start = card.graph.cutPoint(*card.low);
        send(card.graph, QEvent::MouseButtonPress, start);
        QCOMPARE(card.graph.dragged(), card.low->path);
        send(card.graph, QEvent::MouseMove, start + QPointF(200, 0));
        QCOMPARE(card.sentFrequencies.last(), std::round(eq::hzAt(eq::xOf(80, graphWidth) + 200, graphWidth)));
        send(card.graph, QEvent::MouseMove, start - QPointF(graphWidth, 0));
        QCOMPARE(card.sentFrequencies.last(), stop);
    }

    void valuesSetDuringADragKeepTheDrag()
    {
        Card card(threeBands());
        send(card.graph, QEvent::MouseButtonPress, card.graph.bandPoint(card.bands[0]));
        QList<EqBand> fresh = threeBands();
        fresh[0].gain = -2;
        card.graph.setCurve(fresh, std::nullopt, std::nullopt);
        QCOMPARE(card.graph.dragged(), fresh[0].path);
    }
};

QTEST_MAIN(TestEqGraph)
#include "tst_eq_graph.moc"
