#include "services/dns_message.h"

#include "services/errors.h"

#include <QtEndian>

DnsName DnsName::fromLabels(QList<QByteArray> labels)
{
    int length = 1;
    for (const QByteArray &label : labels) {
        if (label.isEmpty() || label.size() > dns::maxLabel)
            throw ArgumentError(QStringLiteral("DNS label of %1 bytes").arg(label.size()));
        length += 1 + int(label.size());
    }
    if (length > dns::maxName)
        throw ArgumentError(QStringLiteral("DNS name of %1 bytes").arg(length));
    DnsName name;
    name.m_labels = std::move(labels);
    return name;
}

DnsName DnsName::fromText(const QString &text)
{
    QString trimmed = text;
    if (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    QList<QByteArray> labels;
    if (!trimmed.isEmpty()) {
        for (const QString &label : trimmed.split(QLatin1Char('.')))
            labels.append(label.toUtf8());
    }
    return fromLabels(std::move(labels));
}

QString DnsName::text() const
{
    QStringList parts;
    for (const QByteArray &label : m_labels)
        parts.append(QString::fromUtf8(label));
    return parts.join(QLatin1Char('.'));
}

int DnsName::wireLength() const
{
    int length = 1;
    for (const QByteArray &label : m_labels)
        length += 1 + int(label.size());
    return length;
}

bool DnsName::sameAs(const DnsName &other) const
{
    if (m_labels.size() != other.m_labels.size())
        return false;
    for (qsizetype i = 0; i < m_labels.size(); ++i) {
        const QByteArray &a = m_labels.at(i);
        const QByteArray &b = other.m_labels.at(i);
        if (a.size() != b.size())
            return false;
        for (qsizetype j = 0; j < a.size(); ++j) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(a.at(j)) != lower(b.at(j)))
                return false;
        }
    }
    return true;
}

bool DnsRecord::sameAs(const DnsRecord &other) const
{
    return type == other.type && recordClass == other.recordClass && name.sameAs(other.name)
           && target.sameAs(other.target) && srv.priority == other.srv.priority && srv.weight == other.srv.weight
           && srv.port == other.srv.port && srv.target.sameAs(other.srv.target) && texts == other.texts
           && ipv4 == other.ipv4 && raw == other.raw;
}

namespace {

constexpr int headerSize = 12;
constexpr quint8 pointerMark = 0xC0;

[[noreturn]] void damaged(const char *what)
{
    throw FormatError(QStringLiteral("Damaged DNS message: %1").arg(QLatin1String(what)));
}

// Reads a message front to back; every read is checked against the message's end.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_data(bytes) { }

    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }

    quint8 u8() { return quint8(take(1)[0]); }
    quint16 u16() { return qFromBigEndian<quint16>(take(2).constData()); }
    quint32 u32() { return qFromBigEndian<quint32>(take(4).constData()); }
    QByteArray bytes(qsizetype count) { return take(count); }

    // A name at the current position; compression pointers may lead anywhere before it, each
    // one strictly before the part of the name read so far, so that no pointer can loop.
    DnsName name()
    {
        QList<QByteArray> labels;
        int length = 1;
        int pointers = 0;
        qsizetype at = m_pos;
        qsizetype segmentStart = m_pos;
        qsizetype resumeAt = -1; // where reading goes on after the first pointer
        for (;;) {
            if (at >= m_data.size())
                damaged("truncated name");
            const quint8 lead = quint8(m_data.at(at));
            if ((lead & pointerMark) == pointerMark) {
                if (at + 1 >= m_data.size())
                    damaged("truncated name");
                const qsizetype target = ((lead & 0x3F) << 8) | quint8(m_data.at(at + 1));
                if (++pointers > dns::maxPointers)
                    damaged("too many compression pointers");
                if (target >= segmentStart || target < headerSize)
                    damaged("compression pointer that does not point back");
                if (resumeAt < 0)
                    resumeAt = at + 2;
                at = segmentStart = target;
                continue;
            }
            if (lead & pointerMark)
                damaged("unknown label type");
            if (lead == 0) {
                ++at;
                break;
            }
            length += 1 + lead;
            if (length > dns::maxName)
                damaged("name longer than 255 bytes");
            if (at + 1 + lead > m_data.size())
                damaged("truncated name");
            labels.append(m_data.mid(at + 1, lead));
            at += 1 + lead;
        }
        m_pos = resumeAt >= 0 ? resumeAt : at;
        return DnsName::fromLabels(std::move(labels));
    }

private:
    QByteArray take(qsizetype count)
    {
        if (count < 0 || count > remaining())
            damaged("truncated");
        const QByteArray part = m_data.mid(m_pos, count);
        m_pos += count;
        return part;
    }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

DnsQuestion readQuestion(Reader &reader)
{
    DnsQuestion question;
    question.name = reader.name();
    question.type = reader.u16();
    const quint16 klass = reader.u16();
    question.questionClass = klass & ~dns::topBit;
    question.unicastResponse = klass & dns::topBit;
    return question;
}

void readData(Reader &reader, DnsRecord &record, qsizetype end)
{
    auto mustEndHere = [&] {
        if (reader.position() != end)
            damaged("record data of the wrong length");
    };
    switch (record.type) {
    case dns::A:
        if (end - reader.position() != 4)
            damaged("address of the wrong length");
        record.ipv4 = reader.u32();
        break;
    case dns::PTR:
        record.target = reader.name();
        mustEndHere();
        break;
    case dns::SRV:
        if (end - reader.position() < 7)
            damaged("short service record");
        record.srv.priority = reader.u16();
        record.srv.weight = reader.u16();
        record.srv.port = reader.u16();
        record.srv.target = reader.name();
        mustEndHere();
        break;
    case dns::TXT:
        while (reader.position() < end) {
            const quint8 size = reader.u8();
            if (reader.position() + size > end)
                damaged("text longer than its record");
            record.texts.append(reader.bytes(size));
        }
        break;
    default:
        record.raw = reader.bytes(end - reader.position());
        break;
    }
}

DnsRecord readRecord(Reader &reader)
{
    DnsRecord record;
    record.name = reader.name();
    record.type = reader.u16();
    const quint16 klass = reader.u16();
    record.recordClass = klass & ~dns::topBit;
    record.cacheFlush = klass & dns::topBit;
    record.ttl = reader.u32();
    const quint16 dataLength = reader.u16();
    if (dataLength > reader.remaining())
        damaged("truncated record data");
    readData(reader, record, reader.position() + dataLength);
    return record;
}

class Writer
{
public:
    void u8(quint8 value) { m_out.append(char(value)); }
    void u16(quint16 value)
    {
        u8(quint8(value >> 8));
        u8(quint8(value));
    }
    void u32(quint32 value)
    {
        u16(quint16(value >> 16));
        u16(quint16(value));
    }
    void bytes(const QByteArray &data) { m_out.append(data); }
    void name(const DnsName &name)
    {
        for (const QByteArray &label : name.labels()) {
            u8(quint8(label.size()));
            bytes(label);
        }
        u8(0);
    }
    qsizetype size() const { return m_out.size(); }
    void patch16(qsizetype at, quint16 value) { qToBigEndian(value, m_out.data() + at); }
    const QByteArray &result() const { return m_out; }

private:
    QByteArray m_out;
};

void writeData(Writer &writer, const DnsRecord &record)
{
    switch (record.type) {
    case dns::A:
        writer.u32(record.ipv4);
        break;
    case dns::PTR:
        writer.name(record.target);
        break;
    case dns::SRV:
        writer.u16(record.srv.priority);
        writer.u16(record.srv.weight);
        writer.u16(record.srv.port);
        writer.name(record.srv.target);
        break;
    case dns::TXT:
        for (const QByteArray &text : record.texts) {
            if (text.size() > 255)
                throw ArgumentError(QStringLiteral("TXT string of %1 bytes").arg(text.size()));
            writer.u8(quint8(text.size()));
            writer.bytes(text);
        }
        break;
    default:
        writer.bytes(record.raw);
        break;
    }
}

void writeRecord(Writer &writer, const DnsRecord &record)
{
    writer.name(record.name);
    writer.u16(record.type);
    writer.u16(record.recordClass | (record.cacheFlush ? dns::topBit : 0));
    writer.u32(record.ttl);
    const qsizetype lengthAt = writer.size();
    writer.u16(0);
    writeData(writer, record);
    const qsizetype length = writer.size() - lengthAt - 2;
    if (length > 0xFFFF)
        throw ArgumentError(QStringLiteral("DNS record data of %1 bytes").arg(length));
    writer.patch16(lengthAt, quint16(length));
}

quint16 countOf(qsizetype size)
{
    if (size > 0xFFFF)
        throw ArgumentError(QStringLiteral("too many DNS entries"));
    return quint16(size);
}

} // namespace

DnsMessage decodeDnsMessage(const QByteArray &bytes)
{
    if (bytes.size() < headerSize)
        damaged("truncated header");
    Reader reader(bytes);
    DnsMessage message;
    message.id = reader.u16();
    message.flags = reader.u16();
    const quint16 questions = reader.u16();
    const quint16 answers = reader.u16();
    const quint16 authorities = reader.u16();
    const quint16 additionals = reader.u16();
    for (int i = 0; i < questions; ++i)
        message.questions.append(readQuestion(reader));
    for (auto [count, list] : {std::pair{answers, &message.answers}, std::pair{authorities, &message.authorities},
                               std::pair{additionals, &message.additionals}}) {
        for (int i = 0; i < count; ++i)
            list->append(readRecord(reader));
    }
    return message;
}

QByteArray encodeDnsMessage(const DnsMessage &message)
{
    Writer writer;
    writer.u16(message.id);
    writer.u16(message.flags);
    writer.u16(countOf(message.questions.size()));
    writer.u16(countOf(message.answers.size()));
    writer.u16(countOf(message.authorities.size()));
    writer.u16(countOf(message.additionals.size()));
    for (const DnsQuestion &question : message.questions) {
        writer.name(question.name);
        writer.u16(question.type);
        writer.u16(question.questionClass | (question.unicastResponse ? dns::topBit : 0));
    }
    for (const QList<DnsRecord> *list : {&message.answers, &message.authorities, &message.additionals}) {
        for (const DnsRecord &record : *list)
            writeRecord(writer, record);
    }
    return writer.result();
}
