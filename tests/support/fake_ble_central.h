#pragma once

#include "services/ble_central.h"
#include "services/clock.h"

// A Bluetooth LE central without a radio: the test sets the adapter's state, sends
// advertisements, and (with simulated pedals attached) connects and talks to them.
class FakeBleCentral final : public BleCentral
{
    Q_OBJECT
public:
    explicit FakeBleCentral(Clock *clock, QObject *parent = nullptr);

    BleAvailability availability() const override { return m_availability; }
    void setAvailability(BleAvailability availability);

    QCoro::Task<> startScan() override;
    QCoro::Task<> stopScan() override;
    // Reported only while scanning, as a radio would.
    void advertise(const BleScanResult &result);
    bool isScanning() const { return m_scanning; }
    int scanStarts() const { return m_scanStarts; }

    QCoro::Task<> connectDevice(QString id, int timeLimitMs) override;
    QCoro::Task<> disconnectDevice(QString id) override;
    QCoro::Task<> discoverServices(QString id, int timeLimitMs) override;
    QCoro::Task<int> requestMtu(QString id, int mtu) override;
    QCoro::Task<> writeWithoutResponse(QString id, QString service, QString characteristic, QByteArray value) override;
    QCoro::Task<> setNotify(QString id, QString service, QString characteristic, bool enabled) override;
    QCoro::Task<int> readRssi(QString id) override;

    // Failures the next scans give: an error text (thrown as a StateError) or "unsupported".
    std::optional<QString> scanError;
    bool scanUnsupported = false;

private:
    Clock *m_clock;
    BleAvailability m_availability = BleAvailability::PoweredOn;
    bool m_scanning = false;
    int m_scanStarts = 0;
};
