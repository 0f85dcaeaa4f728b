#pragma once

#include "services/ble_central.h"
#include "services/clock.h"

#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QPointer>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyController;
class QLowEnergyService;

// The desktop's Bluetooth LE central over Qt Bluetooth (6.4). Where Qt offers no call of its own
// the nearest honest form is used:
// - connect and discovery time limits are ours: when one passes, the attempt is dropped;
// - no MTU request exists: requestMtu gives the MTU the system negotiated, or fails when the
//   platform does not tell it (the link then works with 23);
// - a write without response has no completion signal: it counts as done once Qt has taken it
//   without reporting an error;
// - the signal strength of a connected device cannot be read (UnsupportedError);
// - there is no permission query: a scan refused for missing permissions fails with Qt's text.
class QtBleCentral final : public BleCentral
{
    Q_OBJECT
public:
    static constexpr int notifyTimeLimitMs = 10000;
    static constexpr int disconnectWaitMs = 3000;

    explicit QtBleCentral(Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~QtBleCentral() override;

    BleAvailability availability() const override;
    QCoro::Task<> startScan() override;
    QCoro::Task<> stopScan() override;
    QCoro::Task<> connectDevice(QString id, int timeLimitMs) override;
    QCoro::Task<> disconnectDevice(QString id) override;
    QCoro::Task<> discoverServices(QString id, int timeLimitMs) override;
    QCoro::Task<int> requestMtu(QString id, int mtu) override;
    QCoro::Task<> writeWithoutResponse(QString id, QString service, QString characteristic, QByteArray value) override;
    QCoro::Task<> setNotify(QString id, QString service, QString characteristic, bool enabled) override;
    QCoro::Task<int> readRssi(QString id) override;

private:
    struct Connection
    {
        QPointer<QLowEnergyController> controller;
        QPointer<QLowEnergyService> service;
    };

    void onDeviceSeen(const QBluetoothDeviceInfo &info);
    QBluetoothDeviceInfo deviceFor(const QString &id) const;
    Connection &connection(const QString &id);
    QLowEnergyService *serviceOf(const QString &id, const QString &serviceUuid);
    void drop(const QString &id);

    Clock *m_clock;
    std::unique_ptr<QBluetoothLocalDevice> m_local;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    QHash<QString, Connection> m_connections;
};

// The id a scan result carries for a device: its address, or its system UUID where the platform
// hides addresses.
QString bleDeviceId(const QBluetoothDeviceInfo &info);
