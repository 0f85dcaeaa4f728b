#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace pedalsim {

// What the pedal announces: its HTTP service ("_http._tcp.local") as one instance, with TXT
// entries, the TCP port and a host name with one IPv4 address.
struct MdnsService
{
    QString instance = QStringLiteral("Zarvo-5A1D"); // first label of the service instance
    QString host = QStringLiteral("zarvo-5a1d"); // host name, before ".local"
    QHostAddress address; // announced in the A record
    quint16 port = 8080; // announced in the SRV record
    QStringList texts = {QStringLiteral("id=zarvo"), QStringLiteral("name=Quintavellor PRO")};
};

// One message the responder sends: to the multicast DNS group, or back to the asker alone.
struct MdnsReply
{
    QByteArray message;
    bool multicast = false;
};

// The pedal's multicast DNS answers, without sockets. It holds five records: the service type in
// the service list ("_services._dns-sd._udp.local"), the instance under the service type (both
// shared PTR records, 4500 s), the instance's TXT (4500 s) and SRV (120 s) and the host's A
// record (120 s), the last three unique to this pedal. An answer to the instance or the SRV
// brings the records needed to reach the pedal as additional records.
//
// Askers on the multicast DNS port get responses without questions and with id 0, the unique
// records marked "cache flush": by multicast for ordinary questions, by unicast for those with the
// unicast-response bit. Records the asker lists as known with at least half their time to live
// left are not sent again. Askers on any other port are one-shot resolvers: they get one unicast
// response that repeats their id and questions, with times to live of at most 10 s and no
// cache-flush bits.
class MdnsResponder
{
public:
    static constexpr quint16 mdnsPort = 5353;

    explicit MdnsResponder(const MdnsService &service);

    // The replies to one datagram from `senderPort`; none for a datagram that is not a standard
    // query, that cannot be read, or whose questions are all about other names.
    QList<MdnsReply> answer(const QByteArray &query, quint16 senderPort);

    // Questions received, and how many of them were answered.
    int questions() const { return m_questions; }
    int answered() const { return m_answered; }

    // A record as it goes on the wire: the data is `fixed` followed by the name `target` (PTR
    // and SRV), or `fixed` alone.
    struct Record
    {
        QByteArrayList name;
        quint16 type = 0;
        quint32 ttl = 0;
        bool unique = false;
        QByteArray fixed;
        QByteArrayList target;
    };

private:
    QList<qsizetype> additionalsFor(qsizetype record) const;

    QList<Record> m_records;
    int m_questions = 0;
    int m_answered = 0;
};

} // namespace pedalsim
