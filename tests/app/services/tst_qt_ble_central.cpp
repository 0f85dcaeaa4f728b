#include "await_task.h"
#include "services/qt_ble_central.h"

#include <QBluetoothAddress>
#include <QTest>

// The Qt Bluetooth central on a machine that may have no adapter at all: everything answers
// with a state or an error, nothing hangs.
class TestQtBleCentral : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersWithoutAnAdapter()
    {
        QtBleCentral central;
        const BleAvailability state = central.availability();
        const auto scan = awaitTask(central.startScan());
        if (state == BleAvailability::Unsupported) {
            QVERIFY(!scan.ok());
            QVERIFY(!scan.errorText().isEmpty());
        }
        QVERIFY(awaitTask(central.stopScan()).ok());
    }

    void readingTheSignalStrengthIsNotImplemented()
    {
        QtBleCentral central;
        const auto rssi = awaitTask(central.readRssi(QStringLiteral("00:11:22:33:44:55")));
        QVERIFY(rssi.failedWith<UnsupportedError>());
        QVERIFY(rssi.errorText().contains(QLatin1String("implemented")));
    }

    void operationsNeedAConnection()
    {
        QtBleCentral central;
        const QString id = QStringLiteral("00:11:22:33:44:55");
        QVERIFY(awaitTask(central.discoverServices(id, 1000)).failedWith<StateError>());
        QVERIFY(awaitTask(central.requestMtu(id, 517)).failedWith<StateError>());
        QVERIFY(awaitTask(central.writeWithoutResponse(id, nordic_uart::service, nordic_uart::rx, "x"))
                    .failedWith<StateError>());
        QVERIFY(awaitTask(central.setNotify(id, nordic_uart::service, nordic_uart::tx, true)).failedWith<StateError>());
        QVERIFY(awaitTask(central.disconnectDevice(id)).ok());
        // Without an adapter the connection fails at once or when its time limit passes.
        QVERIFY(!awaitTask(central.connectDevice(id, 200)).ok());
        QVERIFY(awaitTask(central.requestMtu(id, 517)).failedWith<StateError>());
    }

    void deviceIds()
    {
        const QBluetoothAddress address(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        QBluetoothDeviceInfo withAddress(address, QStringLiteral("Zarvo"), 0);
        QCOMPARE(bleDeviceId(withAddress), QStringLiteral("AA:BB:CC:DD:EE:FF"));
        const QBluetoothUuid uuid(QStringLiteral("{6E400001-B5A3-F393-E0A9-E50E24DCCA9E}"));
        QBluetoothDeviceInfo withUuid(uuid, QStringLiteral("Zarvo"), 0);
        QCOMPARE(bleDeviceId(withUuid), nordic_uart::service);
    }
};

QTEST_GUILESS_MAIN(TestQtBleCentral)
#include "tst_qt_ble_central.moc"
