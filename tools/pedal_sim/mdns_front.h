#pragma once

#include "pedal_sim/mdns_responder.h"

#include <QObject>
#include <QUdpSocket>

namespace pedalsim {

// The pedal's multicast DNS responder on the network, the way the firmware announces itself so
// that the app's network search and other service browsers find it: the answers of an
// MdnsResponder, sent with an IP time to live of 255 from the responder's port, to the multicast
// DNS group or to the asker as the responder decides.
class MdnsFront : public QObject
{
    Q_OBJECT
public:
    using Service = MdnsService;

    explicit MdnsFront(Service service, QObject *parent = nullptr);

    // On port 5353: listens on every IPv4 address and joins the multicast DNS group on the
    // interface that holds `address`, sending there too. On any other port (0: a free one):
    // answers unicast questions sent to `address` alone, every reply to the asker.
    bool listen(const QHostAddress &address, quint16 port = MdnsResponder::mdnsPort);
    quint16 port() const { return m_socket.localPort(); }
    QString errorString() const { return m_socket.errorString(); }

    const Service &service() const { return m_service; }
    // Questions received, and how many of them were answered.
    int questions() const { return m_responder.questions(); }
    int answered() const { return m_responder.answered(); }

private:
    void readPending();
    bool sendWithLinkTtl();

    Service m_service;
    MdnsResponder m_responder;
    QUdpSocket m_socket;
    bool m_inGroup = false;
};

} // namespace pedalsim
