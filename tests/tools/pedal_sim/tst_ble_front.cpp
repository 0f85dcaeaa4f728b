#include "pedal_sim/ble_front.h"
#include "pedal_sim_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace simtest;

class TestBleFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mtuAgreement_data()
    {
        QTest::addColumn<int>("maxMtu");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("agreed");
        QTest::newRow("granted") << 517 << 517 << 517;
        QTest::newRow("pedal's limit") << 185 << 517 << 185;
        QTest::newRow("never below the default") << 517 << 10 << 23;
        QTest::newRow("refused") << 0 << 517 << 0;
    }
    void mtuAgreement()
    {
        QFETCH(int, maxMtu);
        QFETCH(int, wanted);
        QFETCH(int, agreed);
        auto engine = realisticPedal();
        pedalsim::BleFront pedal(engine.get());
        pedal.maxMtu = maxMtu;
        pedal.connectCentral();
        QCOMPARE(pedal.exchangeMtu(wanted), agreed);
        QCOMPARE(pedal.mtu(), agreed == 0 ? pedalsim::BleFront::defaultMtu : agreed);
    }

    void repliesLeaveInNotificationsOfTheMtu_data()
    {
        QTest::addColumn<int>("mtu");
        QTest::newRow("default") << 0;
        QTest::newRow("100") << 100;
    }
    void repliesLeaveInNotificationsOfTheMtu()
    {
        QFETCH(int, mtu);
        auto engine = realisticPedal();
        pedalsim::BleFront pedal(engine.get());
        QSignalSpy notified(&pedal, &pedalsim::BleFront::notified);
        pedal.connectCentral();
        if (mtu)
            pedal.exchangeMtu(mtu);
        // Nothing goes out before the central switches the notifications on.
        pedal.write(QByteArray("browse root\\sys\\_name") + '\0');
        QCOMPARE(notified.size(), 0);
        pedal.setNotifying(true);
        const QByteArray command("browse root\\sys");
        pedal.write(command.left(5));
        pedal.write(command.mid(5) + '\0');
        QByteArray joined;
        for (const QList<QVariant> &value : notified) {
            const QByteArray bytes = value.first().toByteArray();
            QVERIFY(bytes.size() <= pedal.mtu() - 3);
            joined += bytes;
        }
        QCOMPARE(joined, bytesFor(*engine, QString::fromUtf8(command)));
        QVERIFY(notified.size() > 1);
    }

    void hangingUpEndsTheLink()
    {
        auto engine = realisticPedal();
        pedalsim::BleFront pedal(engine.get());
        QSignalSpy gone(&pedal, &pedalsim::BleFront::disconnected);
        pedal.connectCentral();
        pedal.hangUp();
        QCOMPARE(gone.size(), 1);
        QVERIFY(!pedal.isConnected());
        pedal.write(QByteArray("browse root") + '\0');
        QVERIFY(engine->commands().isEmpty());
        // A central that leaves by itself is not told it was left.
        pedal.connectCentral();
        pedal.disconnectCentral();
        QCOMPARE(gone.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBleFront)
#include "tst_ble_front.moc"
