#pragma once

#include "services/clock.h"
#include "services/mdns_client.h"

#include <functional>
#include <qcorotask.h>

// Finds pedals on the local network: on every suitable IPv4 interface it asks multicast DNS for
// the announced HTTP services ("_http._tcp.local"), keeps those that are pedals and resolves each
// to an address, a name and a TCP port.

struct DiscoveredPedal
{
    QString host; // IPv4 address
    QString name;
    int port = 0;

    bool operator==(const DiscoveredPedal &) const = default;
};

class PedalNetworkDiscovery
{
public:
    using InterfaceLister = std::function<QList<NetInterface>()>;
    // A started client on one interface address; closed when it is destroyed.
    using ClientOpener = std::function<std::unique_ptr<MdnsClient>(const NetInterface &, const QNetworkAddressEntry &)>;

    static constexpr int serviceLookupMs = 3000;
    static constexpr int recordLookupMs = 2000;

    explicit PedalNetworkDiscovery(InterfaceLister listInterfaces = systemInterfaces,
                                   ClientOpener openInterface = openUdpClient, Clock *clock = Clock::system());

    // Searches every interface at once. Fails only when interfaces were tried and all failed,
    // with the first error.
    QCoro::Task<QList<DiscoveredPedal>> discover();

    // Virtual, tunnel and Bluetooth adapters are not searched.
    static bool isVirtualAdapter(const QString &interfaceName);
    static std::unique_ptr<MdnsClient> openUdpClient(const NetInterface &iface, const QNetworkAddressEntry &address);

private:
    InterfaceLister m_listInterfaces;
    ClientOpener m_openInterface;
    Clock *m_clock;
};

// The network search the pedal manager runs: every interface of this computer, our own
// multicast DNS client on each.
QCoro::Task<QList<DiscoveredPedal>> discoverPedals();
