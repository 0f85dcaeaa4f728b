#include "fake_ble_central.h"
#include "fake_clock.h"
#include "services/ble_scanner.h"

#include <QTest>

namespace {

const QString offText = QStringLiteral("Bluetooth is off: turn it on to find pedals without a cable.");

BleScanResult advert(const QString &id, const QString &name, int rssi = -60, QStringList uuids = {})
{
    return BleScanResult{id, name, rssi, uuids};
}

struct Rig
{
    FakeClock clock;
    FakeBleCentral central{&clock};
    int changes = 0;
    BleScanner scanner{[this] { ++changes; }, &central, &clock};

    QStringList names()
    {
        QStringList list;
        for (const BlePedal &pedal : scanner.pedals())
            list << pedal.id + QLatin1Char('=') + pedal.name;
        return list;
    }
};

} // namespace

class TestBleScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scansSixSecondsAndRestsSix()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        QVERIFY(rig.central.isScanning());
        QVERIFY(rig.scanner.isScanning());
        rig.clock.advance(BleScanner::scanMs - 1);
        QVERIFY(rig.central.isScanning());
        rig.clock.advance(1);
        QVERIFY(!rig.central.isScanning());
        QVERIFY(!rig.scanner.isScanning());
        rig.clock.advance(BleScanner::restMs - 1);
        QCOMPARE(rig.central.scanStarts(), 1);
        rig.clock.advance(1);
        QCOMPARE(rig.central.scanStarts(), 2);
        QVERIFY(rig.central.isScanning());
        // A second start while scanning does nothing.
        rig.scanner.start();
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 2);
        QCOMPARE(rig.changes, 0);
    }

    void pedalNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pedal");
        QTest::newRow("model") << "Quintavellor PRO" << true;
        QTest::newRow("short model") << "QUINTA core" << true;
        QTest::newRow("protocol") << "zarvo-1A2B" << true;
        QTest::newRow("brand") << "Brevado Pedal" << true;
        QTest::newRow("other name") << "Fallow Mere" << true;
        QTest::newRow("other name joined") << "FALLOWMERE 2" << true;
        QTest::newRow("speaker") << "JBL Flip 5" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pedalNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, pedal);
        QCOMPARE(BleScanner::hasPedalName(name), pedal);
    }

    void listsPedalsByServiceOrName()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        rig.central.advertise(advert("AA", "", -70, {nordic_uart::service.toUpper()}));
        rig.central.advertise(advert("BB", "JBL Flip 5"));
        rig.central.advertise(advert("CC", "Quintavellor PRO", -50));
        QCOMPARE(rig.names(), (QStringList{"AA=", "CC=Quintavellor PRO"}));
        QCOMPARE(rig.changes, 2);

        // A named advertisement names the pedal; later ones without a name keep it.
        rig.central.advertise(advert("AA", "Stage Pedal", -70, {nordic_uart::service}));
        QCOMPARE(rig.changes, 3);
        rig.central.advertise(advert("AA", "", -40, {nordic_uart::service}));
        QCOMPARE(rig.names(), (QStringList{"AA=Stage Pedal", "CC=Quintavellor PRO"}));
        // Only the signal strength changed: stored without a change call.
        QCOMPARE(rig.changes, 3);
        QCOMPARE(rig.scanner.pedals().at(0).rssi, std::optional<int>(-40));
    }

    void keepsPedalsThirtySecondsExceptWhilePaused()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        rig.central.advertise(advert("AA", "Zarvo"));
        rig.clock.advance(3000);
        rig.central.advertise(advert("BB", "Zarvo 2"));
        rig.clock.advance(BleScanner::keepMs - 3000);
        QCOMPARE(rig.names().size(), 2); // exactly 30 s: still kept
        rig.scanner.pause();
        rig.clock.advance(60000);
        QCOMPARE(rig.names().size(), 2);
        rig.scanner.resume();
        FakeClock::settle();
        QCOMPARE(rig.names(), QStringList{});
        rig.central.advertise(advert("AA", "Zarvo"));
        const int before = rig.changes;
        // Expired entries removed at the end of a cycle give a change call.
        rig.clock.advance(BleScanner::keepMs + BleScanner::scanMs + BleScanner::restMs);
        QVERIFY(rig.changes > before);
        QCOMPARE(rig.names(), QStringList{});
    }

    void pausesCount()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        rig.scanner.pause();
        rig.scanner.pause();
        FakeClock::settle();
        QVERIFY(!rig.central.isScanning());
        rig.clock.advance(20000);
        QCOMPARE(rig.central.scanStarts(), 1);
        rig.scanner.resume();
        rig.clock.advance(20000);
        QCOMPARE(rig.central.scanStarts(), 1);
        rig.scanner.resume();
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 2);
        QVERIFY(rig.central.isScanning());
        // An extra resume while a cycle runs starts nothing.
        rig.scanner.resume();
        QCOMPARE(rig.scanner.pauseCount(), 0);
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 2);
        // Nor while the next cycle is scheduled.
        rig.clock.advance(BleScanner::scanMs);
        rig.scanner.resume();
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 2);
        rig.clock.advance(BleScanner::restMs);
        QCOMPARE(rig.central.scanStarts(), 3);
    }

    void pauseDuringAScanStopsIt()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        rig.scanner.pause();
        FakeClock::settle();
        QVERIFY(!rig.central.isScanning());
        // The running cycle ends its wait but schedules nothing.
        rig.clock.advance(60000);
        QCOMPARE(rig.central.scanStarts(), 1);
        QVERIFY(!rig.scanner.isScanning());
    }

    void bluetoothOffIsCheckedEverySixSeconds()
    {
        Rig rig;
        rig.central.setAvailability(BleAvailability::PoweredOff);
        rig.scanner.start();
        FakeClock::settle();
        QCOMPARE(rig.scanner.statusText(), std::optional<QString>(offText));
        QCOMPARE(rig.changes, 1);
        rig.clock.advance(BleScanner::restMs * 3);
        QCOMPARE(rig.central.scanStarts(), 0);
        QCOMPARE(rig.changes, 1); // the same text again is no change
        rig.central.setAvailability(BleAvailability::PoweredOn);
        rig.clock.advance(BleScanner::restMs);
        QCOMPARE(rig.central.scanStarts(), 1);
        QVERIFY(!rig.scanner.statusText());
        // The change is told once the scan of that cycle has ended.
        QCOMPARE(rig.changes, 1);
        rig.clock.advance(BleScanner::scanMs);
        QCOMPARE(rig.changes, 2);
    }

    void unauthorizedAdapter()
    {
        Rig rig;
        rig.central.setAvailability(BleAvailability::Unauthorized);
        rig.scanner.start();
        FakeClock::settle();
        QCOMPARE(*rig.scanner.statusText(),
                 QStringLiteral("Bluetooth: permission denied. Allow Bluetooth for Brevado in the settings."));
        QCOMPARE(rig.central.scanStarts(), 0);
    }

    void waitsForAnUnknownAdapter_data()
    {
        QTest::addColumn<int>("settlesAfterMs");
        QTest::addColumn<int>("scanStartsAtMs");
        QTest::newRow("powered on after 1 s") << 1000 << 1000;
        QTest::newRow("no news within 3 s") << -1 << 3000;
    }
    void waitsForAnUnknownAdapter()
    {
        QFETCH(int, settlesAfterMs);
        QFETCH(int, scanStartsAtMs);
        Rig rig;
        rig.central.setAvailability(BleAvailability::Unknown);
        rig.scanner.start();
        if (settlesAfterMs >= 0) {
            rig.clock.advance(settlesAfterMs);
            rig.central.setAvailability(BleAvailability::Resetting); // not yet
            FakeClock::settle();
            QCOMPARE(rig.central.scanStarts(), 0);
            rig.central.setAvailability(BleAvailability::PoweredOn);
            FakeClock::settle();
        } else {
            rig.clock.advance(scanStartsAtMs - 1);
            QCOMPARE(rig.central.scanStarts(), 0);
            rig.clock.advance(1);
        }
        QCOMPARE(rig.central.scanStarts(), 1);
        QVERIFY(!rig.scanner.statusText());
    }

    void scanErrors_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("unsupported");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("off");
        const QString denied = QStringLiteral(
            "Bluetooth: permission denied. Allow “Nearby devices” / Bluetooth for Brevado in the phone settings.");
        QTest::newRow("missing permission") << "Missing permissions for scanning" << false << denied << false;
        QTest::newRow("not authorized") << "Scan unauthorized" << false << denied << false;
        QTest::newRow("other error") << "Input/output error" << false << QString() << false;
        QTest::newRow("not implemented") << QString() << true << QString() << true;
    }
    void scanErrors()
    {
        QFETCH(QString, error);
        QFETCH(bool, unsupported);
        QFETCH(QString, status);
        QFETCH(bool, off);
        Rig rig;
        if (unsupported)
            rig.central.scanUnsupported = true;
        else
            rig.central.scanError = error;
        rig.scanner.start();
        FakeClock::settle();
        QCOMPARE(rig.scanner.statusText().value_or(QString()), status);
        QCOMPARE(rig.changes, 1);
        QVERIFY(!rig.scanner.isScanning());
        rig.central.scanError.reset();
        rig.central.scanUnsupported = false;
        rig.clock.advance(BleScanner::restMs);
        QCOMPARE(rig.central.scanStarts(), off ? 0 : 1);
    }

    void adapterWithoutBluetoothLeStopsForGood()
    {
        Rig rig;
        rig.central.setAvailability(BleAvailability::Unsupported);
        rig.scanner.start();
        FakeClock::settle();
        QVERIFY(!rig.scanner.statusText());
        rig.central.setAvailability(BleAvailability::PoweredOn);
        rig.scanner.start();
        rig.clock.advance(60000);
        QCOMPARE(rig.central.scanStarts(), 0);
    }

    void disposeStopsEverything()
    {
        Rig rig;
        rig.scanner.start();
        FakeClock::settle();
        rig.scanner.dispose();
        FakeClock::settle();
        QVERIFY(!rig.central.isScanning());
        rig.clock.advance(60000);
        QCOMPARE(rig.central.scanStarts(), 1);
        rig.scanner.start();
        rig.scanner.resume();
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBleScanner)
#include "tst_ble_scanner.moc"
