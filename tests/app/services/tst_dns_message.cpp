#include "dns_bytes.h"
#include "services/dns_message.h"
#include "services/errors.h"

#include <QTest>

namespace {

using Bytes = DnsBytes;

QString decodeError(const QByteArray &bytes)
{
    try {
        decodeDnsMessage(bytes);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("accepted");
}

// A response the way a pedal's responder sends it: a PTR answer and TXT, SRV, A additionals,
// names compressed against earlier ones.
QByteArray capturedResponse()
{
    Bytes b;
    b.header(0x8400, 0, 1, 0, 3);
    const int service = int(b.here()); // _http._tcp.local
    b.labels({"_http", "_tcp"});
    const int local = int(b.here());
    b.name({"local"});
    b.u16(dns::PTR).u16(1).u32(4500);
    const int ptrLength = int(b.here());
    b.u16(0);
    const int instance = int(b.here());
    b.labels({"Zarvo-A1B2"}).pointer(service);
    b.data[ptrLength + 1] = char(b.here() - ptrLength - 2);
    // TXT
    b.pointer(instance).u16(dns::TXT).u16(0x8001).u32(4500).u16(21);
    b.u8(8).data.append("id=zarvo");
    b.u8(11).data.append("name=Studio");
    // SRV
    b.pointer(instance).u16(dns::SRV).u16(0x8001).u32(120).u16(6 + 11 + 2);
    b.u16(0).u16(0).u16(8080);
    const int host = int(b.here());
    b.labels({"zarvo-a1b2"}).pointer(local);
    // A
    b.pointer(host).u16(dns::A).u16(0x8001).u32(120).u16(4).u32(0xA9FE0A02);
    return b.data;
}

DnsName name(const char *text)
{
    return DnsName::fromText(QString::fromUtf8(text));
}

} // namespace

class TestDnsMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encodesAQuestionForUnicastAnswers()
    {
        DnsMessage query;
        query.questions.append({name("_http._tcp.local"), dns::PTR, dns::classIn, true});
        const QByteArray expected = Bytes().header(0, 1, 0).name({"_http", "_tcp", "local"}).u16(12).u16(0x8001).data;
        QCOMPARE(encodeDnsMessage(query), expected);
        QCOMPARE(decodeDnsMessage(expected), query);
    }

    void decodesACompressedResponse()
    {
        const DnsMessage message = decodeDnsMessage(capturedResponse());
        QVERIFY(message.isResponse());
        QCOMPARE(message.answers.size(), 1);
        QCOMPARE(message.additionals.size(), 3);
        const DnsRecord &ptr = message.answers.at(0);
        QCOMPARE(ptr.name.text(), QStringLiteral("_http._tcp.local"));
        QCOMPARE(ptr.target.text(), QStringLiteral("Zarvo-A1B2._http._tcp.local"));
        QCOMPARE(ptr.ttl, 4500u);
        const DnsRecord &txt = message.additionals.at(0);
        QCOMPARE(txt.type, quint16(dns::TXT));
        QVERIFY(txt.cacheFlush);
        QCOMPARE(txt.recordClass, dns::classIn);
        QCOMPARE(txt.texts, (QList<QByteArray>{"id=zarvo", "name=Studio"}));
        const DnsRecord &srv = message.additionals.at(1);
        QCOMPARE(srv.srv.port, quint16(8080));
        QCOMPARE(srv.srv.target.text(), QStringLiteral("zarvo-a1b2.local"));
        const DnsRecord &a = message.additionals.at(2);
        QCOMPARE(a.name.text(), QStringLiteral("zarvo-a1b2.local"));
        QCOMPARE(a.ipv4, 0xA9FE0A02u);
        // Written back without compression, it reads the same.
        QCOMPARE(decodeDnsMessage(encodeDnsMessage(message)), message);
    }

    void keepsUnknownRecordsRaw()
    {
        const QByteArray bytes =
            Bytes().header(0x8400, 0, 1).name({"x", "local"}).u16(28).u16(1).u32(10).u16(3).u8(1).u8(2).u8(3).data;
        const DnsMessage message = decodeDnsMessage(bytes);
        QCOMPARE(message.answers.at(0).raw, QByteArray("\x01\x02\x03"));
        QCOMPARE(encodeDnsMessage(message), bytes);
    }

    void nameBounds()
    {
        const QByteArray label63(63, 'a');
        // 4 labels of 63 bytes: 4 * 64 + 1 = 257 bytes; 3 of 63 and one of 61: exactly 255.
        QVERIFY(DnsName::fromLabels({label63, label63, label63, QByteArray(61, 'b')}).wireLength() == 255);
        QVERIFY_THROWS_EXCEPTION(ArgumentError, DnsName::fromLabels({label63, label63, label63, QByteArray(62, 'b')}));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, DnsName::fromLabels({QByteArray(64, 'a')}));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, DnsName::fromText(QStringLiteral("a..local")));
        QCOMPARE(DnsName::fromText(QStringLiteral("local.")).labels(), QList<QByteArray>{"local"});

        const QByteArray longest =
            Bytes().header(0, 1, 0).name({label63, label63, label63, QByteArray(61, 'b')}).u16(1).u16(1).data;
        QCOMPARE(decodeDnsMessage(longest).questions.at(0).name.wireLength(), 255);
    }

    void namesCompareIgnoringAsciiCase()
    {
        QVERIFY(name("Zarvo-A1._HTTP._tcp.LOCAL").sameAs(name("zarvo-a1._http._TCP.local")));
        QVERIFY(!name("a.local").sameAs(name("a.b.local")));
        QVERIFY(!name("É.local").sameAs(name("é.local")));
    }

    void recordsCompareWhateverTheirTimeToLive()
    {
        DnsRecord srv;
        srv.name = name("Zarvo-A1._http._tcp.local");
        srv.type = dns::SRV;
        srv.srv = {0, 0, 8080, name("zarvo-a1.local")};
        DnsRecord goodbye = srv;
        goodbye.name = name("zarvo-a1._HTTP._tcp.local");
        goodbye.srv.target = name("Zarvo-A1.local");
        goodbye.ttl = 0;
        goodbye.cacheFlush = true;
        QVERIFY(goodbye.sameAs(srv));
        DnsRecord moved = srv;
        moved.srv.port = 8081;
        QVERIFY(!moved.sameAs(srv));
        DnsRecord text = srv;
        text.type = dns::TXT;
        QVERIFY(!text.sameAs(srv));
    }

    void refusesHostileMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString back = QStringLiteral("compression pointer that does not point back");

        QTest::newRow("short header") << QByteArray(11, '\0') << "truncated header";
        QTest::newRow("missing question") << Bytes().header(0, 1, 0).data << "truncated name";
        QTest::newRow("label past the end") << Bytes().header(0, 1, 0).u8(5).data.append("abc") << "truncated name";
        QTest::newRow("question without type") << Bytes().header(0, 1, 0).name({"a"}).u8(0).data << "truncated";
        QTest::newRow("pointer to itself") << Bytes().header(0, 1, 0).pointer(12).data << back;
        QTest::newRow("pointer loop through a label") << Bytes().header(0, 1, 0).labels({"a"}).pointer(12).data << back;
        QTest::newRow("pointer forward") << Bytes().header(0, 1, 0).pointer(40).data << back;
        QTest::newRow("pointer into the header") << Bytes().header(0, 1, 0).pointer(4).data << back;
        QTest::newRow("half a pointer") << Bytes().header(0, 1, 0).u8(0xC0).data << "truncated name";
        QTest::newRow("extended label type") << Bytes().header(0, 1, 0).u8(0x41).data << "unknown label type";
        QTest::newRow("overlong name") << Bytes()
                                              .header(0, 1, 0)
                                              .name({QByteArray(63, 'a'), QByteArray(63, 'a'), QByteArray(63, 'a'),
                                                     QByteArray(62, 'a')})
                                              .u16(1)
                                              .u16(1)
                                              .data
                                       << "name longer than 255 bytes";
        {
            // Each name adds a label to the previous one through a pointer: legal until the
            // whole grows past 255 bytes.
            Bytes b;
            b.header(0, 5, 0);
            int previous = int(b.here());
            b.name({QByteArray(60, 'x')}).u16(1).u16(1);
            for (int i = 0; i < 4; ++i) {
                const int start = int(b.here());
                b.labels({QByteArray(60, char('a' + i))}).pointer(previous).u16(1).u16(1);
                previous = start;
            }
            QTest::newRow("overlong name through pointers") << b.data << "name longer than 255 bytes";
        }
        {
            // A chain of pointers, each to the one before it, ending at an empty name.
            Bytes b;
            b.header(0x8400, 0, 2);
            b.name({}).u16(99).u16(1).u32(0).u16(1 + 2 * 40);
            int previous = int(b.here());
            b.u8(0);
            for (int i = 0; i < 40; ++i) {
                const int at = int(b.here());
                b.pointer(previous);
                previous = at;
            }
            b.pointer(previous).u16(1).u16(1).u32(0).u16(4).u32(0);
            QTest::newRow("too many pointers") << b.data << "too many compression pointers";
        }
        const Bytes answer = Bytes().header(0x8400, 0, 1).name({"a", "local"});
        QTest::newRow("record data past the end")
            << Bytes(answer).u16(dns::A).u16(1).u32(0).u16(4).u16(0).data << "truncated record data";
        QTest::newRow("address of six bytes")
            << Bytes(answer).u16(dns::A).u16(1).u32(0).u16(6).u32(1).u16(0).data << "address of the wrong length";
        QTest::newRow("text longer than its record")
            << Bytes(answer).u16(dns::TXT).u16(1).u32(0).u16(3).u8(5).data.append("abcde")
            << "text longer than its record";
        QTest::newRow("pointer name with trailing bytes")
            << Bytes(answer).u16(dns::PTR).u16(1).u32(0).u16(4).name({"b"}).u8(0).data
            << "record data of the wrong length";
        QTest::newRow("pointer name running past its record")
            << Bytes(answer).u16(dns::PTR).u16(1).u32(0).u16(2).name({"bcd"}).data << "record data of the wrong length";
        QTest::newRow("short service record")
            << Bytes(answer).u16(dns::SRV).u16(1).u32(0).u16(6).u16(0).u16(0).u16(80).data << "short service record";
        QTest::newRow("more records than bytes") << Bytes().header(0x8400, 0, 65535).data << "truncated name";
    }
    void refusesHostileMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(decodeError(bytes), QStringLiteral("Damaged DNS message: ") + error);
    }

    void everyCutOfAGoodMessageIsRefused()
    {
        const QByteArray bytes = capturedResponse();
        for (qsizetype length = 0; length < bytes.size(); ++length)
            QVERIFY2(decodeError(bytes.left(length)) != QLatin1String("accepted"), qPrintable(QString::number(length)));
    }

    void encoderRefusesOversizedText()
    {
        DnsMessage message;
        DnsRecord txt;
        txt.name = name("a.local");
        txt.type = dns::TXT;
        txt.texts = {QByteArray(256, 'x')};
        message.answers.append(txt);
        QVERIFY_THROWS_EXCEPTION(ArgumentError, encodeDnsMessage(message));
    }
};

QTEST_GUILESS_MAIN(TestDnsMessage)
#include "tst_dns_message.moc"
