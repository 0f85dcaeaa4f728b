#include "fake_ble_central.h"

FakeBleCentral::FakeBleCentral(Clock *clock, QObject *parent) : BleCentral(parent), m_clock(clock) {}

void FakeBleCentral::setAvailability(BleAvailability availability)
{
    m_availability = availability;
    Q_EMIT availabilityChanged(availability);
}

QCoro::Task<> FakeBleCentral::startScan()
{
    if (scanUnsupported)
        throw UnsupportedError(QStringLiteral("scanning is not implemented"));
    if (scanError)
        throw StateError(*scanError);
    m_scanning = true;
    ++m_scanStarts;
    co_return;
}

QCoro::Task<> FakeBleCentral::stopScan()
{
    m_scanning = false;
    co_return;
}

void FakeBleCentral::advertise(const BleScanResult &result)
{
    if (m_scanning)
        Q_EMIT scanResult(result);
}

QCoro::Task<> FakeBleCentral::connectDevice(QString, int)
{
    throw StateError(QStringLiteral("no such device"));
    co_return;
}

QCoro::Task<> FakeBleCentral::disconnectDevice(QString)
{
    co_return;
}

QCoro::Task<> FakeBleCentral::discoverServices(QString, int)
{
    throw StateError(QStringLiteral("not connected"));
    co_return;
}

QCoro::Task<int> FakeBleCentral::requestMtu(QString, int)
{
    throw StateError(QStringLiteral("not connected"));
    co_return 0;
}

QCoro::Task<> FakeBleCentral::writeWithoutResponse(QString, QString, QString, QByteArray)
{
    throw StateError(QStringLiteral("not connected"));
    co_return;
}

QCoro::Task<> FakeBleCentral::setNotify(QString, QString, QString, bool)
{
    throw StateError(QStringLiteral("not connected"));
    co_return;
}

QCoro::Task<int> FakeBleCentral::readRssi(QString)
{
    throw UnsupportedError(QStringLiteral("reading the signal strength is not implemented"));
    co_return 0;
}
