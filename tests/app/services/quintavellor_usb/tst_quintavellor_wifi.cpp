#include "live_session.h"
#include "pedal_sim/wifi_radio.h"

#include <QTest>

using pedalsim::WifiRadio;
using simtest::LiveSession;

namespace {

using Session = QuintavellorUsbService;

const QString kStudio = QStringLiteral("Studio");
const QString kRehearsal = QStringLiteral("Rehearsal Room");
const QString kSecret = QStringLiteral("back\\slash99");

// A Quintavellor on firmware that reads credentials as JSON.
DeviceInfo jsonFirmware()
{
    DeviceInfo info = simtest::proInfo();
    info.model = QStringLiteral("Quintavellor");
    info.firmware = QStringLiteral("2.6.0");
    return info;
}

// The Wi-Fi status each time it changed.
struct WifiWatch
{
    explicit WifiWatch(Session &session)
    {
        QObject::connect(&session.wifi(), &ObservableBase::changed, &context,
                         [this, &session] { seen << session.wifi().value(); });
    }
    QObject context;
    QList<WifiStatus> seen;
};

// Answers the pedal's state reads with `states` in turn (then as the pedal says).
void scriptStates(pedalsim::PedalEngine &engine, QStringList states)
{
    const pedalsim::PedalEngine::Handler browse = engine.handler(QStringLiteral("browse"));
    auto left = std::make_shared<QStringList>(std::move(states));
    engine.addCommand(QStringLiteral("browse"),
                      [browse, left](pedalsim::PedalEngine &pedal, const pedalsim::Command &command) {
                          if (command.argument == WifiRadio::statePath && !left->isEmpty())
                              pedal.setValue(WifiRadio::statePath, pedalsim::toStd(left->takeFirst()));
                          return browse(pedal, command);
                      });
}

int stateReads(const LiveSession &pedal)
{
    return int(pedal.sent().count(QStringLiteral("browse ") + WifiRadio::statePath));
}

} // namespace

Q_DECLARE_METATYPE(WifiJoin)

class TestQuintavellorWifi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joinsAnotherNetwork_data()
    {
        QTest::addColumn<bool>("literal");
        QTest::addColumn<QString>("passwordLine");
        QTest::newRow("literal credentials") << true << "write root\\sys\\wifi\\password:{\"value\":\"back\\slash99\"}";
        QTest::newRow("JSON credentials") << false << "write root\\sys\\wifi\\password:{\"value\":\"back\\\\slash99\"}";
    }
    void joinsAnotherNetwork()
    {
        QFETCH(bool, literal);
        QFETCH(QString, passwordLine);
        LiveSession pedal;
        pedal.engine->wifi().literalCredentials = literal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        if (!literal)
            pedal.info = jsonFirmware();
        QVERIFY(pedal.startWithoutSnapshot());
        WifiWatch watch(*pedal.session);

        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::joined));
        QCOMPARE(pedal.writeCommands(),
                 (QStringList{passwordLine, "write root\\sys\\wifi\\ssid:{\"value\":\"Studio\"}"}));
        QCOMPARE(pedal.engine->wifi().storedPassword(), kSecret);
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{kStudio, WifiState::connected}));
        QCOMPARE(watch.seen.first(), (WifiStatus{kStudio, WifiState::connecting}));
        QVERIFY(watch.seen.contains(WifiStatus{QString(), WifiState::disconnecting}));
        QVERIFY(!pedal.session->joiningWifi);
        for (const QString &line : std::as_const(pedal.logLines))
            QVERIFY2(!line.contains(QStringLiteral("slash99")), qPrintable(line));
    }

    void alreadyOnThatNetworkWithThatPassword()
    {
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinWifi(kRehearsal, QString()));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::joined));
        QCOMPARE(pedal.sent(), QStringList{"browse root\\sys\\wifi"});
    }

    void aConnectedStateBeforeAnyOtherIsTheFormerNetwork()
    {
        LiveSession pedal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        pedal.engine->wifi().staleReads = 2;
        pedal.engine->wifi().stepsToJoin = 1;
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::joined));
        // CONNECTED, CONNECTED (still the rehearsal room), DISCONNECTING, CONNECTING, CONNECTED.
        QCOMPARE(stateReads(pedal), 5);
    }

    void aJoinThatNeverConnectsTimesOut_data()
    {
        QTest::addColumn<bool>("pro");
        QTest::addColumn<qint64>("timeout");
        QTest::newRow("Quintavellor PRO") << true << Session::proJoinTimeoutMs;
        QTest::newRow("another model") << false << Session::joinTimeoutMs;
    }
    void aJoinThatNeverConnectsTimesOut()
    {
        QFETCH(bool, pro);
        QFETCH(qint64, timeout);
        LiveSession pedal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        if (!pro) {
            pedal.info = jsonFirmware();
            pedal.engine->wifi().literalCredentials = false;
        }
        QVERIFY(pedal.startWithoutSnapshot());
        const qint64 started = pedal.clock.nowMs();
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, QStringLiteral("wrong horse")), 1000, 300);
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::notConnected));
        const qint64 elapsed = pedal.clock.nowMs() - started;
        QVERIFY2(elapsed >= timeout && elapsed <= timeout + 10'000, qPrintable(QString::number(elapsed)));
        // The status keeps the last state read; the poll's reads take over again.
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{QString(), WifiState::disconnected}));
        QVERIFY(!pedal.session->joiningWifi);
        QVERIFY(stateReads(pedal) > 10);
    }

    void statesThatEndTheWait_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<WifiJoin>("result");
        QTest::addColumn<WifiStatus>("shown");
        QTest::newRow("disabled") << "DISABLED" << WifiJoin::disabled << WifiStatus{QString(), WifiState::disabled};
        QTest::newRow("not a state") << "connected" << WifiJoin::unavailable
                                     << WifiStatus{kStudio, WifiState::connecting};
    }
    void statesThatEndTheWait()
    {
        QFETCH(QString, state);
        QFETCH(WifiJoin, result);
        QFETCH(WifiStatus, shown);
        LiveSession pedal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        pedal.engine->wifi().stepsToJoin = 100;
        QVERIFY(pedal.startWithoutSnapshot());
        scriptStates(*pedal.engine, {"CONNECTING", state});
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(result));
        QCOMPARE(pedal.session->wifi().value(), shown);
        QCOMPARE(stateReads(pedal), 2);
    }

    void oneJoinAtATime()
    {
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        pedal.session->joiningWifi = true;
        QCOMPARE(awaitTask(pedal.session->joinWifi(kStudio, kSecret)).value, std::optional<WifiJoin>(WifiJoin::failed));
        QVERIFY(pedal.sent().isEmpty());
    }

    void credentialsThePedalCannotTakeSendNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("a quote in the password") << kStudio << "pass\",\"x";
        QTest::newRow("a quote in the name") << "Stu\"dio" << kSecret;
        QTest::newRow("a brace") << kStudio << "pass}word";
        QTest::newRow("a short password") << kStudio << "short";
        QTest::newRow("no name") << "" << kSecret;
    }
    void credentialsThePedalCannotTakeSendNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        QCOMPARE(awaitTask(pedal.session->joinWifi(name, password)).value, std::optional<WifiJoin>(WifiJoin::failed));
        QVERIFY(pedal.sent().isEmpty());
        QVERIFY(!pedal.session->joiningWifi);
    }

    void aQuoteGoesEscapedToJsonFirmware()
    {
        LiveSession pedal;
        pedal.info = jsonFirmware();
        pedal.engine->wifi().literalCredentials = false;
        const QString password = QStringLiteral("pass\",\"x");
        pedal.engine->wifi().networks.insert(kStudio, password);
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, password));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::joined));
        QCOMPARE(pedal.writeCommands().first(),
                 QStringLiteral("write root\\sys\\wifi\\password:{\"value\":\"pass\\\",\\\"x\"}"));
        QCOMPARE(pedal.engine->wifi().storedPassword(), password);
    }

    void aPedalWithoutWifi()
    {
        auto tree = pedalsim::PedalTree::fromFile(simtest::fixturePath());
        tree.removeNode(QStringLiteral("root\\sys\\wifi"));
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.startWithoutSnapshot());
        QCOMPARE(awaitTask(pedal.session->joinWifi(kStudio, kSecret)).value,
                 std::optional<WifiJoin>(WifiJoin::unavailable));
        QCOMPARE(pedal.sent(), QStringList{"browse root\\sys"});
    }

    void aMaskedPasswordPassesAnotherOneDoesNot_data()
    {
        QTest::addColumn<bool>("masked");
        QTest::addColumn<WifiJoin>("result");
        QTest::newRow("asterisks") << true << WifiJoin::joined;
        QTest::newRow("another text") << false << WifiJoin::failed;
    }
    void aMaskedPasswordPassesAnotherOneDoesNot()
    {
        QFETCH(bool, masked);
        QFETCH(WifiJoin, result);
        LiveSession pedal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        pedal.engine->wifi().maskPassword = masked;
        if (!masked)
            pedal.engine->addFault(pedalsim::Fault::parse(
                QStringLiteral("corrupt,prefix=browse root\\sys\\wifi\\password,find=slash99,replace=slash98")));
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(result));
    }

    void aStrangeWriteReplyFromJsonFirmwareStopsTheJoin()
    {
        LiveSession pedal;
        pedal.info = jsonFirmware();
        pedal.engine->wifi().literalCredentials = false;
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,prefix=write root\\sys\\wifi\\password,find=\\password:,replace=\\secret:")));
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::failed));
        QCOMPARE(pedal.writeCommands().size(), 1);
        QVERIFY(!pedal.session->failed);
    }

    void joiningTheStoredNetwork_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        QTest::addColumn<WifiJoin>("result");
        QTest::addColumn<int>("reads");
        QTest::newRow("another name") << "Studio"
                                      << "CONNECTED" << WifiJoin::unavailable << 0;
        QTest::newRow("already on it") << "Rehearsal Room"
                                       << "CONNECTED" << WifiJoin::joined << 0;
        QTest::newRow("off it") << "Rehearsal Room"
                                << "DISCONNECTED" << WifiJoin::joined << 2;
    }
    void joiningTheStoredNetwork()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        QFETCH(WifiJoin, result);
        QFETCH(int, reads);
        LiveSession pedal;
        pedal.engine->setValue(WifiRadio::statePath, pedalsim::toStd(state));
        QVERIFY(pedal.startWithoutSnapshot());
        const auto joined = pedal.drive(pedal.session->joinSavedWifi(name));
        QCOMPARE(joined.value, std::optional<WifiJoin>(result));
        QVERIFY(pedal.writeCommands().isEmpty());
        QCOMPARE(stateReads(pedal), reads);
    }

    void theLinkGoingDuringTheWaitEndsTheSession()
    {
        LiveSession pedal;
        pedal.engine->wifi().networks.insert(kStudio, kSecret);
        QVERIFY(pedal.startWithoutSnapshot());
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=browse root\\sys\\wifi\\state")));
        const auto joined = pedal.drive(pedal.session->joinWifi(kStudio, kSecret));
        QCOMPARE(joined.value, std::optional<WifiJoin>(WifiJoin::failed));
        LiveSession::settle();
        QVERIFY(pedal.session->failed);
        QVERIFY(pedal.eventTexts().contains(QStringLiteral("DeviceFailure: Connection closed")));
        QCOMPARE(pedal.eventTexts().last(), QStringLiteral("LinkLost"));
    }

    void theStoredNetwork_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("result");
        QTest::newRow("a name") << "Rehearsal Room"
                                << "Rehearsal Room";
        QTest::newRow("none") << ""
                              << "(none)";
    }
    void theStoredNetwork()
    {
        QFETCH(QString, stored);
        QFETCH(QString, result);
        LiveSession pedal;
        pedal.engine->setValue(WifiRadio::namePath, pedalsim::toStd(stored));
        QVERIFY(pedal.startWithoutSnapshot());
        pedal.session->knownPaths.clear();
        pedal.session->knownPaths.insert(QStringLiteral("root\\sys\\wifi\\state"));
        const auto saved = awaitTask(pedal.session->savedWifiNetwork());
        QCOMPARE(saved.value->value_or(QStringLiteral("(none)")), result);
        // Its read adds to the known paths.
        QVERIFY(pedal.session->knownPaths.contains(WifiRadio::passwordPath));
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorWifi)
#include "tst_quintavellor_wifi.moc"
