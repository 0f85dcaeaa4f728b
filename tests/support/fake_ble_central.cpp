#include "fake_ble_central.h"

#include "pedal_sim/ble_front.h"
#include "services/async.h"

FakeBleCentral::FakeBleCentral(Clock *clock, QObject *parent) : BleCentral(parent), m_clock(clock) { }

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

void FakeBleCentral::addPedal(const QString &id, pedalsim::BleFront *pedal)
{
    m_pedals.insert(id, pedal);
    // What the pedal sends reaches the app a moment later, never inside the write that caused it.
    connect(
        pedal, &pedalsim::BleFront::notified, this,
        [this, id](const QByteArray &value) { Q_EMIT valueChanged(id, nordic_uart::tx, value); }, Qt::QueuedConnection);
    connect(
        pedal, &pedalsim::BleFront::disconnected, this, [this, id] { Q_EMIT connectionChanged(id, false); },
        Qt::QueuedConnection);
}

void FakeBleCentral::advertisePedals()
{
    for (auto it = m_pedals.cbegin(); it != m_pedals.cend(); ++it) {
        if (const pedalsim::BleFront *pedal = it.value()) {
            advertise({it.key(), pedal->name, pedal->rssi,
                       pedal->advertisesUart ? QStringList{nordic_uart::service} : QStringList{}});
        }
    }
}

void FakeBleCentral::notify(const QString &id, const QByteArray &value)
{
    Q_EMIT valueChanged(id, nordic_uart::tx, value);
}

bool FakeBleCentral::notifying(const QString &id) const
{
    const pedalsim::BleFront *pedal = m_pedals.value(id);
    return pedal && pedal->isConnected() && pedal->isNotifying();
}

pedalsim::BleFront *FakeBleCentral::connected(const QString &id) const
{
    pedalsim::BleFront *pedal = m_pedals.value(id);
    if (!pedal || !pedal->isConnected())
        throw StateError(QStringLiteral("not connected"));
    return pedal;
}

QCoro::Task<> FakeBleCentral::hang(int timeLimitMs)
{
    auto waiting = m_clock->delay(timeLimitMs);
    co_await waiting;
    throw TimeoutError(QStringLiteral("time limit"));
}

QCoro::Task<> FakeBleCentral::connectDevice(QString id, int timeLimitMs)
{
    if (connectHangs) {
        auto hanging = hang(timeLimitMs);
        co_await hanging;
    }
    if (connectError)
        throw StateError(*connectError);
    pedalsim::BleFront *pedal = m_pedals.value(id);
    if (!pedal)
        throw StateError(QStringLiteral("device not found"));
    pedal->connectCentral();
    Q_EMIT connectionChanged(id, true);
}

QCoro::Task<> FakeBleCentral::disconnectDevice(QString id)
{
    ++disconnectCalls;
    if (pedalsim::BleFront *pedal = m_pedals.value(id); pedal && pedal->isConnected()) {
        pedal->disconnectCentral();
        Q_EMIT connectionChanged(id, false);
    }
    co_return;
}

QCoro::Task<> FakeBleCentral::discoverServices(QString id, int timeLimitMs)
{
    connected(id);
    if (discoverHangs) {
        auto hanging = hang(timeLimitMs);
        co_await hanging;
    }
    if (discoverError)
        throw StateError(*discoverError);
}

QCoro::Task<int> FakeBleCentral::requestMtu(QString id, int mtu)
{
    const int agreed = connected(id)->exchangeMtu(mtu);
    if (agreed == 0)
        throw StateError(QStringLiteral("MTU request refused"));
    co_return agreed;
}

QCoro::Task<> FakeBleCentral::writeWithoutResponse(QString id, QString service, QString characteristic,
                                                   QByteArray value)
{
    pedalsim::BleFront *pedal = connected(id);
    if (service != nordic_uart::service || characteristic != nordic_uart::rx)
        throw StateError(QStringLiteral("no such characteristic"));
    if (writeError)
        throw StateError(*writeError);
    if (writeHangs) {
        Completion<> gone;
        QObject waiting;
        connect(this, &BleCentral::connectionChanged, &waiting, [gone, id](const QString &which, bool up) mutable {
            if (which == id && !up)
                gone.complete();
        });
        co_await gone;
        throw StateError(QStringLiteral("not connected"));
    }
    writeSizes.append(int(value.size()));
    pedal->write(value);
}

QCoro::Task<> FakeBleCentral::setNotify(QString id, QString service, QString characteristic, bool enabled)
{
    pedalsim::BleFront *pedal = connected(id);
    if (service != nordic_uart::service || characteristic != nordic_uart::tx)
        throw StateError(QStringLiteral("no such characteristic"));
    if (notifyError)
        throw StateError(*notifyError);
    pedal->setNotifying(enabled);
    co_return;
}

QCoro::Task<int> FakeBleCentral::readRssi(QString id)
{
    if (rssiUnsupported)
        throw UnsupportedError(QStringLiteral("reading the signal strength is not implemented"));
    co_return connected(id)->rssi;
}
