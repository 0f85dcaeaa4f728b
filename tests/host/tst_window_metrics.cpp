#include "window_metrics.h"

#include <QTest>

using namespace window_metrics;

Q_DECLARE_METATYPE(window_metrics::Point)
Q_DECLARE_METATYPE(window_metrics::Size)

class TestWindowMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scalesPlacementByDpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<Point>("origin");
        QTest::addColumn<Size>("size");
        QTest::addColumn<Size>("minimum");
        QTest::newRow("100 %") << 96 << Point{10, 10} << Size{1280, 800} << Size{900, 600};
        QTest::newRow("125 %") << 120 << Point{12, 12} << Size{1600, 1000} << Size{1125, 750};
        QTest::newRow("150 %") << 144 << Point{15, 15} << Size{1920, 1200} << Size{1350, 900};
        QTest::newRow("175 %") << 168 << Point{17, 17} << Size{2240, 1400} << Size{1575, 1050};
        QTest::newRow("200 %") << 192 << Point{20, 20} << Size{2560, 1600} << Size{1800, 1200};
        QTest::newRow("odd DPI truncates") << 100 << Point{10, 10} << Size{1333, 833} << Size{937, 625};
        QTest::newRow("below 100 %") << 72 << Point{7, 7} << Size{960, 600} << Size{675, 450};
    }

    void scalesPlacementByDpi()
    {
        QFETCH(int, dpi);
        QFETCH(Point, origin);
        QFETCH(Size, size);
        QFETCH(Size, minimum);
        QVERIFY(scaled(window_metrics::origin, dpi) == origin);
        QVERIFY(scaled(initialSize, dpi) == size);
        QVERIFY(scaled(minimumSize, dpi) == minimum);
    }

    void largeDpiDoesNotOverflow() { QCOMPARE(scaled(1'000'000, 9600), 100'000'000); }
};

QTEST_GUILESS_MAIN(TestWindowMetrics)
#include "tst_window_metrics.moc"
