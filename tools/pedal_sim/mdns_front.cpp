#include "pedal_sim/mdns_front.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QtEndian>
#include <optional>

namespace pedalsim {

namespace {

constexpr quint16 typeA = 1;
constexpr quint16 typePtr = 12;
constexpr quint16 typeTxt = 16;
constexpr quint16 typeSrv = 33;
constexpr quint16 classIn = 1;
constexpr quint16 topBit = 0x8000;
// Answers to one-shot questions (from a port other than 5353) carry a short time to live.
constexpr quint32 ttl = 10;

struct Question
{
    QByteArrayList labels;
    quint16 type = 0;
};

// A name at `at`, following backward compression pointers; none when the bytes are not a name.
std::optional<QByteArrayList> readName(const QByteArray &data, int &at)
{
    QByteArrayList labels;
    int pos = at;
    int limit = at;
    int length = 1;
    bool jumped = false;
    for (int hops = 0; hops < 32;) {
        if (pos >= data.size())
            return std::nullopt;
        const quint8 lead = quint8(data.at(pos));
        if ((lead & 0xC0) == 0xC0) {
            if (pos + 1 >= data.size())
                return std::nullopt;
            const int target = ((lead & 0x3F) << 8) | quint8(data.at(pos + 1));
            if (target >= limit || target < 12)
                return std::nullopt;
            if (!jumped)
                at = pos + 2;
            jumped = true;
            pos = limit = target;
            ++hops;
            continue;
        }
        if (lead & 0xC0)
            return std::nullopt;
        if (lead == 0) {
            if (!jumped)
                at = pos + 1;
            return labels;
        }
        length += lead + 1;
        if (length > 255 || pos + 1 + lead > data.size())
            return std::nullopt;
        labels.append(data.mid(pos + 1, lead));
        pos += 1 + lead;
    }
    return std::nullopt;
}

bool sameName(const QByteArrayList &a, const QByteArrayList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).toLower() != b.at(i).toLower())
            return false;
    }
    return true;
}

class Writer
{
public:
    void u16(quint16 v)
    {
        out.append(char(v >> 8));
        out.append(char(v & 0xFF));
    }
    void u32(quint32 v)
    {
        u16(quint16(v >> 16));
        u16(quint16(v & 0xFFFF));
    }
    void name(const QByteArrayList &labels)
    {
        for (const QByteArray &label : labels) {
            out.append(char(label.size()));
            out.append(label);
        }
        out.append('\0');
    }
    // One record of the answer section: the data is written by `data` and measured afterwards.
    template<typename Data>
    void record(const QByteArrayList &owner, quint16 type, quint32 timeToLive, Data data)
    {
        name(owner);
        u16(type);
        u16(classIn | topBit);
        u32(timeToLive);
        const qsizetype lengthAt = out.size();
        u16(0);
        data();
        qToBigEndian(quint16(out.size() - lengthAt - 2), out.data() + lengthAt);
    }

    QByteArray out;
};

QByteArrayList labelsOf(const QString &dotted)
{
    QByteArrayList labels;
    for (const QString &label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        labels.append(label.toUtf8());
    return labels;
}

} // namespace

MdnsFront::MdnsFront(Service service, QObject *parent) : QObject(parent), m_service(std::move(service))
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &MdnsFront::readPending);
}

bool MdnsFront::listen(const QHostAddress &address, quint16 port)
{
    if (port != 5353)
        return m_socket.bind(address, port);
    if (!m_socket.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    const QHostAddress group(QStringLiteral("224.0.0.251"));
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == address)
                return m_socket.joinMulticastGroup(group, iface);
        }
    }
    return false;
}

void MdnsFront::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray reply = answer(datagram.data());
        if (!reply.isEmpty())
            m_socket.writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

QByteArray MdnsFront::answer(const QByteArray &query)
{
    if (query.size() < 12 || (quint8(query.at(2)) & 0x80))
        return {};
    const quint16 questionCount = qFromBigEndian<quint16>(query.constData() + 4);
    QList<Question> asked;
    int at = 12;
    for (int i = 0; i < questionCount; ++i) {
        const std::optional<QByteArrayList> name = readName(query, at);
        if (!name || at + 4 > query.size())
            return {};
        asked.append({*name, qFromBigEndian<quint16>(query.constData() + at)});
        at += 4;
    }
    m_questions += int(asked.size());

    const QByteArrayList services = labelsOf(QStringLiteral("_http._tcp.local"));
    QByteArrayList instance = services;
    instance.prepend(m_service.instance.toUtf8());
    const QByteArrayList host = labelsOf(m_service.host + QStringLiteral(".local"));

    Writer answers;
    int count = 0;
    for (const Question &question : std::as_const(asked)) {
        if (question.type == typePtr && sameName(question.labels, services)) {
            answers.record(services, typePtr, ttl, [&] { answers.name(instance); });
        } else if (question.type == typeTxt && sameName(question.labels, instance)) {
            answers.record(instance, typeTxt, ttl, [&] {
                for (const QString &text : m_service.texts) {
                    const QByteArray bytes = text.toUtf8().left(255);
                    answers.out.append(char(bytes.size()));
                    answers.out.append(bytes);
                }
            });
        } else if (question.type == typeSrv && sameName(question.labels, instance)) {
            answers.record(instance, typeSrv, ttl, [&] {
                answers.u16(0);
                answers.u16(0);
                answers.u16(m_service.port);
                answers.name(host);
            });
        } else if (question.type == typeA && sameName(question.labels, host)) {
            answers.record(host, typeA, ttl, [&] { answers.u32(m_service.address.toIPv4Address()); });
        } else {
            continue;
        }
        ++count;
    }
    if (count == 0)
        return {};
    m_answered += count;

    // The response repeats the questions and the query's id, as one-shot askers expect.
    Writer reply;
    reply.out.append(query.left(2));
    reply.u16(0x8400);
    reply.u16(quint16(asked.size()));
    reply.u16(quint16(count));
    reply.u16(0);
    reply.u16(0);
    for (const Question &question : std::as_const(asked)) {
        reply.name(question.labels);
        reply.u16(question.type);
        reply.u16(classIn);
    }
    reply.out.append(answers.out);
    return reply.out;
}

} // namespace pedalsim
