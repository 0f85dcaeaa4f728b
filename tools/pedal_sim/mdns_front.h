#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

namespace pedalsim {

// The pedal's multicast DNS responder: it answers questions for its HTTP service
// ("_http._tcp.local") the way the firmware announces itself, so that the app's network search
// finds it: PTR to the instance, TXT with "id=zarvo" and the name, SRV with the TCP port, A with
// the address. Answers go back by unicast to whoever asked, from the responder's port.
class MdnsFront : public QObject
{
    Q_OBJECT
public:
    struct Service
    {
        QString instance = QStringLiteral("Zarvo-5A1D"); // first label of the service instance
        QString host = QStringLiteral("zarvo-5a1d"); // host name, before ".local"
        QHostAddress address; // announced in the A record
        quint16 port = 8080; // announced in the SRV record
        QStringList texts = {QStringLiteral("id=zarvo"), QStringLiteral("name=Quintavellor PRO")};
    };

    explicit MdnsFront(Service service, QObject *parent = nullptr);

    // On port 5353: listens on every IPv4 address and joins the multicast DNS group on the
    // interface that holds `address`. On any other port (0: a free one): answers unicast
    // questions sent to `address` alone.
    bool listen(const QHostAddress &address, quint16 port = 5353);
    quint16 port() const { return m_socket.localPort(); }
    QString errorString() const { return m_socket.errorString(); }

    const Service &service() const { return m_service; }
    // Questions received, and how many of them were answered.
    int questions() const { return m_questions; }
    int answered() const { return m_answered; }

private:
    void readPending();
    QByteArray answer(const QByteArray &query);

    Service m_service;
    QUdpSocket m_socket;
    int m_questions = 0;
    int m_answered = 0;
};

} // namespace pedalsim
