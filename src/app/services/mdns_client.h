#pragma once

#include "services/dns_message.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QObject>
#include <memory>
#include <optional>

class QUdpSocket;

// One network interface with its addresses, as network discovery lists them.
struct NetInterface
{
    QString name; // the name the system shows the user
    int index = 0;
    QList<QNetworkAddressEntry> addresses;
};

// Every network interface of this computer.
QList<NetInterface> systemInterfaces();

// A multicast DNS client on one interface address: sends questions that ask for unicast
// answers and reports every record of the responses it accepts.
class MdnsClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends one question; fails when it cannot be sent.
    virtual void ask(const DnsQuestion &question) = 0;
    // The first error the client's socket reported, if any.
    const std::optional<QString> &failure() const { return m_failure; }

Q_SIGNALS:
    // One answer or additional record of an accepted response.
    void received(const DnsRecord &record);

protected:
    void fail(const QString &error);

private:
    std::optional<QString> m_failure;
};

// Where questions go: the multicast DNS group and port, or (tests) a unicast responder.
struct MdnsPeer
{
    QHostAddress address;
    quint16 port = 0;

    static MdnsPeer multicastGroup() { return {QHostAddress(QStringLiteral("224.0.0.251")), 5353}; }
};

// The client over one UDP socket bound to the interface address and a port the system picks, so
// it never holds the multicast DNS port: the unicast-response bit brings the answers back to it.
// Responses count only when they come from the responders' port and from an address of the
// interface's own subnet, and decode within the DNS codec's bounds; others are dropped.
class UdpMdnsClient final : public MdnsClient
{
    Q_OBJECT
public:
    // Binds the socket; fails with a StateError when the address cannot be bound.
    UdpMdnsClient(const NetInterface &iface, const QNetworkAddressEntry &address,
                  MdnsPeer peer = MdnsPeer::multicastGroup());
    ~UdpMdnsClient() override;

    void ask(const DnsQuestion &question) override;

private:
    void readPending();
    bool fromOwnSubnet(const QHostAddress &sender) const;

    QNetworkAddressEntry m_address;
    MdnsPeer m_peer;
    std::unique_ptr<QUdpSocket> m_socket;
};
