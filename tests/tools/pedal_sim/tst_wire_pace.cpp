#include "pedal_sim/wire_pace.h"

#include <QTest>

using namespace pedalsim;

class TestWirePace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bytesTakeTenBitTimesEach_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("ns");
        QTest::newRow("one byte at 115200") << 115200 << qint64(1) << qint64(86'806);
        QTest::newRow("a second's worth at 115200") << 115200 << qint64(11'520) << qint64(1'000'000'000);
        QTest::newRow("a frame at 9600") << 9600 << qint64(8'300) << qint64(8'645'833'334);
        QTest::newRow("no pacing") << 0 << qint64(1'000'000) << qint64(0);
    }
    void bytesTakeTenBitTimesEach()
    {
        QFETCH(int, baud);
        QFETCH(qint64, bytes);
        QFETCH(qint64, ns);
        const WirePace line(baud);
        QCOMPARE(line.crossedAt(5, bytes) - 5, ns);
        if (baud > 0)
            QCOMPARE(line.crossedBy(5, 5 + ns), bytes);
    }

    void bytesHandedOverWhileTheLineIsBusyQueueBehind()
    {
        WirePace line(115200);
        // Idle line: the bytes start at once.
        QCOMPARE(line.carry(1000, 11'520), qint64(1000));
        // Half a second later the first bytes are still crossing: the next ones wait for them.
        QCOMPARE(line.carry(500'000'000, 10), qint64(1'000'001'000));
        // Once the line is free again, bytes start when handed over.
        QCOMPARE(line.carry(3'000'000'000, 1), qint64(3'000'000'000));
        QCOMPARE(line.crossedBy(3'000'000'000, 2'999'999'999), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestWirePace)
#include "tst_wire_pace.moc"
