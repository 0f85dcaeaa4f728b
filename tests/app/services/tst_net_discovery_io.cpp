/*
 * Checks the search for pedals over multicast DNS, mostly against fake networks and a fake clock
 * so that seconds of retries pass without waiting. A test fills a Setup with adapters and scripted
 * answers, and its search then opens one FakeMdnsClient for each address it uses. Each client
 * writes its questions to a shared Log and sends the matching records back through the event loop.
 * Adapters, networks and open failures must be set before discovery() or run() is called, because
 * the search gets copies of them. The last two tests use real sockets instead, with the searcher
 * and the pedal in separate network namespaces.
 */
#include "await_task.h"
#include "fake_clock.h"
#include "network_namespaces.h"
#include "services/net_discovery_io.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace {

DnsName name(const QString &text)
{
    return DnsName::fromText(text);
}

// The owner name is the browsed service type and the instance is the target, so one PTR question
// for _http._tcp.local brings back every instance scripted this way.
DnsRecord ptr(const QString &instance)
{
    DnsRecord r;
    r.name = name(QStringLiteral("_http._tcp.local"));
    r.type = dns::PTR;
    r.target = name(instance);
    return r;
}

DnsRecord txt(const QString &instance, const QList<QByteArray> &texts)
{
    DnsRecord r;
    r.name = name(instance);
    r.type = dns::TXT;
    r.texts = texts;
    return r;
}

// The port is narrowed to 16 bits: 65535 is the largest that survives, and 65536 would wrap to 0,
// which the search treats as no port.
DnsRecord srv(const QString &instance, int port, const QString &target)
{
    DnsRecord r;
    r.name = name(instance);
    r.type = dns::SRV;
    r.srv.port = quint16(port);
    r.srv.target = name(target);
    return r;
}

// The address is kept as a number, and text that is not an IPv4 address becomes 0 without an
// error.
DnsRecord a(const QString &host, const QString &address)
{
    DnsRecord r;
    r.name = name(host);
    r.type = dns::A;
    r.ipv4 = QHostAddress(address).toIPv4Address();
    return r;
}

// What the responders on one network answer: each record from the n-th time its question is
// asked on (1 = at once).
struct FakeNetwork
{
    // Written as {record} it answers from the first question on; {record, 3} stays silent for two
    // questions and answers from the third.
    struct Answer
    {
        DnsRecord record;
        int fromAsk = 1;
    };
    QList<Answer> answers;
    QList<DnsRecord> noise; // sent after every question
    bool failOnAsk = false;
    std::optional<QString> laterError; // reported by the socket after the first question
};

// Shared by all clients of one Setup, so a test can still read it after the search and its clients
// are gone. Equal values of opened and closed mean that no client was left behind.
struct Log
{
    // The type is the DNS number, so a PTR question reads "eth0 12 _http._tcp.local"; TXT is 16,
    // SRV 33 and A 1.
    QStringList asked; // "<interface> <type> <name>"
    int opened = 0;
    int closed = 0;
};

// Stands in for a UDP client. It owns a copy of its network, so two clients on one interface count
// their questions separately and cannot change each other's answers.
class FakeMdnsClient final : public MdnsClient
{
public:
    FakeMdnsClient(QString iface, FakeNetwork network, std::shared_ptr<Log> log)
        : m_iface(std::move(iface)), m_network(std::move(network)), m_log(std::move(log))
    {
        ++m_log->opened;
    }
    ~FakeMdnsClient() override { ++m_log->closed; }

    void ask(const DnsQuestion &question) override
    {
        // Logged before the failure check, so a question that throws still shows up in the log.
        m_log->asked << QStringLiteral("%1 %2 %3").arg(m_iface).arg(question.type).arg(question.name.text());
        if (m_network.failOnAsk)
            throw StateError(m_iface + QStringLiteral(": network unreachable"));
        // Counts per name and type. The name is lowered first, so a question repeated in other
        // letter case raises the same count rather than starting again at 1.
        const int count = ++m_asks[question.name.text().toLower() + QString::number(question.type)];
        QList<DnsRecord> replies;
        // A record must match in both type and name and be due by now. With fromAsk = 3, the first
        // two questions give count 1 and 2 and leave it out.
        for (const FakeNetwork::Answer &answer : std::as_const(m_network.answers)) {
            if (answer.record.type == question.type && answer.record.name.sameAs(question.name)
                && count >= answer.fromAsk)
                replies << answer.record;
        }
        // Noise goes out whatever was asked, even when nothing matched, so the search has to
        // filter what it receives.
        replies << m_network.noise;
        // Answers arrive later, from the network, never inside the call.
        QMetaObject::invokeMethod(
            this,
            [this, replies] {
                // Records are emitted one at a time in scripted order, which the goodbye rows
                // depend on. The client is the context object of the queued call, so Qt drops the
                // call if the client is destroyed first.
                for (const DnsRecord &record : replies)
                    Q_EMIT received(record);
                // The error comes after the records of the same question, so the search has
                // already received answers when it learns of the failure.
                if (m_network.laterError)
                    fail(*m_network.laterError);
            },
            Qt::QueuedConnection);
    }

private:
    QString m_iface;
    FakeNetwork m_network;
    std::shared_ptr<Log> m_log;
    QHash<QString, int> m_asks;
};

// An address with a colon is taken as IPv6 and gets a 64-bit prefix, any other gets 24. One
// adapter may mix both kinds, as the Wi-Fi adapter below does.
NetInterface adapter(const QString &name, const QStringList &addresses)
{
    NetInterface result{name, 1, {}};
    for (const QString &address : addresses) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(address));
        entry.setPrefixLength(address.contains(QLatin1Char(':')) ? 64 : 24);
        result.addresses << entry;
    }
    return result;
}

struct Setup
{
    QList<NetInterface> ifaces;
    QHash<QString, FakeNetwork> networks; // by interface name
    // Interfaces named here throw before a client is built, so they count neither as opened nor as
    // closed.
    QSet<QString> openFails;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    FakeClock clock;

    // Adapters, networks and failures are copied into the callbacks, so later changes to this
    // Setup don't reach a search already made. The log is shared and the clock is passed by
    // address, so the Setup must outlive the search.
    PedalNetworkDiscovery discovery()
    {
        auto ifacesCopy = ifaces;
        auto networksCopy = networks;
        auto fails = openFails;
        auto sharedLog = log;
        return PedalNetworkDiscovery(
            [ifacesCopy] { return ifacesCopy; },
            [networksCopy, fails, sharedLog](const NetInterface &iface,
                                             const QNetworkAddressEntry &) -> std::unique_ptr<MdnsClient> {
                if (fails.contains(iface.name))
                    throw StateError(iface.name + QStringLiteral(": cannot bind"));
                return std::make_unique<FakeMdnsClient>(iface.name, networksCopy.value(iface.name), sharedLog);
            },
            &clock);
    }

    // Runs a search to its end, moving the fake time on as far as it needs.
    Outcome<QList<DiscoveredPedal>> run()
    {
        // The search is a named local so that it stays alive until its task has finished.
        PedalNetworkDiscovery search = discovery();
        auto task = search.discover();
        // Stops as soon as the task is ready and gives up after 120 steps of 250 ms, which is 30 s
        // of fake time.
        for (int i = 0; i < 120 && !task.isReady(); ++i)
            clock.advance(250);
        return awaitTask(std::move(task), 1000);
    }
};

// The same record said with another time to live; 0 says goodbye.
DnsRecord living(DnsRecord record, quint32 ttl)
{
    record.ttl = ttl;
    return record;
}

// Two pedals and a printer on one network. The printer has SRV and A records as well, so it would
// be listed if the search resolved it; only its TXT record tells it apart. Zarvo-A1B2 has no TXT
// record at all.
FakeNetwork studioNetwork()
{
    FakeNetwork n;
    n.answers = {
        {ptr("Zarvo-A1B2._http._tcp.local")},
        {ptr("Printer._http._tcp.local")},
        {ptr("Stage Rig._http._tcp.local")},
        {txt("Printer._http._tcp.local", {"id=printer", "name=Office"})},
        {txt("Stage Rig._http._tcp.local", {"path=/", "id=zarvo", "name=  Live Rig  "})},
        {srv("Zarvo-A1B2._http._tcp.local", 8080, "zarvo-a1b2.local")},
        {srv("Printer._http._tcp.local", 631, "printer.local")},
        {srv("Stage Rig._http._tcp.local", 9000, "stage.local")},
        {a("zarvo-a1b2.local", "192.168.1.50")},
        {a("printer.local", "192.168.1.9")},
        {a("stage.local", "192.168.1.51")},
    };
    return n;
}

// Gives "host:port name" for each pedal in list order, so comparing with a list also checks the
// order and the number of pedals.
QStringList texts(const QList<DiscoveredPedal> &pedals)
{
    QStringList out;
    for (const DiscoveredPedal &p : pedals)
        out << QStringLiteral("%1:%2 %3").arg(p.host).arg(p.port).arg(p.name);
    return out;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestNetDiscoveryIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void virtualAdapters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isVirtual");
        QTest::newRow("ethernet") << "Ethernet" << false;
        QTest::newRow("wi-fi") << "Wi-Fi 2" << false;
        QTest::newRow("linux wired") << "enp3s0" << false;
        QTest::newRow("hyper-v switch") << "vEthernet (Default Switch)" << true;
        QTest::newRow("virtualbox") << "VirtualBox Host-Only Network" << true;
        QTest::newRow("hyper-v words") << "Hyper-V Virtual Ethernet Adapter" << true;
        QTest::newRow("wsl") << "vEthernet (WSL)" << true;
        QTest::newRow("vmware") << "VMware Network Adapter VMnet8" << true;
        QTest::newRow("bluetooth") << "Bluetooth Network Connection" << true;
        QTest::newRow("loopback") << "Loopback Pseudo-Interface 1" << true;
        QTest::newRow("tailscale") << "Tailscale" << true;
        QTest::newRow("zerotier") << "ZeroTier One [8056c2e21c]" << true;
        QTest::newRow("vpn") << "Office VPN" << true;
        // The next two rows fix a side effect of matching anywhere in the name: "Fortune" contains
        // "tun" and "Desktap" contains "tap", so both count as virtual although they look like
        // ordinary adapters.
        QTest::newRow("tun inside a word") << "Fortune Wired" << true;
        QTest::newRow("tap inside a word") << "Desktap LAN" << true;
        QTest::newRow("tun device") << "tun0" << true;
    }
    void virtualAdapters()
    {
        QFETCH(QString, name);
        QFETCH(bool, isVirtual);
        QCOMPARE(PedalNetworkDiscovery::isVirtualAdapter(name), isVirtual);
    }

    void findsPedalsAndSkipsOtherServices()
    {
        Setup setup;
        setup.ifaces = {adapter("Ethernet", {"192.168.1.20"})};
        setup.networks["Ethernet"] = studioNetwork();
        const auto outcome = setup.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // A first label starting with Zarvo is a pedal without TXT records and keeps that label as
        // its name; the printer's service is never resolved.
        QCOMPARE(texts(*outcome.value), (QStringList{"192.168.1.50:8080 Zarvo-A1B2", "192.168.1.51:9000 Live Rig"}));
        // Type 33 is SRV and 16 is TXT: the printer is asked what it is, and the search stops
        // there because its id is not zarvo.
        QVERIFY(!setup.log->asked.contains("Ethernet 33 Printer._http._tcp.local"));
        QVERIFY(setup.log->asked.contains("Ethernet 16 Printer._http._tcp.local"));
        QCOMPARE(setup.log->opened, 1);
        QCOMPARE(setup.log->closed, 1);
    }

    // The instance is called Desk, which does not start with Zarvo, so only the TXT entries can
    // make it a pedal. Desk is also the name to fall back on.
    void textEntries_data()
    {
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("no pedal mark") << QList<QByteArray>{"name=Desk"} << QStringList{};
        QTest::newRow("mark with blanks") << QList<QByteArray>{" id=zarvo "} << QStringList{"10.0.0.7:80 Desk"};
        QTest::newRow("mark is case-sensitive") << QList<QByteArray>{"id=Zarvo"} << QStringList{};
        QTest::newRow("name= alone keeps the name")
            << QList<QByteArray>{"id=zarvo", "name="} << QStringList{"10.0.0.7:80 Desk"};
        QTest::newRow("blank name keeps the name")
            << QList<QByteArray>{"id=zarvo", "name=   "} << QStringList{"10.0.0.7:80 Desk"};
        // The name entries stand on both sides of the id, so the row also shows that their place
        // relative to the mark does not matter.
        QTest::newRow("later entries win")
            << QList<QByteArray>{"name=First", "id=zarvo", "name=Second"} << QStringList{"10.0.0.7:80 Second"};
        QTest::newRow("utf-8 name") << QList<QByteArray>{"id=zarvo", "name=Pédale"}
                                    << QStringList{"10.0.0.7:80 Pédale"};
    }
    void textEntries()
    {
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QStringList, found);
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"})};
        FakeNetwork network;
        network.answers = {{ptr("Desk._http._tcp.local")},
                           {txt("Desk._http._tcp.local", entries)},
                           {srv("Desk._http._tcp.local", 80, "desk.local")},
                           {a("desk.local", "10.0.0.7")}};
        setup.networks["eth0"] = network;
        const auto outcome = setup.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(texts(*outcome.value), found);
    }

    // One instance has two SRV records. The one with port 0 is dropped before its host is looked
    // up, and the other gives one list entry for each of its two addresses. The lower-case label
    // zarvo-1 still counts as a pedal without TXT records.
    void skipsPortZeroAndListsEveryAddress()
    {
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"})};
        FakeNetwork network;
        network.answers = {{ptr("zarvo-1._http._tcp.local")},
                           {srv("zarvo-1._http._tcp.local", 0, "nowhere.local")},
                           {srv("zarvo-1._http._tcp.local", 65535, "pedal.local")},
                           {a("nowhere.local", "10.0.0.99")},
                           {a("pedal.local", "10.0.0.5")},
                           {a("pedal.local", "10.0.0.6")}};
        // Noise: other names and types, and the same answer twice.
        network.noise = {a("other.local", "10.0.0.77"), txt("pedal.local", {"id=zarvo"}), a("pedal.local", "10.0.0.5")};
        setup.networks["eth0"] = network;
        const auto outcome = setup.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(texts(*outcome.value), (QStringList{"10.0.0.5:65535 zarvo-1", "10.0.0.6:65535 zarvo-1"}));
        QVERIFY(!setup.log->asked.contains("eth0 1 nowhere.local"));
    }

    // Each row mixes PTR and A records. The fake sends only the type that was asked for, so what
    // counts is the order among records of the same type.
    void goodbyesListNoPedal_data()
    {
        const DnsRecord pedal = ptr("Zarvo-C3._http._tcp.local");
        const DnsRecord address = a("zarvo-c3.local", "10.0.0.8");
        QTest::addColumn<QList<DnsRecord>>("said");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("announced") << QList<DnsRecord>{pedal, address} << QStringList{"10.0.0.8:80 Zarvo-C3"};
        QTest::newRow("goodbye of the service") << QList<DnsRecord>{living(pedal, 0), address} << QStringList{};
        // The last word on a record wins: announced and then withdrawn gives no pedal, while the
        // next row withdraws first, announces again and gets one.
        QTest::newRow("goodbye after the announcement")
            << QList<DnsRecord>{pedal, living(pedal, 0), address} << QStringList{};
        QTest::newRow("back after a goodbye")
            << QList<DnsRecord>{living(pedal, 0), living(pedal, 120), address} << QStringList{"10.0.0.8:80 Zarvo-C3"};
        QTest::newRow("goodbye of the address") << QList<DnsRecord>{pedal, living(address, 0)} << QStringList{};
        // A goodbye removes only the instance it names, so Zarvo-C3 stays when Zarvo-D4 leaves.
        QTest::newRow("goodbye of another pedal")
            << QList<DnsRecord>{living(ptr("Zarvo-D4._http._tcp.local"), 0), pedal, address}
            << QStringList{"10.0.0.8:80 Zarvo-C3"};
        // The second copy differs in time to live and in its flush flag but holds the same
        // address, so it must neither add a second entry nor remove the first.
        QTest::newRow("same address twice, once flushed") << QList<DnsRecord>{
            pedal, address, [&] {
                DnsRecord again = living(address, 10);
                again.cacheFlush = true;
                return again;
            }()} << QStringList{"10.0.0.8:80 Zarvo-C3"};
    }
    void goodbyesListNoPedal()
    {
        QFETCH(QList<DnsRecord>, said);
        QFETCH(QStringList, found);
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"})};
        FakeNetwork network;
        // The SRV record is the same in every row, so only the PTR and A records in said decide
        // the result.
        network.answers = {{srv("Zarvo-C3._http._tcp.local", 80, "zarvo-c3.local")}};
        // Every record of one question arrives in one response, in this order.
        for (const DnsRecord &record : std::as_const(said))
            network.answers.append({record});
        setup.networks["eth0"] = network;
        const auto outcome = setup.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(texts(*outcome.value), found);
    }

    void searchesOnlyRealIpv4Addresses()
    {
        Setup setup;
        // No network is scripted for these adapters, so any client that opens meets silence. The
        // loopback and WSL adapters must be left out, and so must the fe80::1 address of the Wi-Fi
        // adapter.
        setup.ifaces = {adapter("lo", {"127.0.0.1", "::1"}), adapter("vEthernet (WSL)", {"172.20.0.1"}),
                        adapter("Wi-Fi", {"fe80::1", "192.168.1.20", "192.168.2.20"})};
        const auto outcome = setup.run();
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value->isEmpty());
        // One client for each IPv4 address of the Wi-Fi adapter, nothing else.
        QCOMPARE(setup.log->opened, 2);
        QCOMPARE(setup.log->closed, 2);
        // Two clients ask for services three times each, which makes six questions. Silence does
        // not end the tries early and is not an error.
        QCOMPARE(setup.log->asked.count("Wi-Fi 12 _http._tcp.local"), 6);
    }

    void noSuitableInterfaceGivesAnEmptyList()
    {
        Setup setup;
        setup.ifaces = {adapter("Loopback Pseudo-Interface 1", {"10.1.1.1"}), adapter("lo", {"127.0.0.1"})};
        const auto outcome = setup.run();
        QVERIFY(outcome.ok());
        QVERIFY(outcome.value->isEmpty());
        QCOMPARE(setup.log->opened, 0);
    }

    void samePedalOnTwoInterfacesIsListedOnce()
    {
        Setup setup;
        setup.ifaces = {adapter("Ethernet", {"192.168.1.20"}), adapter("Wi-Fi", {"192.168.1.21"})};
        setup.networks["Ethernet"] = studioNetwork();
        FakeNetwork wifi = studioNetwork();
        // Only the Wi-Fi side names this pedal, so the two finds agree in host and port but not in
        // name. They must still merge into one; which name is kept is left open here.
        wifi.answers.append({txt("Zarvo-A1B2._http._tcp.local", {"id=zarvo", "name=Seen on Wi-Fi"})});
        setup.networks["Wi-Fi"] = wifi;
        const auto outcome = setup.run();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 2);
        QCOMPARE(texts(*outcome.value).filter("192.168.1.50:8080").size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<bool>("secondWorks");
        QTest::addColumn<QString>("error");
        // Here eth0 fails on opening and eth1 on its first question. The error reported is that of
        // the first interface, not "eth1: network unreachable".
        QTest::newRow("every interface fails") << false << "eth0: cannot bind";
        // One working interface is enough for success, even with nothing found, and the failure of
        // eth0 is then not reported.
        QTest::newRow("one works without finds") << true << "";
    }
    void failures()
    {
        QFETCH(bool, secondWorks);
        QFETCH(QString, error);
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"}), adapter("eth1", {"10.0.1.2"})};
        setup.openFails = {"eth0"};
        setup.networks["eth1"].failOnAsk = !secondWorks;
        const auto outcome = setup.run();
        QCOMPARE(outcome.errorText(), error);
        // The value is read only in the row where the search succeeds, because a failed outcome
        // has no list to look at.
        if (secondWorks)
            QVERIFY(outcome.value->isEmpty());
        // In the first row only eth1 gets a client, and it must be closed although its question
        // threw.
        QCOMPARE(setup.log->closed, setup.log->opened);
    }

    void laterSocketErrorFailsThatInterface()
    {
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"})};
        FakeNetwork network = studioNetwork();
        network.laterError = QStringLiteral("Host unreachable");
        setup.networks["eth0"] = network;
        const auto outcome = setup.run();
        // The PTR answers arrived before the error, yet the search fails instead of returning a
        // partial list. The single logged question shows that no retry and no lookup followed.
        QCOMPARE(outcome.errorText(), QStringLiteral("Host unreachable"));
        QCOMPARE(setup.log->asked.size(), 1);
        QCOMPARE(setup.log->closed, 1);
    }

    void listingFailureFailsTheSearch()
    {
        FakeClock clock;
        // The error is thrown inside the interface callback and must come out as the result of the
        // task. The clock is not advanced, so the failure may not depend on a timeout.
        PedalNetworkDiscovery discovery([]() -> QList<NetInterface> { throw StateError(QStringLiteral("no list")); },
                                        PedalNetworkDiscovery::openUdpClient, &clock);
        QCOMPARE(awaitTask(discovery.discover()).errorText(), QStringLiteral("no list"));
    }

    void lookupAsksAgainAfterASilentTry()
    {
        Setup setup;
        setup.ifaces = {adapter("eth0", {"10.0.0.2"})};
        FakeNetwork network;
        // The PTR answer comes only to the third question, the A answer to the second.
        network.answers = {{ptr("zarvo-x._http._tcp.local"), 3},
                           {srv("zarvo-x._http._tcp.local", 8080, "x.local")},
                           {a("x.local", "10.0.0.9"), 2}};
        setup.networks["eth0"] = network;
        PedalNetworkDiscovery search = setup.discovery();
        const qint64 start = setup.clock.nowMs();
        auto task = search.discover();
        // Steps of 100 ms keep the measured time close to the real end of the search; run() moves
        // in 250 ms steps and would blur it.
        for (int i = 0; i < 100 && !task.isReady(); ++i)
            setup.clock.advance(100);
        const auto outcome = awaitTask(std::move(task), 1000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(texts(*outcome.value), QStringList{"10.0.0.9:8080 zarvo-x"});
        // No TXT record is scripted, so that question is asked twice in vain. The search still
        // goes on to SRV and A because the label starts with zarvo.
        QCOMPARE(setup.log->asked,
                 (QStringList{"eth0 12 _http._tcp.local", "eth0 12 _http._tcp.local", "eth0 12 _http._tcp.local",
                              "eth0 16 zarvo-x._http._tcp.local", "eth0 16 zarvo-x._http._tcp.local",
                              "eth0 33 zarvo-x._http._tcp.local", "eth0 1 x.local", "eth0 1 x.local"}));
        // Three tries of 1 s for the services, two silent ones for TXT, one for SRV, two for A.
        QVERIFY(setup.clock.nowMs() - start >= 8000);
        // The upper limit leaves less than two steps of 100 ms above the expected 8 s, so one
        // extra try of 1 s would fail the test.
        QVERIFY(setup.clock.nowMs() - start < 8200);
    }

    void findsTheSimulatedPedalAcrossNetworkNamespaces()
    {
        // Locals are destroyed in reverse order: first the stay inside the namespace, then the
        // pedal program, and last the pair of namespaces that both rely on.
        NamespacePair pair;
        // A machine that cannot set up namespaces skips the test with the reason given, rather
        // than failing it.
        if (const auto refused = pair.create())
            QSKIP(qPrintable(*refused));

        // The pedal lives in the second namespace and answers multicast DNS there.
        BackgroundProgram pedal;
        if (const auto failed = startAnnouncedPedal(pedal, pair, QStringLiteral("Zarvo-E2E")))
            QSKIP(qPrintable(*failed));
        QVERIFY2(pedal.output().contains("mdns Zarvo-E2E -> 169.254.77.2:8080"), pedal.output().constData());

        // The search runs in the first namespace with the system's own interface list and sockets.
        InsideNamespace inside(pair.name(0));
        QVERIFY(inside.entered());
        const auto found = awaitTask(discoverPedals(), 30000);
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        // The listed name is "Stage left" and not the announced label Zarvo-E2E, so the search
        // must have taken it from somewhere other than the label.
        QCOMPARE(texts(*found.value), QStringList{"169.254.77.2:8080 Stage left"});

        // The address found is the pedal itself.
        QTcpSocket socket;
        socket.connectToHost(found.value->first().host, quint16(found.value->first().port));
        QVERIFY(socket.waitForConnected(5000));
        // The command ends with a zero byte, which has to be added by hand because QByteArray does
        // not count the one that closes a string literal.
        socket.write(QByteArray("browse root\\sys\\_name") + '\0');
        QByteArray reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // TCP may deliver the reply in pieces, so they are collected until the closing
                // zero byte arrives.
                reply += socket.readAll();
                return reply.contains('\0');
            },
            5000));
        QVERIFY2(reply.contains("Quintavellor PRO"), reply.constData());
    }

    void findsAPedalThatPythonZeroconfAnnounces()
    {
        // Skips with a reason when the helper reports that something it needs is missing.
        if (const auto missing = zeroconfMissing())
            QSKIP(qPrintable(*missing));
        NamespacePair pair;
        if (const auto refused = pair.create())
            QSKIP(qPrintable(*refused));

        // Beside the pedal (a long UTF-8 name), a printer's web page and a printer service that
        // shares the pedal's instance name.
        auto service = [](const QString &type, const QString &instance, int port, const QStringList &texts) {
            return QJsonObject{{"type", type},
                               {"instance", instance},
                               {"host", "zarvo-e2f.local."},
                               {"port", port},
                               {"texts", QJsonArray::fromStringList(texts)}};
        };
        // The accented letters take two bytes each in UTF-8, so reading the name as single-byte
        // text would break the comparison at the end.
        const QString pedalName = QStringLiteral("Pédalier de la scène principale, côté jardin");
        const QJsonArray services = {
            service("_http._tcp.local.", "Zarvo-E2F", 8080, {"id=zarvo", "name=" + pedalName}),
            service("_http._tcp.local.", "Office printer", 80, {"path=/"}),
            service("_ipp._tcp.local.", "Zarvo-E2F", 631, {"rp=ipp/print"}),
        };
        BackgroundProgram peer;
        // Compact JSON has no line breaks, and the whole list travels to the peer as one argument.
        const QString announced = QString::fromUtf8(QJsonDocument(services).toJson(QJsonDocument::Compact));
        peer.start(pair.inside(1, zeroconfPeer({"announce", NamespacePair::address(1), announced})));
        // The search starts only after the peer reports its announcement; an earlier start could
        // use up its tries before anyone answers.
        QVERIFY2(peer.waitFor("announced", 30000), peer.output().constData());

        InsideNamespace inside(pair.name(0));
        QVERIFY(inside.entered());
        const auto found = awaitTask(discoverPedals(), 30000);
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        QCOMPARE(texts(*found.value), QStringList{"169.254.77.2:8080 " + pedalName});
    }
};

// Runs the tests with a core application and no display. The application object is needed for the
// queued answers of the fake clients. The include after it brings in the meta-object code for the
// test class, which is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNetDiscoveryIo)
#include "tst_net_discovery_io.moc"
