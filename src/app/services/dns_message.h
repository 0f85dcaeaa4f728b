#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The wire form of DNS messages as multicast DNS uses them: questions and resource records with
// the four record types service discovery needs (A, PTR, TXT, SRV) decoded; other types are kept
// as raw data. Decoding is bounded: labels of at most 63 bytes, names of at most 255 bytes,
// compression pointers only backwards and at most maxPointers per name, every length checked
// against the message; a message that breaks a rule is refused with a FormatError.

namespace dns {

enum Type : quint16 {
    A = 1,
    PTR = 12,
    TXT = 16,
    SRV = 33,
};

constexpr quint16 classIn = 1;
// Top bit of a question's class: the asker wants a unicast answer. Of a record's class: the
// record replaces cached ones ("cache flush").
constexpr quint16 topBit = 0x8000;
constexpr quint16 responseFlag = 0x8000;
constexpr int maxLabel = 63;
constexpr int maxName = 255;
constexpr int maxPointers = 32;

} // namespace dns

// A domain name as its labels, bytes as on the wire (normally UTF-8 text).
class DnsName
{
public:
    DnsName() = default;
    // Fails with an ArgumentError when a label is empty or longer than 63 bytes, or the name's
    // wire form is longer than 255 bytes.
    static DnsName fromLabels(QList<QByteArray> labels);
    // The labels of a dotted text ("_http._tcp.local"); a final dot is allowed.
    static DnsName fromText(const QString &text);

    const QList<QByteArray> &labels() const { return m_labels; }
    // The labels as text joined with dots (no escaping).
    QString text() const;
    // Bytes on the wire: every label with its length byte, plus the closing zero.
    int wireLength() const;
    // DNS names compare ignoring the case of ASCII letters.
    bool sameAs(const DnsName &other) const;

    bool operator==(const DnsName &) const = default;

private:
    QList<QByteArray> m_labels;
};

struct DnsQuestion
{
    DnsName name;
    quint16 type = dns::A;
    quint16 questionClass = dns::classIn; // without the unicast-response bit
    bool unicastResponse = false;

    bool operator==(const DnsQuestion &) const = default;
};

struct DnsSrv
{
    quint16 priority = 0;
    quint16 weight = 0;
    quint16 port = 0;
    DnsName target;

    bool operator==(const DnsSrv &) const = default;
};

// One resource record. Which data field holds the record's data depends on its type: `target`
// for PTR, `texts` for TXT, `srv` for SRV, `ipv4` for A, `raw` for every other type.
struct DnsRecord
{
    DnsName name;
    quint16 type = dns::A;
    quint16 recordClass = dns::classIn; // without the cache-flush bit
    bool cacheFlush = false;
    quint32 ttl = 120;

    DnsName target;
    QList<QByteArray> texts;
    DnsSrv srv;
    quint32 ipv4 = 0;
    QByteArray raw;

    // The same record whatever its time to live and cache-flush bit: same owner, type, class and
    // data, names compared as DNS names.
    bool sameAs(const DnsRecord &other) const;
    bool operator==(const DnsRecord &) const = default;
};

struct DnsMessage
{
    quint16 id = 0;
    quint16 flags = 0;
    QList<DnsQuestion> questions;
    QList<DnsRecord> answers;
    QList<DnsRecord> authorities;
    QList<DnsRecord> additionals;

    bool isResponse() const { return flags & dns::responseFlag; }
    bool operator==(const DnsMessage &) const = default;
};

// Reads one message; a damaged or hostile one fails with a FormatError.
DnsMessage decodeDnsMessage(const QByteArray &bytes);
// Writes a message without name compression. Fails with an ArgumentError when a TXT string
// is longer than 255 bytes or a record's data does not fit in 65535 bytes.
QByteArray encodeDnsMessage(const DnsMessage &message);
