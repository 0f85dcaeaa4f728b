#include "manager_platform.h"

#include "services/async.h"
#include "services/net_transport_io.h"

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

QuintavellorUsbManager::Platform typedAddressesOnly(Clock *clock)
{
    QuintavellorUsbManager::Platform platform;
    platform.listPortTargets = []() -> QCoro::Task<UsbPortTargets> { co_return UsbPortTargets{}; };
    platform.discover = []() -> QCoro::Task<QList<DiscoveredPedal>> { co_return QList<DiscoveredPedal>{}; };
    platform.openTcp = [](QString host, int port) { return openTcp(std::move(host), port); };
    platform.checkAppUpdate = []() -> QCoro::Task<std::optional<AppRelease>> { co_return std::nullopt; };
    platform.bluetooth = false;
    platform.clock = clock;
    return platform;
}
