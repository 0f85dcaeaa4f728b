#include "await_task.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "process_memory.h"
#include "services/errors.h"
#include "services/net_transport_io.h"
#include "services/pedal_endpoint.h"
#include "services/zarvo_protocol.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

const QString kName = QStringLiteral("root\\sys\\_name");
const QString kGain = QStringLiteral("root\\app\\amp\\gain");
const QString kDisconnected = QStringLiteral("Wi-Fi disconnected.");
const QString kReconnect = QStringLiteral("Reconnect the pedal.");
const QString kClientClosed = QStringLiteral("Connection closed: reconnect the pedal");

Outcome<QString> ask(const std::shared_ptr<ZarvoTransport> &link, const QString &command)
{
    return awaitTask(link->request(command));
}

// Waits until the pedal has taken `count` commands, then lets its answer reach the link.
bool pedalAnswered(const PedalEngine &engine, int count)
{
    const bool answered = QTest::qWaitFor([&]() { return engine.log().size() >= count; }, 5000);
    QTest::qWait(20);
    return answered;
}

// A client over the TCP link to the simulated pedal.
struct Session
{
    explicit Session(Clock *clock = Clock::system())
        : link(pedal.openLink(clock)), client(std::make_unique<ZarvoClient>(link, 35000, clock))
    { }

    Fault fault(const QString &spec)
    {
        const Fault added = Fault::parse(spec);
        pedal.engine->addFault(added);
        return added;
    }
    ZarvoNode node(const QString &path)
    {
        const auto tree = awaitTask(client->browse(path));
        return *tree.value->node(path);
    }
    QStringList commands() const { return pedal.engine->commands(); }

    NetworkPedal pedal;
    std::shared_ptr<ZarvoTransport> link;
    std::unique_ptr<ZarvoClient> client;
};

// A peer on the network that is no pedal: it sends what the test tells it, when it likes, and
// answers each command with "done".
class HostilePeer
{
public:
    HostilePeer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
                if (m_socket->readAll().contains('\0'))
                    m_socket->write(QByteArray("done\0", 5));
            });
        });
    }

    std::shared_ptr<ZarvoTransport> openLink()
    {
        auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), m_server.serverPort()));
        if (!opened.ok() || !QTest::qWaitFor([this] { return m_socket != nullptr; }, 5000))
            qFatal("the hostile peer got no connection");
        return *opened.value;
    }

    // Sends `total` bytes of `byte` in slices of 1 MiB; true once all have left the peer.
    bool stream(qint64 total, char byte)
    {
        const QByteArray slice(1024 * 1024, byte);
        for (qint64 sent = 0; sent < total; sent += slice.size()) {
            m_socket->write(slice);
            if (!QTest::qWaitFor([this] { return m_socket->bytesToWrite() < 4 * 1024 * 1024; }, 10000))
                return false;
        }
        return QTest::qWaitFor([this] { return m_socket->bytesToWrite() == 0; }, 2000);
    }

    // Hands `bytes` to the peer's socket at once; what has not left yet is unsent().
    void send(const QByteArray &bytes) { m_socket->write(bytes); }
    qint64 unsent() const { return m_socket->bytesToWrite(); }

private:
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
};

} // namespace

class TestNetTransportIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The link.

    void aRequestTakesTheFirstFrameThatIsNotBlank()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        QCOMPARE(ask(link, kName).value->toUtf8(), QByteArray()); // not a command the pedal knows
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).value->toUtf8(), pedal.engine->tree().line(kName) + '\n');
        pedal.engine->addFault(Fault::parse(QStringLiteral("noise,bytes=2")));
        QVERIFY(
            ask(link, QStringLiteral("browse root\\sys\\_ver")).value->startsWith(QLatin1String("root\\sys\\_ver:")));
        // A write takes the first frame, even a blank one.
        pedal.engine->addFault(Fault::parse(QStringLiteral("noise")));
        QCOMPARE(*ask(link, QStringLiteral("write root\\app\\amp\\gain:{\"value\":0.8}")).value, QString());
        QVERIFY(awaitTask(link->close()).ok());
    }

    void aReplyInManySegmentsIsJoinedWhole()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->setValue(QStringLiteral("root\\sys\\alias"), "Bühne ✓");
        // One byte at a time, so the UTF-8 characters are cut between segments.
        pedal.engine->addFault(Fault::parse(QStringLiteral("split,bytes=1,ms=1")));
        const auto alias = ask(link, QStringLiteral("browse root\\sys\\alias"));
        QCOMPARE(alias.value->toUtf8(), pedal.engine->tree().line(QStringLiteral("root\\sys\\alias")) + '\n');
        QVERIFY(alias.value->contains(QStringLiteral("Bühne ✓")));
    }

    void quietAfterABlankFrameGivesTheEmptyReply()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->addFault(Fault::parse(QStringLiteral("blank")));
        const auto reply = ask(link, QStringLiteral("browse ") + kName);
        QVERIFY(reply.ok());
        QCOMPARE(*reply.value, QString());
        // The link is still good.
        QVERIFY(ask(link, QStringLiteral("browse ") + kName).value->startsWith(kName));
    }

    void aFrameHalfReceivedIsWaitedForUntilTheLimit()
    {
        FakeClock clock;
        NetworkPedal pedal;
        auto link = pedal.openLink(&clock);
        pedal.engine->addFault(Fault::parse(QStringLiteral("noise")));
        pedal.engine->addFault(Fault::parse(QStringLiteral("flood,bytes=5")));
        auto reply = startTask(link->request(QStringLiteral("browse ") + kName));
        QVERIFY(pedalAnswered(*pedal.engine, 1));
        clock.advance(400);
        QVERIFY(!reply.done());
        clock.advance(29'600);
        const auto failed = reply.wait();
        QVERIFY(failed.failedWith<TimeoutError>());
        QCOMPARE(failed.errorText(), QStringLiteral("The pedal did not answer over Wi-Fi to: browse root\\sys\\_name"));
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kReconnect);
    }

    void bytesLeftFromAnEarlierReplyAreDropped()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->addFault(Fault::parse(QStringLiteral("duplicate")));
        QVERIFY(ask(link, QStringLiteral("browse ") + kName).value->startsWith(kName));
        QVERIFY(
            ask(link, QStringLiteral("browse root\\sys\\_ver")).value->startsWith(QLatin1String("root\\sys\\_ver:")));
    }

    void aFrameTooLargeEndsTheLink()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->addFault(Fault::parse(QStringLiteral("flood")));
        const auto failed = ask(link, QStringLiteral("browse ") + kName);
        QVERIFY(failed.failedWith<StateError>());
        QCOMPARE(failed.errorText(), QStringLiteral("Wi-Fi: Zarvo reply too large"));
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kReconnect);
        QCOMPARE(pedal.engine->log().size(), 1);
    }

    void closingFailsTheWaitingRequestAtOnce()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->addFault(Fault::parse(QStringLiteral("drop")));
        auto waiting = startTask(link->request(QStringLiteral("browse ") + kName));
        QVERIFY(pedalAnswered(*pedal.engine, 1));
        QVERIFY(awaitTask(link->close()).ok());
        QVERIFY(waiting.done());
        QCOMPARE(waiting.outcome->errorText(), kDisconnected);
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kReconnect);
        QVERIFY(awaitTask(link->close()).ok());
        QTRY_COMPARE(pedal.front.connectionCount(), 0);
    }

    void thePedalClosingTheConnectionEndsTheLink()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        pedal.engine->addFault(Fault::parse(QStringLiteral("close")));
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kDisconnected);
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kReconnect);

        // Between two requests.
        auto other = pedal.openLink();
        QVERIFY(ask(other, QStringLiteral("browse ") + kName).ok());
        pedal.front.disconnectAll();
        QTest::qWait(50);
        const auto failed = ask(other, QStringLiteral("browse ") + kName);
        QVERIFY(failed.failedWith<StateError>());
        QVERIFY2(failed.errorText().startsWith(QLatin1String("Wi-Fi")), qPrintable(failed.errorText()));
        QCOMPARE(ask(other, QStringLiteral("browse ") + kName).errorText(), kReconnect);
    }

    void theTimeOutQuotesTheCommandWithoutSecrets_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("shown");
        QTest::newRow("browse") << "browse root\\app"
                                << "browse root\\app";
        QTest::newRow("token") << "token hunter22"
                               << "token ***";
        QTest::newRow("password write") << R"(write root\sys\pwd:{"value":"hunter22"})"
                                        << "write root\\sys\\pwd:***";
        QTest::newRow("Wi-Fi write") << R"(write root\sys\wifi\ssid:{"value":"Home"})"
                                     << "write root\\sys\\wifi\\ssid:***";
    }
    void theTimeOutQuotesTheCommandWithoutSecrets()
    {
        QFETCH(QString, command);
        QFETCH(QString, shown);
        FakeClock clock;
        NetworkPedal pedal;
        auto link = pedal.openLink(&clock);
        pedal.engine->addFault(Fault::parse(QStringLiteral("drop")));
        auto waiting = startTask(link->request(command));
        QVERIFY(pedalAnswered(*pedal.engine, 1));
        clock.advance(29'999);
        QVERIFY(!waiting.done());
        clock.advance(1);
        const auto failed = waiting.wait();
        QVERIFY(failed.failedWith<TimeoutError>());
        QCOMPARE(failed.errorText(), QStringLiteral("The pedal did not answer over Wi-Fi to: ") + shown);
        // The link is dead and its socket gone.
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(), kReconnect);
        QTRY_COMPARE(pedal.front.connectionCount(), 0);
    }

    void aCommandTheFramingRefusesFailsAlone()
    {
        NetworkPedal pedal;
        auto link = pedal.openLink();
        const auto refused = ask(link, QStringLiteral("browse root\napp"));
        QVERIFY(refused.failedWith<ArgumentError>());
        QCOMPARE(refused.errorText(), QStringLiteral("È consentito un solo comando Zarvo per richiesta"));
        QVERIFY(ask(link, QStringLiteral("browse ") + kName).ok());
        QCOMPARE(pedal.engine->commands(), QStringList{"browse root\\sys\\_name"});
    }

    void framesNobodyAskedForAreDropped()
    {
        HostilePeer peer;
        auto link = peer.openLink();
        const qint64 before = residentBytes();
        // 16 MiB of zero bytes are 16 million empty frames.
        QVERIFY(peer.stream(16 * 1024 * 1024, '\0'));
        QTest::qWait(200);
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 48 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
        QCOMPARE(*ask(link, QStringLiteral("browse ") + kName).value, QStringLiteral("done"));
    }

    void aLinkThatFailedStopsReading()
    {
        HostilePeer peer;
        auto link = peer.openLink();
        // A frame that never ends, while no request waits: the link stops listening at 2 MiB.
        QVERIFY(peer.stream(3 * 1024 * 1024, 'x'));
        // What follows stays with the peer, beyond what the system buffers between the two.
        peer.send(QByteArray(32 * 1024 * 1024, 'x'));
        QTest::qWait(500);
        QVERIFY2(peer.unsent() > 16 * 1024 * 1024, qPrintable(QString::number(peer.unsent())));
        QCOMPARE(ask(link, QStringLiteral("browse ") + kName).errorText(),
                 QStringLiteral("Wi-Fi: Zarvo reply too large"));
    }

    void aPedalThatIsNotThereIsReported()
    {
        quint16 port = 0;
        {
            NetworkPedal gone;
            port = gone.port();
        }
        const auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), port));
        QVERIFY(opened.failedWith<StateError>());
        QVERIFY(!opened.errorText().isEmpty());
    }

    // The protocol client over the link.

    void theClientReadsAndWritesThePedal()
    {
        Session session;
        const auto app = awaitTask(session.client->browse(QStringLiteral("root\\app")));
        QVERIFY(app.ok());
        QCOMPARE(app.value->nodes().size(), session.pedal.engine->tree().subtree(QStringLiteral("root\\app")).size());
        QVERIFY(app.value->invalid().isEmpty());
        // The controller link written with single backslashes reads as its path.
        QCOMPARE(
            app.value->node(QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk1\\lnk"))->value()->get<std::string>(),
            std::string("root\\app\\amp\\gain"));

        const auto written = awaitTask(session.client->writeVerified(*app.value->node(kGain), Json(0.8)));
        QVERIFY2(written.ok(), qPrintable(written.errorText()));
        QCOMPARE(written.value->value()->get<double>(), 0.8);
        QVERIFY(awaitTask(session.client->writeChecked(QStringLiteral("root\\app\\delay\\mode"), Json("Tape"))).ok());
        QCOMPARE(compact(session.pedal.engine->tree().value(QStringLiteral("root\\app\\delay\\mode"))),
                 QByteArray("\"Tape\""));
        QCOMPARE(session.commands().mid(1),
                 QStringList({"write root\\app\\amp\\gain:{\"value\":0.8}", "browse root\\app\\amp\\gain",
                              "write root\\app\\delay\\mode:{\"value\":\"Tape\"}", "browse root\\app\\delay\\mode"}));
        QVERIFY(awaitTask(session.client->close()).ok());
        QTRY_COMPARE(session.pedal.front.connectionCount(), 0);
    }

    void aRefusedWriteLeavesTheClientOpen()
    {
        Session session;
        session.fault(QStringLiteral("refuse"));
        const auto refused = awaitTask(session.client->writeChecked(kGain, Json(0.9)));
        QVERIFY(refused.failedWith<ZarvoRejected>());
        QCOMPARE(refused.errorText(), QStringLiteral("The pedal did not accept the change of gain: it returned 0.55."));
        QVERIFY(!session.client->closed());
        QVERIFY(awaitTask(session.client->browse(kName)).ok());
    }

    void anotherValueIsConfirmedOnlyWithinTheTolerance()
    {
        Session session;
        session.fault(QStringLiteral("answer,value=0.50009"));
        QVERIFY(awaitTask(session.client->writeChecked(kGain, Json(0.5))).ok());
        session.fault(QStringLiteral("answer,value=0.5002"));
        QVERIFY(awaitTask(session.client->writeChecked(kGain, Json(0.5))).failedWith<ZarvoRejected>());

        const ZarvoNode gain = session.node(kGain);
        session.fault(QStringLiteral("answer,value=0.50002"));
        const auto unconfirmed = awaitTask(session.client->writeVerified(gain, Json(0.5)));
        QVERIFY(unconfirmed.failedWith<StateError>());
        QCOMPARE(unconfirmed.errorText(),
                 QStringLiteral("The pedal returned 0.50002 for Gain; the change to 0.5 is not confirmed."));
        QVERIFY(!session.client->closed());
    }

    void aBlankWriteReplyGoesStraightToTheReadBack()
    {
        Session session;
        session.fault(QStringLiteral("blank,prefix=write "));
        QVERIFY(awaitTask(session.client->writeChecked(kGain, Json(0.3))).ok());
        QCOMPARE(session.commands(),
                 QStringList({"write root\\app\\amp\\gain:{\"value\":0.3}", "browse root\\app\\amp\\gain"}));
    }

    void aDamagedTreeIsReadOnceMore()
    {
        Session session;
        // The first line loses its path and every colon.
        Fault damage{.kind = FaultKind::Corrupt,
                     .prefix = QStringLiteral("browse root\\app"),
                     .find = R"(root\app:{"value":null,"desc":"Preset"})",
                     .replace = "Preset"};
        session.pedal.engine->addFault(damage);
        const auto app = awaitTask(session.client->browse(QStringLiteral("root\\app")));
        QVERIFY2(app.ok(), qPrintable(app.errorText()));
        QCOMPARE(session.commands(), QStringList({"browse root\\app", "browse root\\app"}));
        QVERIFY(!session.client->closed());

        damage.count = 2;
        session.pedal.engine->addFault(damage);
        const auto damaged = awaitTask(session.client->browse(QStringLiteral("root\\app")));
        QVERIFY(damaged.failedWith<FormatError>());
        QCOMPARE(damaged.errorText(),
                 QStringLiteral("Lettura incompleta di root\\app dopo due tentativi (riga con percorso "
                                "danneggiato). Riconnetti il pedale."));
        QVERIFY(session.client->closed());
        QCOMPARE(awaitTask(session.client->browse(kName)).errorText(), kClientClosed);
        QCOMPARE(session.commands().size(), 4);
    }

    void aTruncatedReplyClosesTheClient()
    {
        Session session;
        session.fault(QStringLiteral("truncate,bytes=30"));
        const auto cut = awaitTask(session.client->browse(kName));
        QVERIFY(cut.failedWith<FormatError>());
        QVERIFY2(cut.errorText().startsWith(
                     QStringLiteral("Risposta Zarvo incompleta o estranea al percorso: root\\sys\\_name\n"
                                    "Nodo richiesto presente: false")),
                 qPrintable(cut.errorText()));
        QVERIFY(session.client->closed());
        QTRY_COMPARE(session.pedal.front.connectionCount(), 0);
    }

    void aDroppedReplyTimesOutAndClosesForGood()
    {
        FakeClock clock;
        Session session(&clock);
        session.fault(QStringLiteral("drop"));
        auto browse = startTask(session.client->browse(kName));
        QVERIFY(pedalAnswered(*session.pedal.engine, 1));
        clock.advance(30'000);
        const auto failed = browse.wait();
        QVERIFY(failed.failedWith<TimeoutError>());
        QCOMPARE(failed.errorText(), QStringLiteral("The pedal did not answer over Wi-Fi to: browse root\\sys\\_name"));
        QVERIFY(session.client->closed());
        QTRY_COMPARE(session.pedal.front.connectionCount(), 0);
        QCOMPARE(awaitTask(session.client->browse(kName)).errorText(), kClientClosed);
        QVERIFY(awaitTask(session.client->close()).ok());
        QCOMPARE(session.commands().size(), 1);
    }

    void theClientGetsEveryShapedReplyWhole_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("delayed") << "delay,ms=50";
        QTest::newRow("in pieces") << "split,bytes=1000";
        QTest::newRow("after blank frames") << "noise,bytes=3";
        QTest::newRow("sent twice") << "duplicate";
    }
    void theClientGetsEveryShapedReplyWhole()
    {
        QFETCH(QString, fault);
        Session session;
        session.fault(fault);
        const auto app = awaitTask(session.client->browse(QStringLiteral("root\\app")));
        QVERIFY2(app.ok(), qPrintable(app.errorText()));
        QCOMPARE(app.value->nodes().size(), session.pedal.engine->tree().subtree(QStringLiteral("root\\app")).size());
        QVERIFY(awaitTask(session.client->browse(kName)).ok());
        QVERIFY(!session.client->closed());
    }

    void linkFailuresCloseTheClientForGood_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed mid-reply") << "close" << kDisconnected;
        QTest::newRow("flooded") << "flood"
                                 << "Wi-Fi: Zarvo reply too large";
    }
    void linkFailuresCloseTheClientForGood()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Session session;
        session.fault(fault);
        QCOMPARE(awaitTask(session.client->browse(QStringLiteral("root\\app"))).errorText(), message);
        QVERIFY(session.client->closed());
        QCOMPARE(awaitTask(session.client->browse(kName)).errorText(), kClientClosed);
        QCOMPARE(session.commands().size(), 1);
    }

    void theProgramIsAPedalOnTheNetwork()
    {
        QProcess sim;
        sim.start(qEnvironmentVariable("BREVADO_PEDAL_SIM"),
                  {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tree"), fixturePath(),
                   QStringLiteral("--fault"), QStringLiteral("refuse,prefix=write root\\sys")});
        QByteArray output;
        const QRegularExpression listening(QStringLiteral(R"(^pedal_sim: tcp (127\.0\.0\.1:\d+)$)"),
                                           QRegularExpression::MultilineOption);
        QRegularExpressionMatch match;
        QVERIFY(QTest::qWaitFor(
            [&]() {
                output += sim.readAllStandardOutput();
                match = listening.match(QString::fromUtf8(output));
                return match.hasMatch();
            },
            10000));
        const PedalEndpoint endpoint = PedalEndpoint::parse(match.captured(1));
        const auto opened = awaitTask(openTcp(endpoint.host(), endpoint.port()));
        QVERIFY2(opened.ok(), qPrintable(opened.errorText()));
        ZarvoClient client(*opened.value, 35000);
        const auto name = awaitTask(client.browse(kName));
        QCOMPARE(name.value->node(kName)->value()->get<std::string>(), std::string("Quintavellor PRO"));
        const auto gain = awaitTask(client.browse(kGain));
        QVERIFY(awaitTask(client.writeVerified(*gain.value->node(kGain), Json(0.25))).ok());
        QVERIFY(awaitTask(client.writeChecked(QStringLiteral("root\\sys\\alias"), Json("Mine")))
                    .failedWith<ZarvoRejected>());
        QCOMPARE(awaitTask(client.browse(kGain)).value->node(kGain)->value()->get<double>(), 0.25);
        QVERIFY(awaitTask(client.close()).ok());
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }
};

QTEST_GUILESS_MAIN(TestNetTransportIo)
#include "tst_net_transport_io.moc"
