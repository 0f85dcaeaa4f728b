#include "ui/responsive.h"

#include <QTest>
#include <QWidget>

class TestResponsive : public QObject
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
        QTest::newRow("small text in a narrow window") << 0.5 << 1000.0 << 0.85;
        QTest::newRow("large text is clamped") << 2.25 << 1280.0 << 1.2;
        QTest::newRow("large text in a wide window") << 2.0 << 1700.0 << 1.32;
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

    void sizeClasses_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("phone");
        QTest::newRow("599") << 599.0 << 80.0 << true;
        QTest::newRow("600") << 600.0 << 100.0 << false;
        QTest::newRow("1599") << 1599.0 << 100.0 << false;
        QTest::newRow("1600") << 1600.0 << 110.0 << false;
        QTest::newRow("2199") << 2199.0 << 110.0 << false;
        QTest::newRow("2200") << 2200.0 << 120.0 << false;
    }

    void sizeClasses()
    {
        QFETCH(double, width);
        QFETCH(double, size);
        QFETCH(bool, phone);
        QCOMPARE(Screen::sizeAt(width, 100), size);
        QCOMPARE(Screen::isPhoneWidth(width), phone);
    }

    void theWindowWidthCountsNotTheElements()
    {
        QWidget window;
        window.resize(599, 400);
        auto *element = new QWidget(&window);
        element->resize(2400, 10);
        QCOMPARE(Screen::width(element), 599.0);
        QVERIFY(Screen::isPhone(element));
        QCOMPARE(Screen::size(element, 100), 80.0);
        window.resize(1600, 400);
        QCOMPARE(Screen::size(element, 100), 110.0);
    }
};

QTEST_MAIN(TestResponsive)
#include "tst_responsive.moc"
