#pragma once

#include "services/errors.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

// The Bluetooth LE central role as the pedal's Bluetooth link and scanner use it: availability,
// scanning, connecting, service discovery, MTU, write without response and notifications, each
// device addressed by the id text the central gives it. The desktop uses Qt Bluetooth
// (QtBleCentral); tests use a fake central wired to the simulated pedal.

// The Nordic UART service through which the pedal speaks its text protocol.
namespace nordic_uart {
inline const QString service = QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e");
inline const QString rx = QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e"); // the pedal receives
inline const QString tx = QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"); // the pedal notifies
} // namespace nordic_uart

// An operation this platform or adapter cannot do at all.
class UnsupportedError : public AppError
{
public:
    using AppError::AppError;
};

enum class BleAvailability { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };

struct BleScanResult
{
    QString id;
    QString name; // empty when the advertisement carries none
    std::optional<int> rssi;
    QStringList serviceUuids; // lower case
};

class BleCentral : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BleAvailability availability() const = 0;

    // Scanning reports each advertisement through scanResult (low-latency mode and legacy
    // advertisements where the platform offers them).
    virtual QCoro::Task<> startScan() = 0;
    virtual QCoro::Task<> stopScan() = 0;

    // Fails with a TimeoutError when the device does not connect within `timeLimitMs`, leaving
    // no connection attempt behind.
    virtual QCoro::Task<> connectDevice(QString id, int timeLimitMs) = 0;
    virtual QCoro::Task<> disconnectDevice(QString id) = 0;
    virtual QCoro::Task<> discoverServices(QString id, int timeLimitMs) = 0;
    // Asks for an MTU and gives the one obtained.
    virtual QCoro::Task<int> requestMtu(QString id, int mtu) = 0;
    virtual QCoro::Task<> writeWithoutResponse(QString id, QString service, QString characteristic,
                                               QByteArray value) = 0;
    virtual QCoro::Task<> setNotify(QString id, QString service, QString characteristic, bool enabled) = 0;
    // The signal strength of a connected device in dBm.
    virtual QCoro::Task<int> readRssi(QString id) = 0;

Q_SIGNALS:
    void availabilityChanged(BleAvailability availability);
    void scanResult(const BleScanResult &result);
    void valueChanged(const QString &id, const QString &characteristic, const QByteArray &value);
    void connectionChanged(const QString &id, bool connected);
};
