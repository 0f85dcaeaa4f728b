#include "pedal_sim/mdns_responder.h"

#include <QtEndian>
#include <algorithm>
#include <optional>

namespace pedalsim {

namespace {

constexpr quint16 typeA = 1;
constexpr quint16 typePtr = 12;
constexpr quint16 typeTxt = 16;
constexpr quint16 typeSrv = 33;
constexpr quint16 typeAny = 255;
constexpr quint16 classIn = 1;
constexpr quint16 classAny = 255;
// Top bit of a question's class: a unicast answer is wanted; of a record's class: cache flush.
constexpr quint16 topBit = 0x8000;
constexpr quint16 responseFlags = 0x8400; // a response, authoritative
constexpr quint16 queryFlagMask = 0xF80F; // response bit, operation code and response code
constexpr quint32 sharedTtl = 4500;
constexpr quint32 hostTtl = 120;
constexpr quint32 oneShotTtl = 10;

using Record = MdnsResponder::Record;

struct Question
{
    QByteArrayList name;
    quint16 type = 0;
    quint16 questionClass = 0;
    bool unicast = false;
};

struct Query
{
    quint16 id = 0;
    QList<Question> questions;
    QList<Record> known; // the answers the asker already holds
};

// Reads a query front to back; every read is checked against the end of the datagram.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) { }

    bool has(qsizetype count) const { return m_at + count <= m_data.size(); }
    qsizetype at() const { return m_at; }
    quint16 u16()
    {
        const quint16 value = qFromBigEndian<quint16>(m_data.constData() + m_at);
        m_at += 2;
        return value;
    }
    quint32 u32()
    {
        const quint32 value = qFromBigEndian<quint32>(m_data.constData() + m_at);
        m_at += 4;
        return value;
    }
    QByteArray bytes(qsizetype count)
    {
        const QByteArray part = m_data.mid(m_at, count);
        m_at += count;
        return part;
    }

    // A name, following compression pointers that each lead strictly backwards; none when the
    // bytes are not a name.
    std::optional<QByteArrayList> name()
    {
        QByteArrayList labels;
        qsizetype pos = m_at;
        qsizetype limit = m_at;
        int length = 1;
        bool jumped = false;
        for (int hops = 0; hops < 32;) {
            if (pos >= m_data.size())
                return std::nullopt;
            const quint8 lead = quint8(m_data.at(pos));
            if ((lead & 0xC0) == 0xC0) {
                if (pos + 1 >= m_data.size())
                    return std::nullopt;
                const qsizetype target = ((lead & 0x3F) << 8) | quint8(m_data.at(pos + 1));
                if (target >= limit || target < 12)
                    return std::nullopt;
                if (!jumped)
                    m_at = pos + 2;
                jumped = true;
                pos = limit = target;
                ++hops;
                continue;
            }
            if (lead & 0xC0)
                return std::nullopt;
            if (lead == 0) {
                if (!jumped)
                    m_at = pos + 1;
                return labels;
            }
            length += lead + 1;
            if (length > 255 || pos + 1 + lead > m_data.size())
                return std::nullopt;
            labels.append(m_data.mid(pos + 1, lead));
            pos += 1 + lead;
        }
        return std::nullopt;
    }

private:
    const QByteArray &m_data;
    qsizetype m_at = 12;
};

// A known answer in the form the responder's own records take, so that the two compare.
std::optional<Record> readKnownAnswer(Reader &reader)
{
    Record record;
    const std::optional<QByteArrayList> name = reader.name();
    if (!name || !reader.has(10))
        return std::nullopt;
    record.name = *name;
    record.type = reader.u16();
    reader.u16();
    record.ttl = reader.u32();
    const quint16 length = reader.u16();
    if (!reader.has(length))
        return std::nullopt;
    const qsizetype end = reader.at() + length;
    if (record.type == typePtr || record.type == typeSrv) {
        if (record.type == typeSrv)
            record.fixed = reader.bytes(qMin<qsizetype>(6, length));
        const std::optional<QByteArrayList> target = reader.name();
        if (!target || reader.at() != end)
            return std::nullopt;
        record.target = *target;
    } else {
        record.fixed = reader.bytes(length);
    }
    return record;
}

std::optional<Query> readQuery(const QByteArray &datagram)
{
    if (datagram.size() < 12)
        return std::nullopt;
    const quint16 flags = qFromBigEndian<quint16>(datagram.constData() + 2);
    if (flags & queryFlagMask)
        return std::nullopt;
    Query query;
    query.id = qFromBigEndian<quint16>(datagram.constData());
    const quint16 questionCount = qFromBigEndian<quint16>(datagram.constData() + 4);
    const quint16 answerCount = qFromBigEndian<quint16>(datagram.constData() + 6);
    Reader reader(datagram);
    for (int i = 0; i < questionCount; ++i) {
        const std::optional<QByteArrayList> name = reader.name();
        if (!name || !reader.has(4))
            return std::nullopt;
        const quint16 type = reader.u16();
        const quint16 questionClass = reader.u16();
        query.questions.append({*name, type, quint16(questionClass & ~topBit), bool(questionClass & topBit)});
    }
    for (int i = 0; i < answerCount; ++i) {
        std::optional<Record> known = readKnownAnswer(reader);
        if (!known)
            return std::nullopt;
        query.known.append(std::move(*known));
    }
    return query;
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

bool asks(const Question &question, const Record &record)
{
    return (question.type == record.type || question.type == typeAny)
           && (question.questionClass == classIn || question.questionClass == classAny)
           && sameName(question.name, record.name);
}

// The asker holds the record with at least half of its time to live left: no need to send it.
bool alreadyKnown(const QList<Record> &known, const Record &record)
{
    return std::any_of(known.cbegin(), known.cend(), [&record](const Record &held) {
        return held.type == record.type && held.ttl >= record.ttl / 2 && held.fixed == record.fixed
               && sameName(held.name, record.name) && sameName(held.target, record.target);
    });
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
    void record(const Record &record, quint32 ttl, bool cacheFlush)
    {
        name(record.name);
        u16(record.type);
        u16(classIn | (cacheFlush ? topBit : 0));
        u32(ttl);
        const qsizetype lengthAt = out.size();
        u16(0);
        out.append(record.fixed);
        if (record.type == typePtr || record.type == typeSrv)
            name(record.target);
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

QByteArray textData(const QStringList &texts)
{
    QByteArray data;
    for (const QString &text : texts) {
        const QByteArray bytes = text.toUtf8().left(255);
        data.append(char(bytes.size()));
        data.append(bytes);
    }
    // A TXT record holds at least one string, if only an empty one.
    return data.isEmpty() ? QByteArray(1, '\0') : data;
}

QByteArray serverData(quint16 port)
{
    Writer writer;
    writer.u16(0); // priority
    writer.u16(0); // weight
    writer.u16(port);
    return writer.out;
}

QByteArray addressData(const QHostAddress &address)
{
    Writer writer;
    writer.u32(address.toIPv4Address());
    return writer.out;
}

enum class Route { none, unicast, multicast };

} // namespace

MdnsResponder::MdnsResponder(const MdnsService &service)
{
    const QByteArrayList services = labelsOf(QStringLiteral("_http._tcp.local"));
    QByteArrayList instance = services;
    instance.prepend(service.instance.toUtf8());
    const QByteArrayList host = labelsOf(service.host + QStringLiteral(".local"));
    m_records = {
        {labelsOf(QStringLiteral("_services._dns-sd._udp.local")), typePtr, sharedTtl, false, {}, services},
        {services, typePtr, sharedTtl, false, {}, instance},
        {instance, typeSrv, hostTtl, true, serverData(service.port), host},
        {instance, typeTxt, sharedTtl, true, textData(service.texts), {}},
        {host, typeA, hostTtl, true, addressData(service.address), {}},
    };
}

QList<qsizetype> MdnsResponder::additionalsFor(qsizetype index) const
{
    const Record &record = m_records.at(index);
    QList<qsizetype> found;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const Record &other = m_records.at(i);
        const bool describesInstance = record.type == typePtr && (other.type == typeSrv || other.type == typeTxt);
        const bool addressesServer = record.type == typeSrv && other.type == typeA;
        if ((describesInstance || addressesServer) && sameName(other.name, record.target)) {
            found.append(i);
            if (other.type == typeSrv)
                found.append(additionalsFor(i));
        }
    }
    return found;
}

QList<MdnsReply> MdnsResponder::answer(const QByteArray &datagram, quint16 senderPort)
{
    const std::optional<Query> query = readQuery(datagram);
    if (!query)
        return {};
    m_questions += int(query->questions.size());
    const bool oneShot = senderPort != mdnsPort;

    // Each record goes at most once: by multicast when any question asks for that.
    QList<Route> routes(m_records.size(), Route::none);
    for (const Question &question : query->questions) {
        bool answered = false;
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            if (!asks(question, m_records.at(i)) || alreadyKnown(query->known, m_records.at(i)))
                continue;
            const Route route = question.unicast || oneShot ? Route::unicast : Route::multicast;
            routes[i] = std::max(routes[i], route);
            answered = true;
        }
        m_answered += answered ? 1 : 0;
    }

    QList<MdnsReply> replies;
    for (const Route route : {Route::unicast, Route::multicast}) {
        QList<qsizetype> answers;
        QList<qsizetype> additionals;
        for (qsizetype i = 0; i < m_records.size(); ++i) {
            if (routes.at(i) == route)
                answers.append(i);
        }
        for (const qsizetype i : std::as_const(answers)) {
            for (const qsizetype extra : additionalsFor(i)) {
                if (routes.at(extra) == Route::none && !additionals.contains(extra)
                    && !alreadyKnown(query->known, m_records.at(extra)))
                    additionals.append(extra);
            }
        }
        if (answers.isEmpty())
            continue;
        std::sort(additionals.begin(), additionals.end());

        Writer reply;
        reply.u16(oneShot ? query->id : 0);
        reply.u16(responseFlags);
        reply.u16(oneShot ? quint16(query->questions.size()) : 0);
        reply.u16(quint16(answers.size()));
        reply.u16(0);
        reply.u16(quint16(additionals.size()));
        if (oneShot) {
            for (const Question &question : query->questions) {
                reply.name(question.name);
                reply.u16(question.type);
                reply.u16(question.questionClass);
            }
        }
        for (const QList<qsizetype> *section : {&answers, &additionals}) {
            for (const qsizetype i : *section) {
                const Record &record = m_records.at(i);
                reply.record(record, oneShot ? qMin(record.ttl, oneShotTtl) : record.ttl, record.unique && !oneShot);
            }
        }
        replies.append({reply.out, route == Route::multicast});
    }
    return replies;
}

} // namespace pedalsim
