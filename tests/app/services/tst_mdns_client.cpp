#include "services/errors.h"
#include "services/mdns_client.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

NetInterface loopback()
{
    return NetInterface{QStringLiteral("lo"), 1, {}};
}

QNetworkAddressEntry entry(const QString &address, int prefix)
{
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(address));
    e.setPrefixLength(prefix);
    return e;
}

QByteArray answerTo(const DnsQuestion &question, quint32 ipv4)
{
    DnsMessage response;
    response.flags = dns::responseFlag | 0x0400;
    DnsRecord record;
    record.name = question.name;
    record.type = dns::A;
    record.ipv4 = ipv4;
    response.answers.append(record);
    DnsRecord extra = record;
    extra.ipv4 = ipv4 + 1;
    response.additionals.append(extra);
    return encodeDnsMessage(response);
}

// A responder socket on a loopback address, standing in for the multicast DNS port.
struct Responder
{
    QUdpSocket socket;

    explicit Responder(const QString &address) { QVERIFY(socket.bind(QHostAddress(address), 0)); }
    MdnsPeer peer() const { return {socket.localAddress(), socket.localPort()}; }

    QNetworkDatagram nextQuery()
    {
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(5000);
        return socket.receiveDatagram();
    }
};

} // namespace

class TestMdnsClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void asksForUnicastAnswersAndReportsRecords()
    {
        Responder responder(QStringLiteral("127.0.0.1"));
        UdpMdnsClient client(loopback(), entry(QStringLiteral("127.0.0.1"), 8), responder.peer());
        QSignalSpy received(&client, &MdnsClient::received);

        client.ask({DnsName::fromText(QStringLiteral("pedal.local")), dns::A});
        const QNetworkDatagram query = responder.nextQuery();
        const DnsMessage message = decodeDnsMessage(query.data());
        QCOMPARE(message.questions.size(), 1);
        QVERIFY(message.questions.at(0).unicastResponse);
        QCOMPARE(message.questions.at(0).name.text(), QStringLiteral("pedal.local"));
        QCOMPARE(query.senderAddress(), QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY(query.senderPort() != responder.peer().port);

        // A damaged datagram and a query are dropped; the answer and additional records come.
        responder.socket.writeDatagram(QByteArray("\x00\x01\x84", 3), query.senderAddress(), query.senderPort());
        responder.socket.writeDatagram(query.data(), query.senderAddress(), query.senderPort());
        responder.socket.writeDatagram(answerTo(message.questions.at(0), 0x0A000005), query.senderAddress(),
                                       query.senderPort());
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(0).at(0).value<DnsRecord>().ipv4, 0x0A000005u);
        QCOMPARE(received.at(1).at(0).value<DnsRecord>().ipv4, 0x0A000006u);
        QVERIFY(!client.failure());
    }

    void dropsAnswersFromOtherPortsAndSubnets_data()
    {
        QTest::addColumn<QString>("strangerAddress");
        QTest::addColumn<bool>("samePort");
        QTest::newRow("outside the subnet") << "127.0.0.2" << true;
        QTest::newRow("another port") << "127.0.0.1" << false;
    }
    void dropsAnswersFromOtherPortsAndSubnets()
    {
        QFETCH(QString, strangerAddress);
        QFETCH(bool, samePort);
        Responder responder(QStringLiteral("127.0.0.1"));
        QUdpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(strangerAddress), samePort ? responder.peer().port : 0));
        // The client's subnet is its own address alone.
        UdpMdnsClient client(loopback(), entry(QStringLiteral("127.0.0.1"), 32), responder.peer());
        QSignalSpy received(&client, &MdnsClient::received);
        client.ask({DnsName::fromText(QStringLiteral("pedal.local")), dns::A});
        const QNetworkDatagram query = responder.nextQuery();
        const DnsQuestion question = decodeDnsMessage(query.data()).questions.at(0);
        stranger.writeDatagram(answerTo(question, 0xBAD0), query.senderAddress(), query.senderPort());
        responder.socket.writeDatagram(answerTo(question, 0x600D0), query.senderAddress(), query.senderPort());
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(0).at(0).value<DnsRecord>().ipv4, 0x600D0u);
        QCOMPARE(received.at(1).at(0).value<DnsRecord>().ipv4, 0x600D1u);
    }

    void bindFailureIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(StateError, UdpMdnsClient(loopback(), entry(QStringLiteral("192.0.2.77"), 24)));
    }
};

QTEST_GUILESS_MAIN(TestMdnsClient)
#include "tst_mdns_client.moc"
