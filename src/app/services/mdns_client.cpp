#include "services/mdns_client.h"

#include "services/errors.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

namespace {

// Multicast DNS packets carry the largest IP time-to-live; link-local groups never leave the link.
constexpr int multicastTtl = 255;

} // namespace

QList<NetInterface> systemInterfaces()
{
    QList<NetInterface> ifaces;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces())
        ifaces.append({iface.humanReadableName(), iface.index(), iface.addressEntries()});
    return ifaces;
}

void MdnsClient::fail(const QString &error)
{
    if (!m_failure)
        m_failure = error;
}

UdpMdnsClient::UdpMdnsClient(const NetInterface &iface, const QNetworkAddressEntry &address, MdnsPeer peer)
    : m_address(address), m_peer(std::move(peer)), m_socket(std::make_unique<QUdpSocket>())
{
    if (!m_socket->bind(address.ip(), 0))
        throw StateError(m_socket->errorString());
    if (m_peer.address.isMulticast()) {
        const QNetworkInterface system = QNetworkInterface::interfaceFromIndex(iface.index);
        if (system.isValid())
            m_socket->setMulticastInterface(system);
        m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(multicastTtl));
    }
    connect(m_socket.get(), &QUdpSocket::readyRead, this, &UdpMdnsClient::readPending);
    connect(m_socket.get(), &QUdpSocket::errorOccurred, this, [this] { fail(m_socket->errorString()); });
}

UdpMdnsClient::~UdpMdnsClient()
{
    m_socket->disconnect(this);
    m_socket->close();
}

void UdpMdnsClient::ask(const DnsQuestion &question)
{
    DnsMessage query;
    query.questions.append(question);
    query.questions.last().unicastResponse = true;
    const QByteArray bytes = encodeDnsMessage(query);
    if (m_socket->writeDatagram(bytes, m_peer.address, m_peer.port) != bytes.size())
        throw StateError(m_socket->errorString());
}

bool UdpMdnsClient::fromOwnSubnet(const QHostAddress &sender) const
{
    return sender.protocol() == QAbstractSocket::IPv4Protocol
           && sender.isInSubnet(m_address.ip(), m_address.prefixLength());
}

void UdpMdnsClient::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid() || datagram.senderPort() != m_peer.port || !fromOwnSubnet(datagram.senderAddress()))
            continue;
        DnsMessage message;
        try {
            message = decodeDnsMessage(datagram.data());
        } catch (const FormatError &) {
            continue;
        }
        if (!message.isResponse())
            continue;
        for (const QList<DnsRecord> *records : {&message.answers, &message.additionals}) {
            for (const DnsRecord &record : *records)
                Q_EMIT received(record);
        }
    }
}
