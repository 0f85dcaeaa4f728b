#include "ui/widgets/knob_gestures.h"

#include <QTest>
#include <QWheelEvent>

namespace {

Param linear(double min, double max, qint64 decimals, double value)
{
    Param param;
    param.name = QStringLiteral("Drive · Gain");
    param.min = min;
    param.max = max;
    param.decimals = decimals;
    param.value = value;
    return param;
}

struct Move
{
    double dy;
    bool fine;
};

QWheelEvent wheel(QPoint pixels, QPoint angle)
{
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                       false);
}

} // namespace

Q_DECLARE_METATYPE(Param)
Q_DECLARE_METATYPE(QList<Move>)

class TestKnobGestures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepOfDecimals_data()
    {
        QTest::addColumn<qint64>("decimals");
        QTest::addColumn<double>("step");
        QTest::newRow("0") << qint64(0) << 1.0;
        QTest::newRow("1") << qint64(1) << 0.1;
        QTest::newRow("2") << qint64(2) << 0.01;
    }

    void stepOfDecimals()
    {
        QFETCH(qint64, decimals);
        QFETCH(double, step);
        QCOMPARE(stepOf(linear(0, 10, decimals, 0)), step);
    }

    void steps_data()
    {
        QTest::addColumn<Param>("param");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("whole numbers") << linear(0, 10, 0, 4) << 1 << 5.0;
        QTest::newRow("hundredths down") << linear(0, 1, 2, 0.5) << -1 << 0.49;
        QTest::newRow("not snapped to the grid") << linear(0, 10, 1, 4.95) << 1 << 5.05;
        QTest::newRow("at the maximum") << linear(0, 10, 0, 10) << 1 << 10.0;
        QTest::newRow("at the minimum") << linear(-5, 5, 1, -5) << -1 << -5.0;
    }

    void steps()
    {
        QFETCH(Param, param);
        QFETCH(int, steps);
        QFETCH(double, expected);
        QVERIFY(qFuzzyCompare(steppedValue(param, steps) + 1, expected + 1));
    }

    void wheel_data()
    {
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("steps");
        QTest::newRow("away from the user") << QPoint() << QPoint(0, 120) << 1;
        QTest::newRow("towards the user") << QPoint() << QPoint(0, -120) << -1;
        QTest::newRow("sideways only") << QPoint() << QPoint(120, 0) << -1;
        QTest::newRow("touchpad pixels up") << QPoint(0, 3) << QPoint(0, 24) << 1;
        QTest::newRow("scroll phase without movement") << QPoint() << QPoint() << 0;
    }

    void wheel()
    {
        QFETCH(QPoint, pixels);
        QFETCH(QPoint, angle);
        QFETCH(int, steps);
        QCOMPARE(wheelSteps(::wheel(pixels, angle)), steps);
    }

    void drag_data()
    {
        QTest::addColumn<Param>("param");
        QTest::addColumn<QList<Move>>("moves");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("whole steps") << linear(0, 100, 0, 50) << QList<Move>{{-30, false}, {-1, false}}
                                     << QList<double>{60, 60};
        QTest::newRow("150 up from the middle reaches the maximum")
            << linear(0, 100, 0, 50) << QList<Move>{{-150, false}, {-40, false}} << QList<double>{100, 100};
        QTest::newRow("fine steps move a twentieth for 150")
            << linear(0, 100, 0, 50) << QList<Move>{{-150, true}} << QList<double>{55};
        QTest::newRow("releasing Shift rescales the whole travel")
            << linear(0, 100, 0, 50) << QList<Move>{{-150, true}, {-1, false}} << QList<double>{55, 100};
        QTest::newRow("down to the minimum")
            << linear(-12, 12, 1, 0) << QList<Move>{{200, false}} << QList<double>{-12};
        QTest::newRow("on the grid of tenths")
            << linear(0, 10, 1, 5) << QList<Move>{{-1, false}, {-1, false}} << QList<double>{5.0, 5.1};
        QTest::newRow("halves round away from zero")
            << linear(-1, 1, 0, 0) << QList<Move>{{-75, false}} << QList<double>{1};
    }

    void drag()
    {
        QFETCH(Param, param);
        QFETCH(QList<Move>, moves);
        QFETCH(QList<double>, values);
        KnobDrag drag;
        QVERIFY(!drag.active());
        drag.begin(param);
        QVERIFY(drag.active());
        for (qsizetype i = 0; i < moves.size(); ++i) {
            const double value = drag.move(param, moves[i].dy, moves[i].fine);
            QVERIFY2(qFuzzyCompare(value + 1, values[i] + 1), qPrintable(QString::number(value)));
        }
        drag.end();
        QVERIFY(!drag.active());
    }

    void dragFollowsTheCurveShape()
    {
        // Half a sweep up from the start lands at the shape's share of the range.
        Param param = linear(0, 100, 0, 0);
        param.shape = 0.25;
        KnobDrag drag;
        drag.begin(param);
        QCOMPARE(drag.move(param, -150, false), 25.0);
    }
};

QTEST_MAIN(TestKnobGestures)
#include "tst_knob_gestures.moc"
