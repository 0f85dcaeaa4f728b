/*
 * Checks the multicast DNS responder over real sockets, in two settings. On the loopback address,
 * the app's own client or a raw UDP socket sends questions straight to the responder's port and
 * looks at what returns. In a pair of network namespaces, a simulated pedal announces itself on
 * one side while python-zeroconf or Avahi browses from the other. Those tests skip when a tool is
 * not installed or the namespaces cannot be made.
 */
#include "network_namespaces.h"
#include "pedal_sim_support.h"
#include "pedal_sim/mdns_front.h"
#include "services/mdns_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The app's own multicast DNS client, pointed at the responder by unicast on 127.0.0.1.
struct Asker
{
    // Declared first, so it is destroyed last: the client, built with this responder's port, goes
    // before it.
    pedalsim::MdnsFront front{simtest::studioService()};
    std::unique_ptr<UdpMdnsClient> client;
    std::unique_ptr<QSignalSpy> received;

    Asker()
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The number
        // is known once listen has succeeded, which is why the client is made afterwards.
        if (!front.listen(QHostAddress::LocalHost, 0))
            qFatal("responder: %s", qPrintable(front.errorString()));
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress::LocalHost);
        entry.setPrefixLength(8);
        client = std::make_unique<UdpMdnsClient>(NetInterface{QStringLiteral("lo"), 1, {entry}}, entry,
                                                 MdnsPeer{QHostAddress::LocalHost, front.port()});
        received = std::make_unique<QSignalSpy>(client.get(), &MdnsClient::received);
    }

    // Sends one question and returns the first record of the answer. After five seconds without
    // one it returns an empty record, which then fails the caller's comparison.
    DnsRecord ask(const QString &name, quint16 type)
    {
        // An answer can bring several records, one signal each. Those left from the previous
        // question must go, or first() would return one of them.
        received->clear();
        client->ask({DnsName::fromText(name), type});
        if (!received->wait(5000))
            return {};
        return received->first().first().value<DnsRecord>();
    }
};

// avahi-daemon on side 0 of a namespace pair with a message bus of its own (a private
// dbus-daemon, never the system bus), and avahi-browse asking it for HTTP services. The daemon
// gets a private /run, so that its pid file does not meet another avahi-daemon's.
class Avahi
{
public:
    // Names the first of the three programs that is not found, as a reason to skip. An empty
    // result means that they are all there.
    static std::optional<QString> missing()
    {
        for (const QString tool : {"dbus-daemon", "avahi-daemon", "avahi-browse"}) {
            if (program(tool).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup installs it).").arg(tool);
        }
        return std::nullopt;
    }

    // Starts the bus, the daemon and the browser; the reason when one does not start.
    std::optional<QString> start(const NamespacePair &pair)
    {
        const QString bus = m_dir.filePath("bus.conf");
        const QString daemon = m_dir.filePath("avahi-daemon.conf");
        const QString busAddress = "unix:path=" + m_dir.filePath("bus");
        // The open policy lets avahi-daemon claim its name on the bus and the browser talk to it.
        // D-Bus refuses both unless a policy allows them.
        write(bus, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><listen>"
                       + busAddress.toUtf8()
                       + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                         "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                         "</policy></busconfig>\n");
        // The daemon is here to browse: it keeps to the link of side 0, uses IPv4, publishes
        // nothing itself and does no lookups beyond the link.
        write(daemon, "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + pair.link(0).toUtf8()
                          + "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\ndisable-publishing=yes\n");
        // Given to both the daemon and the browser. Without it they would look for the machine's
        // system bus, and the browser could end up asking another daemon.
        const QStringList environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress};
        m_link = pair.link(0).toUtf8();

        // The bus runs outside the namespaces. Its socket is a path in the file system, which a
        // process in another network namespace can still open. Its printed address shows that it
        // is ready.
        m_bus.start({program("dbus-daemon"), "--config-file=" + bus, "--nofork", "--print-address"});
        if (!m_bus.waitFor(busAddress.toUtf8(), 10000))
            return "dbus-daemon: " + QString::fromUtf8(m_bus.output());
        // sh takes the first argument after the script as $0, here the daemon's path, and the rest
        // as $@. The exec replaces the shell, so the process started is the daemon itself.
        m_daemon.start(
            pair.inside(0, {"sh", "-c", "mount -t tmpfs tmpfs /run && exec \"$0\" \"$@\"", program("avahi-daemon"),
                            "--file=" + daemon, "--no-drop-root", "--no-chroot", "--no-rlimits"}),
            environment);
        // The browser gives up when it finds no daemon on the bus, so it must not start before
        // this line appears.
        if (!m_daemon.waitFor("Server startup complete", 10000))
            return "avahi-daemon: " + QString::fromUtf8(m_daemon.output());
        // --resolve adds host, address, port and texts; --parsable separates fields with
        // semicolons; --no-db-lookup keeps the type as "_http._tcp" instead of a readable title.
        // With no option to terminate, the browser keeps listening for late announcements.
        m_browser.start(
            pair.inside(0, {program("avahi-browse"), "--parsable", "--resolve", "--no-db-lookup", "_http._tcp"}),
            environment);
        return std::nullopt;
    }

    // The fields of avahi-browse's first resolved entry for `instance`; none when none comes in
    // time.
    QStringList resolved(const QString &instance, int timeoutMs)
    {
        // avahi-browse marks a resolved entry with "=" and a merely discovered one with "+". An
        // example is "=;", the link, ";IPv4;Zarvo-E2H;".
        const QByteArray start = "=;" + m_link + ";IPv4;" + instance.toUtf8() + ";";
        QByteArray line;
        // True once the entry's line is complete or the browser has ended. Output can arrive in
        // the middle of a line, so the newline is required. The empty line left by an early exit
        // is told apart below.
        auto lineEnded = [&] {
            const QByteArray &out = m_browser.output();
            const qsizetype at = out.indexOf(start);
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            if (end >= 0)
                line = out.mid(at, end - at);
            return end >= 0 || !m_browser.running();
        };
        if (!QTest::qWaitFor(lineEnded, timeoutMs) || line.isEmpty())
            return {};
        return QString::fromUtf8(line).split(QLatin1Char(';'));
    }
    const QByteArray &browserOutput() { return m_browser.output(); }

private:
    // Daemons live in sbin, which not every PATH holds.
    static QString program(const QString &name)
    {
        // Given a list of directories, findExecutable searches those and not PATH. The result is
        // empty when the program is in none of them.
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    }
    static void write(const QString &path, const QByteArray &text)
    {
        // The file is closed on return, so its text is written out before a program is started
        // that reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    // Declared before the programs, so it is destroyed after them. Its removal takes away the
    // configuration files and the bus socket.
    QTemporaryDir m_dir;
    QByteArray m_link;
    BackgroundProgram m_bus;
    BackgroundProgram m_daemon;
    BackgroundProgram m_browser;
};

} // namespace

class TestMdnsFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Follows the path of a browsing client: the PTR record gives the instance, the SRV record its
    // host and port, and the A record the host's address.
    void answersForItsService()
    {
        Asker asker;
        const DnsRecord ptr = asker.ask(QStringLiteral("_http._tcp.local"), dns::PTR);
        QCOMPARE(ptr.target.text(), QStringLiteral("Zarvo-5A1D._http._tcp.local"));
        // Asked in another letter case on purpose, as DNS names compare without regard to case.
        const DnsRecord txt = asker.ask(QStringLiteral("zarvo-5a1d._HTTP._tcp.local"), dns::TXT);
        QCOMPARE(txt.texts, (QList<QByteArray>{"id=zarvo", "name=Stage left"}));
        const DnsRecord srv = asker.ask(QStringLiteral("Zarvo-5A1D._http._tcp.local"), dns::SRV);
        QCOMPARE(srv.srv.port, quint16(9000));
        QCOMPARE(srv.srv.target.text(), QStringLiteral("zarvo-5a1d.local"));
        const DnsRecord a = asker.ask(QStringLiteral("zarvo-5a1d.local"), dns::A);
        // The address comes from the service description, not from the loopback socket that the
        // reply was sent from.
        QCOMPARE(QHostAddress(a.ipv4), QHostAddress(QStringLiteral("192.168.1.50")));
        QCOMPARE(asker.front.answered(), 4);
    }

    void staysQuietOnOtherQuestionsAndDamage()
    {
        Asker asker;
        // Has a port of its own, so a wrong reply to one of its datagrams would wait here and be
        // seen at the end.
        QUdpSocket raw;
        QVERIFY(raw.bind(QHostAddress::LocalHost, 0));
        // A printer's name, a pointer loop, a cut question, and a response (not a question).
        asker.client->ask({DnsName::fromText(QStringLiteral("printer.local")), dns::A});
        // A 12-byte header with a question count of 1. The length is given because the literal
        // holds zero bytes, at which a plain C string would end.
        const QByteArray header("\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
        // The name is the label "a" and then a pointer to offset 12, where the name itself begins,
        // so following it goes round forever. The literal is split because \x01a would be read as
        // one hexadecimal escape.
        raw.writeDatagram(header
                              + QByteArray("\x01"
                                           "a\xC0\x0C\x00\x01\x00\x01",
                                           8),
                          QHostAddress::LocalHost, asker.front.port());
        // A full label with no end of name, type or class after it.
        raw.writeDatagram(header + QByteArray("\x05_http", 6), QHostAddress::LocalHost, asker.front.port());
        QByteArray response = header + QByteArray("\x05local\x00\x00\x0C\x00\x01", 11);
        // 0x84 sets the response bit, 0x80, and the authoritative bit, 0x04.
        response[2] = char(0x84);
        raw.writeDatagram(response, QHostAddress::LocalHost, asker.front.port());
        // The next good question is still answered, and it is the only answer: the PTR record
        // with the SRV, TXT and A records as additional ones.
        QCOMPARE(asker.ask(QStringLiteral("_http._tcp.local"), dns::PTR).type, quint16(dns::PTR));
        QCOMPARE(asker.received->size(), 4);
        QVERIFY(!raw.hasPendingDatagrams());
        QCOMPARE(asker.front.answered(), 1);
    }

    // An independent client must find the pedal. The pair is declared before the programs that run
    // in it, so they are destroyed first.
    void pythonZeroconfFindsTheSimulatedPedal()
    {
        if (const auto missing = zeroconfMissing())
            QSKIP(qPrintable(*missing));
        NamespacePair pair;
        if (const auto refused = pair.create())
            QSKIP(qPrintable(*refused));
        BackgroundProgram pedal;
        if (const auto failed = startAnnouncedPedal(pedal, pair, QStringLiteral("Zarvo-E2G")))
            QSKIP(qPrintable(*failed));

        BackgroundProgram browser;
        browser.start(pair.inside(0, zeroconfPeer({"browse", NamespacePair::address(0), "_http._tcp.local.", "20"})));
        QVERIFY2(browser.waitFor("\"Zarvo-E2G\"", 25000), browser.output().constData());
        const QByteArray &out = browser.output();
        // Steps back from the name to the brace that opens its object and takes the text up to the
        // end of that line, leaving out whatever else was printed.
        const qsizetype at = out.lastIndexOf('{', out.indexOf("\"Zarvo-E2G\""));
        const QJsonObject found = QJsonDocument::fromJson(out.mid(at, out.indexOf('\n', at) - at)).object();
        QCOMPARE(found.value("host").toString(), QStringLiteral("zarvo-e2g.local."));
        QCOMPARE(found.value("addresses").toArray(), QJsonArray{NamespacePair::address(1)});
        QCOMPARE(found.value("port").toInt(), 8080);
        QCOMPARE(found.value("texts").toArray(), (QJsonArray{"id=zarvo", "name=Stage left"}));
    }

    void avahiFindsTheSimulatedPedal()
    {
        if (const auto missing = Avahi::missing())
            QSKIP(qPrintable(*missing));
        NamespacePair pair;
        if (const auto refused = pair.create())
            QSKIP(qPrintable(*refused));
        BackgroundProgram pedal;
        if (const auto failed = startAnnouncedPedal(pedal, pair, QStringLiteral("Zarvo-E2H")))
            QSKIP(qPrintable(*failed));

        Avahi avahi;
        // A failure here and not a skip: the programs are installed and the namespaces exist, so
        // Avahi is expected to start.
        if (const auto failed = avahi.start(pair))
            QFAIL(qPrintable(*failed));
        // Interface, protocol, instance, type, domain, host, address, port, TXT.
        const QStringList fields = avahi.resolved(QStringLiteral("Zarvo-E2H"), 20000);
        // The leading "=" and the nine fields named above make ten. A timeout gives an empty list,
        // and the browser's output is then shown.
        QVERIFY2(fields.size() == 10, avahi.browserOutput().constData());
        QCOMPARE(fields.mid(4, 5), (QStringList{"_http._tcp", "local", "zarvo-e2h.local", "169.254.77.2", "8080"}));
        // Looks for each text by itself, so the order in which Avahi prints them does not matter.
        QVERIFY2(fields.at(9).contains("\"id=zarvo\"") && fields.at(9).contains("\"name=Stage left\""),
                 qPrintable(fields.at(9)));
    }

    // Multicast DNS sends its packets with an IP time to live of 255. The client passes on records
    // and not packets, so a raw socket is used to read the value.
    void repliesLeaveWithTheLinkTtl()
    {
        Asker asker;
        QUdpSocket raw;
        QVERIFY(raw.bind(QHostAddress::LocalHost, 0));
        DnsMessage query;
        query.questions.append({DnsName::fromText(QStringLiteral("zarvo-5a1d.local")), dns::A});
        raw.writeDatagram(encodeDnsMessage(query), QHostAddress::LocalHost, asker.front.port());
        // Waiting runs the event loop, which the responder in this same thread needs to read the
        // question and reply.
        QVERIFY(QTest::qWaitFor([&] { return raw.hasPendingDatagrams(); }, 5000));
        QCOMPARE(raw.receiveDatagram().hopLimit(), 255);
    }
};

QTEST_GUILESS_MAIN(TestMdnsFront)
#include "tst_mdns_front.moc"
