/*
 * Turns Qt Bluetooth's signals into coroutines that callers can await. A step that has to wait
 * hooks handlers to a Completion, starts Qt's call and then awaits the result through `within`,
 * which adds the time limit. Scans fill m_seen, from which connectDevice looks up the device for
 * an id; m_connections then holds that id's controller and, once discoverServices has run, its
 * UART service. Calls therefore go in the order connect, discover, then notify or write, and one
 * made too early throws a StateError. The central or a controller can be destroyed during a wait,
 * so code that touches them afterwards checks a QPointer first.
 */
#include "services/qt_ble_central.h"

#include "l10n/l10n.h"
#include "services/async.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>

namespace {

// Waits for `done`; when `ms` pass first, fails it with a TimeoutError.
template<typename T>
QCoro::Task<T> within(Completion<T> done, int ms, Clock *clock)
{
    // The timer belongs to the coroutine's frame, so it goes away as soon as the wait ends, with a
    // result or an error, and cannot fire later.
    const std::unique_ptr<Timer> limit(clock->createTimer());
    limit->setSingleShot(true);
    QObject::connect(limit.get(), &Timer::timeout, limit.get(),
                     [done]() mutable { done.fail(TimeoutError(QStringLiteral("Bluetooth LE time limit"))); });
    // Callers pass what is left until a deadline, which can be negative: 5 ms too late gives -5
    // and starts the timer with 0.
    limit->start(std::max(ms, 0));
    co_return co_await done;
}

// The one text form for UUIDs here, lower case without braces; ids, scan results and valueChanged
// all use it, so they can be compared as strings.
QString uuidText(const QBluetoothUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

} // namespace

QString bleDeviceId(const QBluetoothDeviceInfo &info)
{
    return info.address().isNull() ? uuidText(info.deviceUuid()) : info.address().toString();
}

QtBleCentral::QtBleCentral(Clock *clock, QObject *parent)
    : BleCentral(parent), m_clock(clock), m_local(std::make_unique<QBluetoothLocalDevice>())
{
    // The new host mode is not passed on as it is; availability() is worked out again, so the
    // signal and the getter agree.
    connect(m_local.get(), &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { Q_EMIT availabilityChanged(availability()); });
}

QtBleCentral::~QtBleCentral()
{
    // keys() returns a copy of the ids, which lets drop remove entries from the hash during the
    // loop.
    for (const QString &id : m_connections.keys())
        drop(id);
}

BleAvailability QtBleCentral::availability() const
{
    if (!m_local->isValid())
        return BleAvailability::Unsupported;
    return m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BleAvailability::PoweredOff
                                                                        : BleAvailability::PoweredOn;
}

QCoro::Task<> QtBleCentral::startScan()
{
    // The agent is created on the first scan and kept, so its signals are connected once, however
    // many scans follow.
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent->setLowEnergyDiscoveryTimeout(0); // until stopped
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleCentral::onDeviceSeen);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this, &QtBleCentral::onDeviceSeen);
    }
    // Starting while a scan is running is no error; that scan simply goes on.
    if (!m_agent->isActive())
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // Causes that trying again will not cure become UnsupportedError, anything else a StateError;
    // both carry Qt's text.
    switch (m_agent->error()) {
    case QBluetoothDeviceDiscoveryAgent::NoError:
        co_return;
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
        throw UnsupportedError(m_agent->errorString());
    default:
        throw StateError(m_agent->errorString());
    }
}

QCoro::Task<> QtBleCentral::stopScan()
{
    if (m_agent && m_agent->isActive())
        m_agent->stop();
    co_return;
}

// Runs for the first sighting of a device and for later updates, so scanResult can come many times
// for one id, and m_seen keeps the latest info.
void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo &info)
{
    // Devices without the low energy flag are left out, as classic Bluetooth devices cannot be
    // used by a low energy controller.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    const QString id = bleDeviceId(info);
    m_seen.insert(id, info);
    QStringList uuids;
    for (const QBluetoothUuid &uuid : info.serviceUuids())
        uuids.append(uuidText(uuid));
    // Qt reports 0 when an advertisement carried no signal strength.
    const std::optional<int> rssi = info.rssi() != 0 ? std::optional<int>(info.rssi()) : std::nullopt;
    Q_EMIT scanResult(BleScanResult{id, info.name(), rssi, uuids});
}

QBluetoothDeviceInfo QtBleCentral::deviceFor(const QString &id) const
{
    if (const auto seen = m_seen.constFind(id); seen != m_seen.cend())
        return *seen;
    // An id that no scan has reported is read as an address, and the low energy flag a scan would
    // have supplied is set by hand.
    QBluetoothDeviceInfo info(QBluetoothAddress(id), QString(), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
}

QtBleCentral::Connection &QtBleCentral::connection(const QString &id)
{
    // operator[] makes an empty entry for an unknown id, so the check below covers both an id
    // never connected and a controller that is gone.
    Connection &found = m_connections[id];
    if (!found.controller)
        throw StateError(l10n::tr("not connected"));
    return found;
}

QLowEnergyService *QtBleCentral::serviceOf(const QString &id, const QString &serviceUuid)
{
    Connection &found = connection(id);
    // The service is null until discoverServices has created it. The caller's UUID may be in upper
    // case but must have no braces, as uuidText leaves them out.
    if (!found.service || uuidText(found.service->serviceUuid()) != serviceUuid.toLower())
        throw StateError(l10n::tr("the pedal's UART service is missing"));
    return found.service;
}

void QtBleCentral::drop(const QString &id)
{
    // The entry leaves the hash before anything is torn down, so lookups made from here on no
    // longer find the link.
    const Connection gone = m_connections.take(id);
    if (gone.service)
        gone.service->deleteLater();
    if (gone.controller) {
        // Cuts the signals to this object before the link is closed, so a dropped link does not
        // emit connectionChanged(id, false).
        gone.controller->disconnect(this);
        gone.controller->disconnectFromDevice();
        // Deletion waits for the event loop, because drop may be running while one of the
        // controller's signals is still being handled.
        gone.controller->deleteLater();
    }
}

QCoro::Task<> QtBleCentral::connectDevice(QString id, int timeLimitMs)
{
    // At most one link is kept per id: connecting again first discards the old one, without a
    // connectionChanged signal.
    drop(id);
    const QPointer<QtBleCentral> self(this);
    QLowEnergyController *controller = QLowEnergyController::createCentral(deviceFor(id), this);
    m_connections.insert(id, Connection{controller, nullptr});
    connect(controller, &QLowEnergyController::connected, this, [this, id] { Q_EMIT connectionChanged(id, true); });
    connect(controller, &QLowEnergyController::disconnected, this, [this, id] { Q_EMIT connectionChanged(id, false); });

    Completion<> connected;
    // Context object for the handlers of this attempt: when the coroutine ends it is destroyed and
    // they are disconnected, while the connectionChanged handlers above stay for the life of the
    // link.
    QObject waiting;
    connect(controller, &QLowEnergyController::connected, &waiting, [connected]() mutable { connected.complete(); });
    connect(controller, &QLowEnergyController::errorOccurred, &waiting,
            [connected, controller]() mutable { connected.fail(StateError(controller->errorString())); });
    controller->connectToDevice();
    try {
        auto connecting = within(connected, timeLimitMs, m_clock);
        co_await connecting;
    } catch (...) {
        // The central may have been deleted during the wait; m_connections must not be touched
        // then.
        if (self)
            drop(id);
        throw;
    }
}

QCoro::Task<> QtBleCentral::disconnectDevice(QString id)
{
    const auto found = m_connections.constFind(id);
    // Disconnecting an id that has no link succeeds at once instead of throwing, unlike the calls
    // that go through connection().
    if (found == m_connections.cend() || !found->controller)
        co_return;
    const QPointer<QLowEnergyController> controller = found->controller;
    const QPointer<QtBleCentral> self(this);
    // A controller that is already unconnected would send no disconnected signal, and the wait
    // would run to its full limit.
    if (controller->state() != QLowEnergyController::UnconnectedState) {
        Completion<> gone;
        QObject waiting;
        connect(controller, &QLowEnergyController::disconnected, &waiting, [gone]() mutable { gone.complete(); });
        controller->disconnectFromDevice();
        try {
            auto disconnecting = within(gone, disconnectWaitMs, m_clock);
            // Running out of time is not an error here: after disconnectWaitMs the link is dropped
            // below in any case.
            co_await disconnecting;
        } catch (const TimeoutError &) { }
    }
    // connectDevice may have put a new controller under the same id during the wait; comparing the
    // two keeps that new link alive.
    if (self && m_connections.value(id).controller == controller)
        drop(id);
}

QCoro::Task<> QtBleCentral::discoverServices(QString id, int timeLimitMs)
{
    const QPointer<QtBleCentral> self(this);
    const QPointer<QLowEnergyController> controller = connection(id).controller;
    // Both steps share one deadline: with a limit of 10000 ms and 4000 ms spent listing the
    // services, 6000 ms remain for the details.
    const qint64 deadline = m_clock->nowMs() + timeLimitMs;

    Completion<> listed;
    {
        // The inner scope ends this step's handlers before the second step begins.
        QObject waiting;
        connect(controller, &QLowEnergyController::discoveryFinished, &waiting,
                [listed]() mutable { listed.complete(); });
        connect(controller, &QLowEnergyController::errorOccurred, &waiting, [listed, controller]() mutable {
            listed.fail(StateError(controller ? controller->errorString() : QString()));
        });
        controller->discoverServices();
        auto listing = within(listed, int(deadline - m_clock->nowMs()), m_clock);
        co_await listing;
    }
    if (!self || !controller)
        throw StateError(l10n::tr("not connected"));

    // Qt can create a service object only after the list of services has arrived, and gives null
    // when the device does not offer that service.
    QLowEnergyService *service = controller->createServiceObject(QBluetoothUuid(nordic_uart::service), this);
    if (!service)
        throw StateError(l10n::tr("the pedal's UART service is missing"));
    m_connections[id].service = service;
    // Tied to the service object, so notifications stop reaching callers once drop has deleted it.
    connect(service, &QLowEnergyService::characteristicChanged, this,
            [this, id](const QLowEnergyCharacteristic &characteristic, const QByteArray &value) {
                Q_EMIT valueChanged(id, uuidText(characteristic.uuid()), value);
            });

    Completion<> detailed;
    QObject waiting;
    connect(service, &QLowEnergyService::stateChanged, &waiting,
            [detailed](QLowEnergyService::ServiceState state) mutable {
                // The state passes through RemoteServiceDiscovering first; only the final state
                // means that characteristics and descriptors can be looked up.
                if (state == QLowEnergyService::RemoteServiceDiscovered)
                    detailed.complete();
            });
    connect(service, &QLowEnergyService::errorOccurred, &waiting,
            [detailed](QLowEnergyService::ServiceError error) mutable {
                detailed.fail(StateError(QStringLiteral("service error %1").arg(int(error))));
            });
    service->discoverDetails();
    auto detailing = within(detailed, int(deadline - m_clock->nowMs()), m_clock);
    co_await detailing;
}

QCoro::Task<int> QtBleCentral::requestMtu(QString id, int)
{
    const int mtu = connection(id).controller->mtu();
    // Qt gives -1 while the MTU is not known, so zero and below count as no answer. The size the
    // caller asks for has no effect.
    if (mtu <= 0)
        throw UnsupportedError(QStringLiteral("MTU request not implemented"));
    co_return mtu;
}

QCoro::Task<> QtBleCentral::writeWithoutResponse(QString id, QString service, QString characteristic, QByteArray value)
{
    QLowEnergyService *target = serviceOf(id, service);
    const QLowEnergyCharacteristic rx = target->characteristic(QBluetoothUuid(characteristic));
    if (!rx.isValid())
        throw StateError(l10n::tr("the pedal's UART service is missing"));
    target->writeCharacteristic(rx, value, QLowEnergyService::WriteWithoutResponse);
    if (target->error() != QLowEnergyService::NoError)
        throw StateError(QStringLiteral("service error %1").arg(int(target->error())));
    co_return;
}

QCoro::Task<> QtBleCentral::setNotify(QString id, QString service, QString characteristic, bool enabled)
{
    QLowEnergyService *target = serviceOf(id, service);
    const QLowEnergyCharacteristic tx = target->characteristic(QBluetoothUuid(characteristic));
    const QLowEnergyDescriptor config =
        tx.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    // A missing characteristic yields an invalid descriptor as well, so this one check covers
    // both.
    if (!config.isValid())
        throw StateError(l10n::tr("the pedal's UART service is missing"));
    Completion<> written;
    QObject waiting;
    // The handlers are in place before the write starts, so an early answer is not missed.
    connect(target, &QLowEnergyService::descriptorWritten, &waiting, [written]() mutable { written.complete(); });
    connect(target, &QLowEnergyService::errorOccurred, &waiting,
            [written](QLowEnergyService::ServiceError error) mutable {
                written.fail(StateError(QStringLiteral("service error %1").arg(int(error))));
            });
    target->writeDescriptor(config, enabled ? QLowEnergyCharacteristic::CCCDEnableNotification
                                            : QLowEnergyCharacteristic::CCCDDisable);
    auto writing = within(written, notifyTimeLimitMs, m_clock);
    co_await writing;
}

QCoro::Task<int> QtBleCentral::readRssi(QString)
{
    throw UnsupportedError(QStringLiteral("Reading the signal strength of a connected device is not implemented"));
    // Never reached, but it makes this function a coroutine: the error is kept in the returned
    // task and thrown when that is awaited, not by the call itself.
    co_return 0;
}
