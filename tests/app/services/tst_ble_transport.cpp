#include "await_task.h"
#include "fake_ble_central.h"
#include "fake_clock.h"
#include "pedal_sim/ble_front.h"
#include "pedal_sim_support.h"
#include "process_memory.h"
#include "services/ble_transport.h"

#include <QTest>

using pedalsim::Fault;
using pedalsim::FaultKind;

namespace {

const QString pedalId = QStringLiteral("C0:FF:EE:00:00:01");
const QString reconnect = QStringLiteral("Reconnect the pedal.");
const QString disconnectedText = QStringLiteral("Bluetooth: pedal disconnected.");

Fault fault(FaultKind kind, int bytes = -1)
{
    Fault f;
    f.kind = kind;
    f.bytes = bytes;
    return f;
}

// The realistic simulated pedal behind a fake central, on a fake clock.
struct Rig
{
    FakeClock clock;
    std::unique_ptr<pedalsim::PedalEngine> engine = simtest::realisticPedal();
    pedalsim::BleFront pedal{engine.get()};
    FakeBleCentral central{&clock};
    int ends = 0;

    Rig() { central.addPedal(pedalId, &pedal); }

    std::shared_ptr<BleLink> open()
    {
        auto opened = awaitTask(openBle(pedalId, &central, &clock));
        if (!opened.ok())
            qFatal("openBle: %s", qPrintable(opened.errorText()));
        std::shared_ptr<BleLink> link = *opened.value;
        link->onEnd = [this] { ++ends; };
        return link;
    }

    QString openError() { return awaitTask(openBle(pedalId, &central, &clock)).errorText(); }

    // Moves the fake time on in the link's own 200 ms steps.
    void pass(int ms)
    {
        for (int done = 0; done < ms; done += 100)
            clock.advance(std::min(100, ms - done));
    }
};

QString secretFree(const QString &text)
{
    return text.contains(QLatin1String("hunter2")) ? QStringLiteral("LEAK: ") + text : text;
}

} // namespace

class TestBleTransport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void talksToThePedalThroughTheClient()
    {
        Rig rig;
        auto link = rig.open();
        QVERIFY(rig.central.notifying(pedalId));
        QCOMPARE(link->chunkSize(), 509);
        ZarvoClient client(link, 30000, &rig.clock);
        const auto name = awaitTask(client.browse(QStringLiteral("root\\sys\\_name")));
        QVERIFY2(name.ok(), qPrintable(name.errorText()));
        const ZarvoNode *node = name.value->nodes().find(QStringLiteral("root\\sys\\_name"));
        QVERIFY(node);
        QCOMPARE(json::text(*node->value()), QStringLiteral("\"Quintavellor PRO\""));
        const auto written = awaitTask(client.writeChecked(QStringLiteral("root\\app\\output\\vol"), Json(66.0)));
        QVERIFY2(written.ok(), qPrintable(written.errorText()));
        const Json volume = rig.engine->tree().value(QStringLiteral("root\\app\\output\\vol"));
        QCOMPARE(json::text(volume), QStringLiteral("66.0"));
        // Closing the client closes the link, which ends it once.
        QVERIFY(awaitTask(client.close()).ok());
        QCOMPARE(rig.ends, 1);
        QVERIFY(!rig.pedal.isConnected());
    }

    void writesInPiecesOfTheMtu_data()
    {
        QTest::addColumn<int>("maxMtu");
        QTest::addColumn<int>("chunk");
        QTest::newRow("mtu refused") << 0 << 20;
        QTest::newRow("517 granted") << 517 << 509;
        QTest::newRow("100 granted") << 100 << 92;
        QTest::newRow("small mtu") << 25 << 20;
    }
    void writesInPiecesOfTheMtu()
    {
        QFETCH(int, maxMtu);
        QFETCH(int, chunk);
        Rig rig;
        rig.pedal.maxMtu = maxMtu;
        auto link = rig.open();
        QCOMPARE(link->chunkSize(), chunk);
        const QString command = QStringLiteral("browse root\\sys\\") + QString(1200, QLatin1Char('x'));
        const auto reply = awaitTask(link->request(command));
        QVERIFY2(reply.ok(), qPrintable(reply.errorText()));
        const int frame = int(command.size()) + 1;
        QList<int> expected(frame / chunk, chunk);
        if (frame % chunk)
            expected.append(frame % chunk);
        QCOMPARE(rig.central.writeSizes, expected);
        QCOMPARE(rig.engine->commands().constLast(), command);
    }

    void framingLimits()
    {
        Rig rig;
        auto link = rig.open();
        const QString longest = QStringLiteral("browse ") + QString(8999 - 7, QLatin1Char('y'));
        QVERIFY(awaitTask(link->request(longest)).ok());
        QCOMPARE(rig.central.writeSizes.size(), (9000 + 508) / 509);
        rig.central.writeSizes.clear();
        QCOMPARE(awaitTask(link->request(longest + QLatin1Char('y'))).errorText(),
                 QStringLiteral("Comando Zarvo troppo lungo"));
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root\nbrowse root"))).errorText(),
                 QStringLiteral("È consentito un solo comando Zarvo per richiesta"));
        QCOMPARE(awaitTask(link->request(QString())).errorText(),
                 QStringLiteral("È consentito un solo comando Zarvo per richiesta"));
        QVERIFY(rig.central.writeSizes.isEmpty());
        // A refused command does not harm the link.
        QVERIFY(awaitTask(link->request(QStringLiteral("browse root\\sys\\_ver"))).ok());
    }

    void firstFrameIsTheReply_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("blank");
        QTest::newRow("blank frame") << int(FaultKind::Blank) << -1 << true;
        QTest::newRow("noise before the reply") << int(FaultKind::Noise) << 2 << true;
        QTest::newRow("split in small pieces") << int(FaultKind::Split) << 7 << false;
        QTest::newRow("sent twice") << int(FaultKind::Duplicate) << -1 << false;
    }
    void firstFrameIsTheReply()
    {
        QFETCH(int, kind);
        QFETCH(int, bytes);
        QFETCH(bool, blank);
        Rig rig;
        auto link = rig.open();
        const QString command = QStringLiteral("browse root\\sys\\_name");
        const QString expected = QString::fromUtf8(simtest::reply(*rig.engine, command));
        rig.engine->addFault(fault(FaultKind(kind), bytes));
        const auto reply = awaitTask(link->request(command));
        QVERIFY2(reply.ok(), qPrintable(reply.errorText()));
        QCOMPARE(*reply.value, blank ? QString() : expected);
        // Whatever followed the reply's zero byte is dropped by the next exchange.
        QCOMPARE(*awaitTask(link->request(command)).value, expected);
    }

    void silenceOfEightSecondsEndsTheLink()
    {
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        const QString command = QStringLiteral("browse root\\sys\\_name");
        auto request = link->request(command);
        FakeClock::settle();
        const QByteArray partial = "root\\sys\\wifi\\password:{\"value\":\"hunter2\"}\r\n"
                                   "root\\sys\\_name:{\"value\":\"Quintavellor PRO\"}\r\nroot\\sy";
        rig.central.notify(pedalId, partial);
        rig.pass(BleLink::silenceLimitMs);
        QVERIFY(!request.isReady());
        rig.pass(200);
        const auto outcome = awaitTask(std::move(request));
        QVERIFY(outcome.failedWith<TimeoutError>());
        // The last 60 bytes of what came, secrets masked first, line ends written out.
        const QString tail = QStringLiteral("rd:***\\r\\nroot\\sys\\_name:{\"value\":\"Quintavellor PRO\"}"
                                            "\\r\\nroot\\sy");
        QCOMPARE(
            secretFree(outcome.errorText()),
            QStringLiteral("The pedal did not answer over Bluetooth to: browse root\\sys\\_name (sent 22 bytes in 1 "
                           "packets of max 509; received so far %1 bytes, %1 in total on this connection; last "
                           "received: «%2»)")
                .arg(partial.size())
                .arg(tail));
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root"))).errorText(), reconnect);
    }

    void theExcerptOfASecretExchangeIsHiddenWhole_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("partial");
        QTest::newRow("token echoed in an error") << "token hunter2" << QByteArray("ERR bad token hunter2");
        QTest::newRow("write of a secret") << R"(write root\sys\pwd:{"value":"hunter2"})" << QByteArray("ERR hunter2");
        QTest::newRow("browse of the Wi-Fi folder")
            << R"(browse root\sys\wifi)" << QByteArray(R"(root\sys\wifi\ssid :{"value":"hunter2"})");
        QTest::newRow("browse of the system folder")
            << R"(browse root\sys)" << QByteArray(R"(root\sys\pwd :{"value":"hunter2"})");
        QTest::newRow("browse of the whole tree") << "browse root" << QByteArray(R"(wd :{"value":"hunter2"})");
        QTest::newRow("browse of the secret itself") << R"(browse root\sys\pwd)" << QByteArray(R"("hunter2"})");
    }
    void theExcerptOfASecretExchangeIsHiddenWhole()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, partial);
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        auto request = link->request(command);
        FakeClock::settle();
        rig.central.notify(pedalId, partial);
        rig.pass(BleLink::silenceLimitMs + 200);
        const auto outcome = awaitTask(std::move(request));
        QVERIFY(outcome.failedWith<TimeoutError>());
        QVERIFY2(outcome.errorText().endsWith(QStringLiteral("last received: «***»)")),
                 qPrintable(outcome.errorText()));
        QCOMPARE(secretFree(outcome.errorText()), outcome.errorText());
    }

    void aReplyMayTakeTwoMiBAndNoMore_data()
    {
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("taken");
        QTest::newRow("ended at 2 MiB") << QByteArray(1, '\0') << true;
        QTest::newRow("a byte more") << QByteArray("y") << false;
    }
    void aReplyMayTakeTwoMiBAndNoMore()
    {
        QFETCH(QByteArray, after);
        QFETCH(bool, taken);
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        auto request = link->request(QStringLiteral("browse root"));
        FakeClock::settle();
        rig.central.notify(pedalId, QByteArray(1024 * 1024, 'x'));
        rig.central.notify(pedalId, QByteArray(1024 * 1024, 'y'));
        rig.central.notify(pedalId, after);
        const auto outcome = awaitTask(std::move(request));
        if (taken) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->size(), 2 * 1024 * 1024);
            return;
        }
        QVERIFY(outcome.failedWith<FormatError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Zarvo reply too large"));
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root"))).errorText(), reconnect);
    }

    void whatComesWhileNoRequestWaitsIsDropped()
    {
        Rig rig;
        auto link = rig.open();
        const qint64 before = residentBytes();
        for (int i = 0; i < 64; ++i)
            rig.central.notify(pedalId, QByteArray(1024 * 1024, 'x'));
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
        QCOMPARE(link->totalReceived(), qint64(64 * 1024 * 1024));
        QVERIFY(awaitTask(link->request(QStringLiteral("browse root\\sys\\_name")))
                    .value->startsWith(QStringLiteral("root\\sys\\_name:")));
    }

    void replyTricklingInIsWaitedFor()
    {
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        auto request = link->request(QStringLiteral("browse root\\sys\\_name"));
        FakeClock::settle();
        for (int i = 0; i < 5; ++i) {
            rig.pass(BleLink::silenceLimitMs - 1000);
            rig.central.notify(pedalId, QByteArray("part") + QByteArray::number(i));
        }
        rig.pass(BleLink::silenceLimitMs - 1000);
        QVERIFY(!request.isReady());
        rig.central.notify(pedalId, QByteArray("end\0after", 9));
        const auto outcome = awaitTask(std::move(request));
        QCOMPARE(*outcome.value, QStringLiteral("part0part1part2part3part4end"));
        QCOMPARE(link->totalReceived(), qint64(5 * 5 + 9));
    }

    void pedalDisconnectingDuringAnExchange()
    {
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        auto request = link->request(QStringLiteral("browse root"));
        FakeClock::settle();
        rig.pedal.hangUp();
        QCOMPARE(awaitTask(std::move(request)).errorText(), disconnectedText);
        QCOMPARE(rig.ends, 1);
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root"))).errorText(), reconnect);
        QVERIFY(awaitTask(link->close()).ok());
        QCOMPARE(rig.ends, 1);
    }

    void pedalClosingMidReply()
    {
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Close, 5));
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root\\sys"))).errorText(), disconnectedText);
        QCOMPARE(rig.ends, 1);
    }

    void pedalDisconnectingBetweenRequests()
    {
        Rig rig;
        auto link = rig.open();
        rig.pedal.hangUp();
        FakeClock::settle();
        QCOMPARE(rig.ends, 1);
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root"))).errorText(), disconnectedText);
        QCOMPARE(awaitTask(link->request(QStringLiteral("browse root"))).errorText(), reconnect);
    }

    void closeFailsAWaitingRequest()
    {
        Rig rig;
        auto link = rig.open();
        rig.engine->addFault(fault(FaultKind::Drop));
        auto request = link->request(QStringLiteral("browse root"));
        FakeClock::settle();
        auto closing = link->close();
        QCOMPARE(awaitTask(std::move(request)).errorText(), reconnect);
        QVERIFY(awaitTask(std::move(closing)).ok());
        QCOMPARE(rig.ends, 1);
        QCOMPARE(rig.central.disconnectCalls, 1);
        QVERIFY(!rig.pedal.isConnected());
        QVERIFY(awaitTask(link->close()).ok());
        QCOMPARE(rig.central.disconnectCalls, 1);
        QCOMPARE(rig.ends, 1);
    }

    void closeGivesUpOnAHangingRequestAfterThreeSeconds()
    {
        Rig rig;
        auto link = rig.open();
        rig.central.writeHangs = true;
        auto request = link->request(QStringLiteral("browse root"));
        FakeClock::settle();
        auto closing = link->close();
        rig.clock.advance(BleLink::closeWaitMs - 1);
        QVERIFY(!closing.isReady());
        rig.clock.advance(1);
        QVERIFY(awaitTask(std::move(closing)).ok());
        QCOMPARE(rig.ends, 1);
        // The disconnect ended the hanging write, and with it the request.
        QVERIFY(!awaitTask(std::move(request)).ok());
    }

    void openingSteps_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("connect refused") << "connect" << 0 << "connessione: Connection refused" << 0;
        QTest::newRow("connect silent") << "connect hangs" << 45000 << "connessione: no answer from the pedal" << 0;
        QTest::newRow("services unreadable") << "discover" << 0 << "reading services: GATT error" << 1;
        QTest::newRow("services silent") << "discover hangs" << 30000 << "reading services: no answer from the pedal"
                                         << 1;
        QTest::newRow("notifications refused") << "notify" << 0 << "enabling replies (UART): CCCD write failed" << 1;
    }
    void openingSteps()
    {
        QFETCH(QString, failure);
        QFETCH(int, waitMs);
        QFETCH(QString, error);
        QFETCH(int, disconnects);
        Rig rig;
        rig.central.connectError =
            failure == QLatin1String("connect") ? std::optional<QString>("Connection refused") : std::nullopt;
        rig.central.connectHangs = failure == QLatin1String("connect hangs");
        rig.central.discoverError =
            failure == QLatin1String("discover") ? std::optional<QString>("GATT error") : std::nullopt;
        rig.central.discoverHangs = failure == QLatin1String("discover hangs");
        rig.central.notifyError =
            failure == QLatin1String("notify") ? std::optional<QString>("CCCD write failed") : std::nullopt;
        rig.central.startScan();
        auto opening = openBle(pedalId, &rig.central, &rig.clock);
        FakeClock::settle();
        QVERIFY(!rig.central.isScanning());
        if (waitMs > 0) {
            rig.clock.advance(waitMs - 1);
            QVERIFY(!opening.isReady());
            rig.clock.advance(1);
        }
        const auto outcome = awaitTask(std::move(opening));
        QVERIFY(outcome.failedWith<BleError>());
        QCOMPARE(outcome.errorText(), error);
        QCOMPARE(rig.central.disconnectCalls, disconnects);
        QVERIFY(!rig.pedal.isConnected());
    }

    void signalStrength()
    {
        Rig rig;
        auto link = rig.open();
        QVERIFY(!link->signalStrength());
        QCOMPARE(*awaitTask(link->readRssi()).value, std::nullopt);
        link->enableSignalStrength();
        QCOMPARE(*awaitTask(link->readRssi()).value, std::optional<int>(-55));
        rig.central.rssiUnsupported = true;
        QCOMPARE(*awaitTask(link->readRssi()).value, std::nullopt);
        QVERIFY(!link->signalStrength());
    }
};

QTEST_GUILESS_MAIN(TestBleTransport)
#include "tst_ble_transport.moc"
