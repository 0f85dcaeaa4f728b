/*
 * Tests the multicast DNS responder without sockets: a datagram and the sender's port go in, and a
 * list of replies comes out, each marked multicast or unicast. The port decides the manner of the
 * reply, as the multicast DNS port means a full participant and another port a one-shot asker.
 * Replies are decoded and turned into one text line per record, which the tests compare with the
 * expected lines, order included.
 */
#include "dns_bytes.h"
#include "pedal_sim_support.h"
#include "pedal_sim/mdns_responder.h"
#include "services/dns_message.h"

#include <QTest>

using pedalsim::MdnsReply;
using pedalsim::MdnsResponder;

namespace {

// The DNS query type that asks for whatever records a name has.
constexpr quint16 anyType = 255;

// The unicast flag is the bit with which an asker requests a reply to itself instead of to the
// group.
DnsQuestion question(const QString &name, quint16 type, bool unicast = false)
{
    return {DnsName::fromText(name), type, dns::classIn, unicast};
}

// Records the asker already holds travel in the answer section of its own question. The responder
// reads them there to leave out what is known.
QByteArray query(const QList<DnsQuestion> &questions, const QList<DnsRecord> &known = {}, quint16 id = 0)
{
    DnsMessage message;
    message.id = id;
    message.questions = questions;
    message.answers = known;
    return encodeDnsMessage(message);
}

// A PTR record as an asker would list it, with ttl as the seconds it still has left in the asker's
// cache.
DnsRecord knownPtr(const QString &instance, quint32 ttl)
{
    DnsRecord record;
    record.name = DnsName::fromText(QStringLiteral("_http._tcp.local"));
    record.type = dns::PTR;
    record.ttl = ttl;
    record.target = DnsName::fromText(instance);
    return record;
}

// One line for each record: section, type, owner, time to live, cache flush, and the data.
QStringList summary(const DnsMessage &message)
{
    QStringList lines;
    // Answers come before additionals, each in message order. A record in the wrong section or
    // place therefore changes the result.
    for (const auto &[section, records] : {std::pair{"an", &message.answers}, std::pair{"ad", &message.additionals}}) {
        for (const DnsRecord &r : *records) {
            QString data;
            switch (r.type) {
            case dns::PTR:
                data = r.target.text();
                break;
            case dns::SRV:
                data = QStringLiteral("%1 %2").arg(r.srv.target.text()).arg(r.srv.port);
                break;
            case dns::TXT:
                data = QString::fromUtf8(r.texts.join('|'));
                break;
            case dns::A:
                data = QHostAddress(r.ipv4).toString();
                break;
            }
            // Whatever is not PTR, SRV or TXT is labelled A. A record of some other type would
            // show up with empty data, since the switch above fills none in.
            const QString type = r.type == dns::PTR   ? QStringLiteral("PTR")
                                 : r.type == dns::SRV ? QStringLiteral("SRV")
                                 : r.type == dns::TXT ? QStringLiteral("TXT")
                                                      : QStringLiteral("A");
            lines << QStringLiteral("%1 %2 %3 %4%5 %6")
                         .arg(QLatin1String(section), type, r.name.text())
                         .arg(r.ttl)
                         .arg(r.cacheFlush ? QStringLiteral(" flush") : QString(), data);
        }
    }
    return lines;
}

// The PTR line names its section, as it appears among the answers alone; the other three get "an"
// or "ad" where they are used. PTR has no flush mark because several devices can share that name,
// and flushing would drop the others from caches.
const QString ptrLine = QStringLiteral("an PTR _http._tcp.local 4500 Zarvo-5A1D._http._tcp.local");
const QString srvLine = QStringLiteral("SRV Zarvo-5A1D._http._tcp.local 120 flush zarvo-5a1d.local 9000");
const QString txtLine = QStringLiteral("TXT Zarvo-5A1D._http._tcp.local 4500 flush id=zarvo|name=Stage left");
const QString aLine = QStringLiteral("A zarvo-5a1d.local 120 flush 192.168.1.50");

} // namespace

class TestMdnsResponder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersMulticastDnsAskers_data()
    {
        QTest::addColumn<DnsQuestion>("asked");
        QTest::addColumn<bool>("multicast");
        QTest::addColumn<QStringList>("records");
        // The name under which DNS service discovery lists service types. The answer points to the
        // type and not to an instance.
        QTest::newRow("service list") << question("_services._dns-sd._udp.local", dns::PTR) << true
                                      << QStringList{"an PTR _services._dns-sd._udp.local 4500 _http._tcp.local"};
        // The SRV, TXT and A records come along as additionals, so a browser learns everything
        // about the instance in one exchange.
        QTest::newRow("instances") << question("_http._tcp.local", dns::PTR) << true
                                   << QStringList{ptrLine, "ad " + srvLine, "ad " + txtLine, "ad " + aLine};
        // The records are the same as in the row before; the bit changes just the way the reply is
        // sent.
        QTest::newRow("instances, unicast bit")
            << question("_http._tcp.local", dns::PTR, true) << false
            << QStringList{ptrLine, "ad " + srvLine, "ad " + txtLine, "ad " + aLine};
        // An SRV record names a host, so the host's address is added. The TXT row below names none
        // and gets no additional.
        QTest::newRow("server") << question("Zarvo-5A1D._http._tcp.local", dns::SRV) << true
                                << QStringList{"an " + srvLine, "ad " + aLine};
        // The question's letter case does not matter, and the reply shows the name as the service
        // spells it.
        QTest::newRow("texts, other case")
            << question("zarvo-5a1d._HTTP._tcp.local", dns::TXT) << true << QStringList{"an " + txtLine};
        QTest::newRow("address") << question("ZARVO-5A1D.local", dns::A, true) << false << QStringList{"an " + aLine};
        // Both records of the instance are answers here. The address belongs to the host's name,
        // so it stays an additional.
        QTest::newRow("any type") << question("Zarvo-5A1D._http._tcp.local", anyType) << true
                                  << QStringList{"an " + srvLine, "an " + txtLine, "ad " + aLine};
    }
    void answersMulticastDnsAskers()
    {
        QFETCH(DnsQuestion, asked);
        QFETCH(bool, multicast);
        QFETCH(QStringList, records);
        MdnsResponder responder(simtest::studioService());
        // The question carries id 0x1234, so the id of 0 checked below cannot be a copy of it.
        const QList<MdnsReply> replies = responder.answer(query({asked}, {}, 0x1234), MdnsResponder::mdnsPort);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().multicast, multicast);
        const DnsMessage reply = decodeDnsMessage(replies.first().message);
        // A multicast DNS response: id 0, authoritative, no questions.
        QCOMPARE(reply.id, quint16(0));
        QCOMPARE(reply.flags, quint16(0x8400));
        QVERIFY(reply.questions.isEmpty());
        QCOMPARE(summary(reply), records);
        QCOMPARE(responder.answered(), 1);
    }

    void oneShotAskerGetsItsQuestionsBack()
    {
        MdnsResponder responder(simtest::studioService());
        const QList<DnsQuestion> asked = {question("_http._tcp.local", dns::PTR, true)};
        // Port 54321 is not the multicast DNS port, so the asker is treated as an ordinary
        // resolver. Such a resolver matches a reply by its id and question, and both must come
        // back.
        const QList<MdnsReply> replies = responder.answer(query(asked, {}, 0x1234), 54321);
        QCOMPARE(replies.size(), 1);
        QVERIFY(!replies.first().multicast);
        const DnsMessage reply = decodeDnsMessage(replies.first().message);
        QCOMPARE(reply.id, quint16(0x1234));
        QVERIFY(reply.isResponse());
        QCOMPARE(reply.questions.size(), 1);
        QCOMPARE(reply.questions.first().name.text(), QStringLiteral("_http._tcp.local"));
        QCOMPARE(reply.questions.first().type, quint16(dns::PTR));
        // Short times to live and no cache flush, additional records included.
        QCOMPARE(summary(reply), (QStringList{"an PTR _http._tcp.local 10 Zarvo-5A1D._http._tcp.local",
                                              "ad SRV Zarvo-5A1D._http._tcp.local 10 zarvo-5a1d.local 9000",
                                              "ad TXT Zarvo-5A1D._http._tcp.local 10 id=zarvo|name=Stage left",
                                              "ad A zarvo-5a1d.local 10 192.168.1.50"}));
    }

    // The way of reply is chosen for each record, so one datagram can lead to two replies, the
    // unicast one first.
    void unicastAndMulticastQuestionsSplit()
    {
        MdnsResponder responder(simtest::studioService());
        // The address is asked for by unicast, and the texts once each way. The texts then leave
        // out the unicast reply, since the multicast one reaches that asker too.
        const QList<MdnsReply> replies = responder.answer(
            query({question("zarvo-5a1d.local", dns::A, true), question("Zarvo-5A1D._http._tcp.local", dns::TXT),
                   question("Zarvo-5A1D._http._tcp.local", dns::TXT, true)}),
            MdnsResponder::mdnsPort);
        QCOMPARE(replies.size(), 2);
        QVERIFY(!replies.at(0).multicast);
        QCOMPARE(summary(decodeDnsMessage(replies.at(0).message)), QStringList{"an " + aLine});
        // A record asked for both ways is multicast once.
        QVERIFY(replies.at(1).multicast);
        QCOMPARE(summary(decodeDnsMessage(replies.at(1).message)), QStringList{"an " + txtLine});
        // Both counters count questions: three asked and three answered, although two replies went
        // out.
        QCOMPARE(responder.questions(), 3);
        QCOMPARE(responder.answered(), 3);
    }

    // An asker's known record suppresses the same record in the reply while at least half of its
    // full time to live remains. An empty list of records stands for no reply at all.
    void knownAnswersAreNotRepeated_data()
    {
        QTest::addColumn<QList<DnsRecord>>("known");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("fresh") << QList<DnsRecord>{knownPtr("Zarvo-5A1D._http._tcp.local", 4500)} << QStringList{};
        // 2250 is exactly half of 4500 and still counts as known. The other letter case shows that
        // record data is compared as a name, not as bytes.
        QTest::newRow("half its time left")
            << QList<DnsRecord>{knownPtr("zarvo-5a1d._http._tcp.LOCAL", 2250)} << QStringList{};
        // One second below half. The asker's copy is ageing, so the record is sent again with its
        // additionals.
        QTest::newRow("less than half") << QList<DnsRecord>{knownPtr("Zarvo-5A1D._http._tcp.local", 2249)}
                                        << QStringList{ptrLine, "ad " + srvLine, "ad " + txtLine, "ad " + aLine};
        QTest::newRow("another instance") << QList<DnsRecord>{knownPtr("Printer._http._tcp.local", 4500)}
                                          << QStringList{ptrLine, "ad " + srvLine, "ad " + txtLine, "ad " + aLine};
        DnsRecord server;
        server.name = DnsName::fromText(QStringLiteral("Zarvo-5A1D._http._tcp.local"));
        server.type = dns::SRV;
        server.cacheFlush = true;
        server.ttl = 120;
        server.srv = {0, 0, 9000, DnsName::fromText(QStringLiteral("zarvo-5a1d.local"))};
        // The PTR record is still sent, as the asker did not list it. Suppression reaches into the
        // additionals and takes out the SRV record alone.
        QTest::newRow("known server left out of the additionals")
            << QList<DnsRecord>{server} << QStringList{ptrLine, "ad " + txtLine, "ad " + aLine};
        // The row above holds its own copy of the record, so this change affects just the next
        // one. Port 9001 differs from the service's 9000, so the record is not the known one and
        // the right version is sent.
        server.srv.port = 9001;
        QTest::newRow("server on another port")
            << QList<DnsRecord>{server} << QStringList{ptrLine, "ad " + srvLine, "ad " + txtLine, "ad " + aLine};
    }
    void knownAnswersAreNotRepeated()
    {
        QFETCH(QList<DnsRecord>, known);
        QFETCH(QStringList, records);
        MdnsResponder responder(simtest::studioService());
        const QList<MdnsReply> replies =
            responder.answer(query({question("_http._tcp.local", dns::PTR)}, known), MdnsResponder::mdnsPort);
        // Checked first, because first() below needs a reply to exist.
        QCOMPARE(replies.isEmpty(), records.isEmpty());
        if (!replies.isEmpty())
            QCOMPARE(summary(decodeDnsMessage(replies.first().message)), records);
    }

    void compressedKnownAnswerIsRecognised()
    {
        // The question's name at offset 12; the known answer points back to it twice.
        DnsBytes b;
        // The message is built byte by byte, so the use of compression pointers does not depend on
        // the encoder. The header holds id 0, one question and one answer.
        b.header(0, 1, 1).name({"_http", "_tcp", "local"}).u16(dns::PTR).u16(dns::classIn);
        // The last number is the length of the record's data: one length byte, the 10 letters of
        // "Zarvo-5A1D" and a 2-byte pointer make 13.
        b.pointer(12).u16(dns::PTR).u16(dns::classIn).u32(4500).u16(13);
        b.labels({"Zarvo-5A1D"}).pointer(12);
        MdnsResponder responder(simtest::studioService());
        QVERIFY(responder.answer(b.data, MdnsResponder::mdnsPort).isEmpty());
        // The question was read and counted, but suppressing its answer leaves the other counter
        // at 0.
        QCOMPARE(responder.questions(), 1);
        QCOMPARE(responder.answered(), 0);
    }

    void staysQuiet_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        const QByteArray good = query({question("_http._tcp.local", dns::PTR)});
        // Gives a copy of the good question with other flags, high byte first, in bytes 2 and 3 of
        // the header. The rest stays valid, so the flags alone must silence the responder.
        auto withFlags = [&good](int flags) {
            QByteArray bytes = good;
            bytes[2] = char(flags >> 8);
            bytes[3] = char(flags & 0xFF);
            return bytes;
        };
        // The last question names the service's own instance, but asks for an address. That record
        // belongs to the host's name, so a match on the name is not enough.
        QTest::newRow("other names") << query({question("printer.local", dns::A), question("_ipp._tcp.local", dns::PTR),
                                               question("Zarvo-5A1D._http._tcp.local", dns::A)});
        DnsQuestion chaos = question("_http._tcp.local", dns::PTR);
        // Class 3 is CHAOS; the service's records are in the Internet class.
        chaos.questionClass = 3;
        QTest::newRow("other class") << query({chaos});
        QTest::newRow("a response") << withFlags(0x8400);
        // The operation code sits in bits 11 to 14, so 0x2800 is code 5, an update.
        QTest::newRow("an update") << withFlags(0x2800);
        QTest::newRow("an error code") << withFlags(0x0003);
        // Takes away the two bytes of the question's class. The next row leaves 11 bytes of the
        // 12-byte header.
        QTest::newRow("cut question") << good.left(good.size() - 2);
        QTest::newRow("cut header") << good.left(11);
        QByteArray loop = good.left(12);
        // The low byte of the question count, so that the looping name is read as one question.
        loop[5] = 1;
        // The label "a" is followed by a pointer to offset 12, the start of this same name. Type
        // PTR and the Internet class follow, so the loop is the one thing wrong.
        loop += QByteArray("\x01"
                           "a\xC0\x0C\x00\x0C\x00\x01",
                           8);
        QTest::newRow("pointer loop") << loop;
        // The question itself is whole, but the known answer states more data than is left. A
        // message damaged anywhere is dropped, not answered in part.
        QTest::newRow("cut known answer")
            << query({question("_http._tcp.local", dns::PTR)}, {knownPtr("Zarvo-5A1D._http._tcp.local", 4500)})
                   .chopped(3);
    }
    void staysQuiet()
    {
        QFETCH(QByteArray, datagram);
        MdnsResponder responder(simtest::studioService());
        // Each datagram is tried from the multicast DNS port and from an ordinary one, because the
        // two kinds of asker are answered differently and both must be met with silence.
        QVERIFY(responder.answer(datagram, MdnsResponder::mdnsPort).isEmpty());
        QVERIFY(responder.answer(datagram, 40000).isEmpty());
        QCOMPARE(responder.answered(), 0);
    }

    // A TXT record may not be without strings, so a service with no texts sends one empty string.
    // Leaving the record out would keep a client waiting for it.
    void emptyTextsStillMakeARecord()
    {
        pedalsim::MdnsService service = simtest::studioService();
        service.texts.clear();
        MdnsResponder responder(service);
        const QList<MdnsReply> replies =
            responder.answer(query({question("Zarvo-5A1D._http._tcp.local", dns::TXT)}), MdnsResponder::mdnsPort);
        QCOMPARE(replies.size(), 1);
        const DnsMessage reply = decodeDnsMessage(replies.first().message);
        // A list with one empty entry, which is not the same as an empty list. In the message it
        // is a single length byte of 0.
        QCOMPARE(reply.answers.first().texts, QList<QByteArray>{QByteArray()});
    }
};

QTEST_GUILESS_MAIN(TestMdnsResponder)
#include "tst_mdns_responder.moc"
