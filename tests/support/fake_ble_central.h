#pragma once

#include "services/ble_central.h"
#include "services/clock.h"

#include <QHash>
#include <QPointer>

namespace pedalsim {
class BleFront;
}

// A Bluetooth LE central without a radio. The test sets the adapter's state and sends
// advertisements; simulated pedals (pedal_sim's Bluetooth front) attached to it can be
// connected and spoken to. Switches make single steps fail or hang (a hanging connect or service
// discovery runs into its time limit on the given clock).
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

    // A simulated pedal under this id; advertisePedals() sends its advertisement.
    void addPedal(const QString &id, pedalsim::BleFront *pedal);
    void advertisePedals();
    // A TX notification as if the pedal had sent it.
    void notify(const QString &id, const QByteArray &value);

    QCoro::Task<> connectDevice(QString id, int timeLimitMs) override;
    QCoro::Task<> disconnectDevice(QString id) override;
    QCoro::Task<> discoverServices(QString id, int timeLimitMs) override;
    QCoro::Task<int> requestMtu(QString id, int mtu) override;
    QCoro::Task<> writeWithoutResponse(QString id, QString service, QString characteristic, QByteArray value) override;
    QCoro::Task<> setNotify(QString id, QString service, QString characteristic, bool enabled) override;
    QCoro::Task<int> readRssi(QString id) override;

    // Failures of the next scans: an error text (a StateError) or "not implemented".
    std::optional<QString> scanError;
    bool scanUnsupported = false;
    // Failures of single steps, as error texts (StateError).
    std::optional<QString> connectError;
    std::optional<QString> discoverError;
    std::optional<QString> notifyError;
    std::optional<QString> writeError;
    bool connectHangs = false;
    bool discoverHangs = false;
    // Writes never complete (until the device disconnects).
    bool writeHangs = false;
    bool rssiUnsupported = false;

    QList<int> writeSizes;
    int disconnectCalls = 0;
    bool notifying(const QString &id) const;

private:
    pedalsim::BleFront *connected(const QString &id) const;
    QCoro::Task<> hang(int timeLimitMs);

    Clock *m_clock;
    BleAvailability m_availability = BleAvailability::PoweredOn;
    bool m_scanning = false;
    int m_scanStarts = 0;
    QHash<QString, QPointer<pedalsim::BleFront>> m_pedals;
};
