#include "ui/screen.h"

#include <QTest>

class TestScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textScaler_data()
    {
        QTest::addColumn<double>("platform");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("factor");
        QTest::newRow("plain") << 1.0 << 1280.0 << 1.0;
        QTest::newRow("small text is clamped") << 0.5 << 1280.0 << 0.85;
        QTest::newRow("large text is clamped") << 2.25 << 1280.0 << 1.2;
        QTest::newRow("rounded to two decimals") << 1.1349 << 1280.0 << 1.13;
        QTest::newRow("rounded up") << 1.136 << 1280.0 << 1.14;
        QTest::newRow("just under 1600") << 1.0 << 1599.5 << 1.0;
        QTest::newRow("1600 wide") << 1.0 << 1600.0 << 1.1;
        QTest::newRow("just under 2200") << 1.0 << 2199.0 << 1.1;
        QTest::newRow("2200 wide") << 1.0 << 2200.0 << 1.2;
        QTest::newRow("largest") << 3.0 << 3840.0 << 1.44;
        QTest::newRow("smallest wide") << 0.1 << 1600.0 << 0.935;
    }

    void textScaler()
    {
        QFETCH(double, platform);
        QFETCH(double, width);
        QFETCH(double, factor);
        const TextScaler scaler = Screen::textScaler(DisplaySettings{.textScaleFactor = platform, .width = width});
        QCOMPARE(scaler.factor, factor);
        QCOMPARE(scaler.scale(20), 20 * factor);
    }
};

QTEST_GUILESS_MAIN(TestScreen)
#include "tst_screen.moc"
