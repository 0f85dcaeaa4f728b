#include "manager_platform.h"

#include "services/async.h"

QCoro::Task<UsbPortTargets> listPortsWithDrivers(QHash<QString, QString> drivers, QString otherwise)
{
    auto listing = listUsbPortTargets();
    UsbPortTargets targets = co_await listing;
    for (auto &[port, target] : targets)
        target = drivers.value(port, otherwise.isEmpty() ? target : otherwise);
    co_return targets;
}

QCoro::Task<QList<DiscoveredPedal>> findOnNetwork(QList<QPointer<pedalsim::TcpFront>> pedals)
{
    co_await async_detail::NextTurn{};
    QList<DiscoveredPedal> found;
    for (const QPointer<pedalsim::TcpFront> &pedal : pedals)
        if (pedal)
            found.append({QStringLiteral("127.0.0.1"), QStringLiteral("Rehearsal"), pedal->port()});
    co_return found;
}
