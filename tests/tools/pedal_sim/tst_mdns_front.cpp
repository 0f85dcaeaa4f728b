#include "pedal_sim/mdns_front.h"
#include "services/mdns_client.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>

namespace {

pedalsim::MdnsFront::Service studio()
{
    pedalsim::MdnsFront::Service service;
    service.instance = QStringLiteral("Zarvo-5A1D");
    service.host = QStringLiteral("zarvo-5a1d");
    service.address = QHostAddress(QStringLiteral("192.168.1.50"));
    service.port = 9000;
    service.texts = {QStringLiteral("id=zarvo"), QStringLiteral("name=Stage left")};
    return service;
}

// The app's own multicast DNS client, pointed at the responder by unicast on 127.0.0.1.
struct Asker
{
    pedalsim::MdnsFront front{studio()};
    std::unique_ptr<UdpMdnsClient> client;
    std::unique_ptr<QSignalSpy> received;

    Asker()
    {
        if (!front.listen(QHostAddress::LocalHost, 0))
            qFatal("responder: %s", qPrintable(front.errorString()));
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress::LocalHost);
        entry.setPrefixLength(8);
        client = std::make_unique<UdpMdnsClient>(NetInterface{QStringLiteral("lo"), 1, {entry}}, entry,
                                                 MdnsPeer{QHostAddress::LocalHost, front.port()});
        received = std::make_unique<QSignalSpy>(client.get(), &MdnsClient::received);
    }

    DnsRecord ask(const QString &name, quint16 type)
    {
        received->clear();
        client->ask({DnsName::fromText(name), type});
        if (!received->wait(5000))
            return {};
        return received->first().first().value<DnsRecord>();
    }
};

} // namespace

class TestMdnsFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersForItsService()
    {
        Asker asker;
        const DnsRecord ptr = asker.ask(QStringLiteral("_http._tcp.local"), dns::PTR);
        QCOMPARE(ptr.target.text(), QStringLiteral("Zarvo-5A1D._http._tcp.local"));
        const DnsRecord txt = asker.ask(QStringLiteral("zarvo-5a1d._HTTP._tcp.local"), dns::TXT);
        QCOMPARE(txt.texts, (QList<QByteArray>{"id=zarvo", "name=Stage left"}));
        const DnsRecord srv = asker.ask(QStringLiteral("Zarvo-5A1D._http._tcp.local"), dns::SRV);
        QCOMPARE(srv.srv.port, quint16(9000));
        QCOMPARE(srv.srv.target.text(), QStringLiteral("zarvo-5a1d.local"));
        const DnsRecord a = asker.ask(QStringLiteral("zarvo-5a1d.local"), dns::A);
        QCOMPARE(QHostAddress(a.ipv4), QHostAddress(QStringLiteral("192.168.1.50")));
        QCOMPARE(asker.front.answered(), 4);
    }

    void staysQuietOnOtherQuestionsAndDamage()
    {
        Asker asker;
        QUdpSocket raw;
        QVERIFY(raw.bind(QHostAddress::LocalHost, 0));
        // A printer's name, a pointer loop, a cut question, and a response (not a question).
        asker.client->ask({DnsName::fromText(QStringLiteral("printer.local")), dns::A});
        const QByteArray header("\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
        raw.writeDatagram(header
                              + QByteArray("\x01"
                                           "a\xC0\x0C\x00\x01\x00\x01",
                                           8),
                          QHostAddress::LocalHost, asker.front.port());
        raw.writeDatagram(header + QByteArray("\x05_http", 6), QHostAddress::LocalHost, asker.front.port());
        QByteArray response = header + QByteArray("\x05local\x00\x00\x0C\x00\x01", 11);
        response[2] = char(0x84);
        raw.writeDatagram(response, QHostAddress::LocalHost, asker.front.port());
        // The next good question is still answered, and it is the only answer: the PTR record
        // with the SRV, TXT and A records as additional ones.
        QCOMPARE(asker.ask(QStringLiteral("_http._tcp.local"), dns::PTR).type, quint16(dns::PTR));
        QCOMPARE(asker.received->size(), 4);
        QVERIFY(!raw.hasPendingDatagrams());
        QCOMPARE(asker.front.answered(), 1);
    }

    void repliesLeaveWithTheLinkTtl()
    {
        Asker asker;
        QUdpSocket raw;
        QVERIFY(raw.bind(QHostAddress::LocalHost, 0));
        DnsMessage query;
        query.questions.append({DnsName::fromText(QStringLiteral("zarvo-5a1d.local")), dns::A});
        raw.writeDatagram(encodeDnsMessage(query), QHostAddress::LocalHost, asker.front.port());
        QVERIFY(QTest::qWaitFor([&] { return raw.hasPendingDatagrams(); }, 5000));
        QCOMPARE(raw.receiveDatagram().hopLimit(), 255);
    }
};

QTEST_GUILESS_MAIN(TestMdnsFront)
#include "tst_mdns_front.moc"
