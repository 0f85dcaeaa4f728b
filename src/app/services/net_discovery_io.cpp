#include "services/net_discovery_io.h"

#include "services/async.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

namespace {

const DnsName &httpServices()
{
    static const DnsName name = DnsName::fromText(QStringLiteral("_http._tcp.local"));
    return name;
}

// One lookup asks up to three times, each try taking its share of the time limit.
int triesFor(int limitMs)
{
    return limitMs < 2000 ? 1 : limitMs < 3000 ? 2 : 3;
}

// Adds a record of the question's type and name to `found` once. A record with no time to live is
// a goodbye: what it names is leaving, so it is no find and takes back the same record heard before.
void collect(QList<DnsRecord> &found, const DnsQuestion &question, const DnsRecord &record)
{
    if (record.type != question.type || !record.name.sameAs(question.name))
        return;
    const auto held =
        std::find_if(found.begin(), found.end(), [&record](const DnsRecord &known) { return known.sameAs(record); });
    if (record.ttl == 0) {
        if (held != found.end())
            found.erase(held);
    } else if (held == found.end()) {
        found.append(record);
    }
}

// The records of the question's type and name that arrive during the first try that gets any;
// none when no try does. An error the client reported meanwhile fails the lookup.
QCoro::Task<QList<DnsRecord>> lookup(MdnsClient *client, DnsQuestion question, int limitMs, Clock *clock)
{
    const int tries = triesFor(limitMs);
    for (int attempt = 0; attempt < tries; ++attempt) {
        QList<DnsRecord> found;
        QObject collector;
        QObject::connect(client, &MdnsClient::received, &collector,
                         [&found, &question](const DnsRecord &record) { collect(found, question, record); });
        client->ask(question);
        auto wait = clock->delay(limitMs / tries);
        co_await wait;
        if (const std::optional<QString> &error = client->failure())
            throw StateError(*error);
        if (!found.isEmpty())
            co_return found;
    }
    co_return QList<DnsRecord>{};
}

struct Instance
{
    QString name;
    bool pedal = false;
};

// Reads the pedal mark and the display name from the service's TXT entries; later entries win.
void readTexts(const QList<DnsRecord> &records, Instance &instance)
{
    for (const DnsRecord &record : records) {
        for (const QByteArray &bytes : record.texts) {
            const QString entry = QString::fromUtf8(bytes);
            if (entry.trimmed() == QLatin1String("id=zarvo"))
                instance.pedal = true;
            // A name of blanks only would show an empty pedal name: the earlier one stays.
            else if (entry.startsWith(QLatin1String("name=")) && !entry.mid(5).trimmed().isEmpty())
                instance.name = entry.mid(5).trimmed();
        }
    }
}

// The pedals among the HTTP services the client finds, each resolved to its addresses and port.
QCoro::Task<QList<DiscoveredPedal>> resolve(MdnsClient *client, Clock *clock)
{
    QList<DiscoveredPedal> found;
    auto servicesTask =
        lookup(client, DnsQuestion{httpServices(), dns::PTR}, PedalNetworkDiscovery::serviceLookupMs, clock);
    const QList<DnsRecord> services = co_await servicesTask;
    for (const DnsRecord &service : services) {
        const DnsName &instanceName = service.target;
        if (instanceName.labels().isEmpty())
            continue;
        const QString label = QString::fromUtf8(instanceName.labels().first());
        Instance instance{label, label.toLower().startsWith(QLatin1String("zarvo"))};

        auto textsTask =
            lookup(client, DnsQuestion{instanceName, dns::TXT}, PedalNetworkDiscovery::recordLookupMs, clock);
        const QList<DnsRecord> texts = co_await textsTask;
        readTexts(texts, instance);
        if (!instance.pedal)
            continue;

        auto serversTask =
            lookup(client, DnsQuestion{instanceName, dns::SRV}, PedalNetworkDiscovery::recordLookupMs, clock);
        const QList<DnsRecord> servers = co_await serversTask;
        for (const DnsRecord &server : servers) {
            if (server.srv.port == 0)
                continue;
            auto addressesTask =
                lookup(client, DnsQuestion{server.srv.target, dns::A}, PedalNetworkDiscovery::recordLookupMs, clock);
            const QList<DnsRecord> addresses = co_await addressesTask;
            for (const DnsRecord &address : addresses)
                found.append({QHostAddress(address.ipv4).toString(), instance.name, server.srv.port});
        }
    }
    co_return found;
}

// One interface address: its own client, closed at the end or at the first error.
QCoro::Task<QList<DiscoveredPedal>> discoverOnInterface(PedalNetworkDiscovery::ClientOpener openInterface,
                                                        NetInterface iface, QNetworkAddressEntry address, Clock *clock)
{
    const std::unique_ptr<MdnsClient> client = openInterface(iface, address);
    if (const std::optional<QString> &error = client->failure())
        throw StateError(*error);
    auto resolving = resolve(client.get(), clock);
    co_return co_await resolving;
}

// The finds of all interfaces, keyed by "<host>:<port>" in the order keys first appeared.
struct Gathering
{
    int pending = 0;
    int succeeded = 0;
    std::exception_ptr firstError;
    QStringList keys;
    QHash<QString, DiscoveredPedal> pedals;
    Completion<> allDone;
};

QCoro::Task<> gather(QCoro::Task<QList<DiscoveredPedal>> search, std::shared_ptr<Gathering> gathering)
{
    try {
        const QList<DiscoveredPedal> found = co_await search;
        ++gathering->succeeded;
        for (const DiscoveredPedal &pedal : found) {
            const QString key = pedal.host + QLatin1Char(':') + QString::number(pedal.port);
            if (!gathering->pedals.contains(key))
                gathering->keys.append(key);
            gathering->pedals.insert(key, pedal);
        }
    } catch (...) {
        if (!gathering->firstError)
            gathering->firstError = std::current_exception();
    }
    if (--gathering->pending == 0)
        gathering->allDone.complete();
}

QCoro::Task<QList<DiscoveredPedal>> runDiscovery(PedalNetworkDiscovery::InterfaceLister listInterfaces,
                                                 PedalNetworkDiscovery::ClientOpener openInterface, Clock *clock)
{
    auto gathering = std::make_shared<Gathering>();
    const QList<NetInterface> ifaces = listInterfaces();
    QList<std::pair<NetInterface, QNetworkAddressEntry>> targets;
    for (const NetInterface &iface : ifaces) {
        if (PedalNetworkDiscovery::isVirtualAdapter(iface.name))
            continue;
        for (const QNetworkAddressEntry &address : iface.addresses) {
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol && !address.ip().isLoopback())
                targets.append({iface, address});
        }
    }
    if (targets.isEmpty())
        co_return QList<DiscoveredPedal>{};
    gathering->pending = int(targets.size());
    for (const auto &[iface, address] : targets)
        gather(discoverOnInterface(openInterface, iface, address, clock), gathering);
    co_await gathering->allDone;
    if (gathering->succeeded == 0 && gathering->firstError)
        std::rethrow_exception(gathering->firstError);
    QList<DiscoveredPedal> pedals;
    for (const QString &key : std::as_const(gathering->keys))
        pedals.append(gathering->pedals.value(key));
    co_return pedals;
}

} // namespace

PedalNetworkDiscovery::PedalNetworkDiscovery(InterfaceLister listInterfaces, ClientOpener openInterface, Clock *clock)
    : m_listInterfaces(std::move(listInterfaces)), m_openInterface(std::move(openInterface)), m_clock(clock)
{ }

QCoro::Task<QList<DiscoveredPedal>> PedalNetworkDiscovery::discover()
{
    return runDiscovery(m_listInterfaces, m_openInterface, m_clock);
}

bool PedalNetworkDiscovery::isVirtualAdapter(const QString &interfaceName)
{
    static const QRegularExpression pattern(
        QStringLiteral("bluetooth|vethernet|virtualbox|vmware|hyper-v|wsl|loopback|tap|tun|vpn|zerotier|tailscale"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(interfaceName).hasMatch();
}

std::unique_ptr<MdnsClient> PedalNetworkDiscovery::openUdpClient(const NetInterface &iface,
                                                                 const QNetworkAddressEntry &address)
{
    return std::make_unique<UdpMdnsClient>(iface, address);
}

QCoro::Task<QList<DiscoveredPedal>> discoverPedals()
{
    return PedalNetworkDiscovery().discover();
}
