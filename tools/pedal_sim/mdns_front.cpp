#include "pedal_sim/mdns_front.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QVariant>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pedalsim {

namespace {

const QHostAddress &mdnsGroup()
{
    static const QHostAddress group(QStringLiteral("224.0.0.251"));
    return group;
}

// Multicast DNS packets, unicast ones included, carry the largest IP time to live so that
// receivers can tell they come from the local link.
constexpr int linkTtl = 255;

} // namespace

MdnsFront::MdnsFront(Service service, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_responder(m_service)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &MdnsFront::readPending);
}

bool MdnsFront::listen(const QHostAddress &address, quint16 port)
{
    if (port != MdnsResponder::mdnsPort)
        return m_socket.bind(address, port) && sendWithLinkTtl();
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
        || !sendWithLinkTtl())
        return false;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() != address)
                continue;
            m_socket.setMulticastInterface(iface);
            m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(linkTtl));
            m_inGroup = m_socket.joinMulticastGroup(mdnsGroup(), iface);
            return m_inGroup;
        }
    }
    return false;
}

bool MdnsFront::sendWithLinkTtl()
{
    const int ttl = linkTtl;
    return ::setsockopt(int(m_socket.socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == 0;
}

void MdnsFront::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const quint16 senderPort = quint16(datagram.senderPort());
        for (const MdnsReply &reply : m_responder.answer(datagram.data(), senderPort)) {
            if (reply.multicast && m_inGroup)
                m_socket.writeDatagram(reply.message, mdnsGroup(), MdnsResponder::mdnsPort);
            else
                m_socket.writeDatagram(reply.message, datagram.senderAddress(), senderPort);
        }
    }
}

} // namespace pedalsim
