#include "app_state.h"
#include "await_task.h"
#include "fake_ble_central.h"
#include "fake_clock.h"
#include "manager_platform.h"
#include "pedal_sim/ble_front.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim/update_commands.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace pedalsim;

namespace {

using Manager = QuintavellorUsbManager;

// Short enough that a probe nobody answers costs little.
constexpr int probeReplyMs = 300;

const QString kTunerSwitch = QStringLiteral("root\\settings\\tuner\\on_off");

QCoro::Task<std::optional<AppRelease>> noRelease()
{
    co_return std::nullopt;
}

// The app state over the real pedals' finder, which finds simulated pedals: on pseudo-terminals
// behind USB port names, on TCP and behind a fake Bluetooth central. The finder's timers and the
// sessions' polls run on a clock the test moves; the links work in real time.
struct Rig
{
    Rig()
    {
        Manager::Platform platform;
        // Every port has a native USB serial driver.
        platform.listPortTargets = [] { return listPortsWithDrivers({}, QStringLiteral("CDC-ACM")); };
        const auto open = [](QString port, bool lines, int) {
            return openUsbPort(std::move(port), {.controlLines = lines, .replyTimeoutMs = probeReplyMs, .settleMs = 0});
        };
        platform.openProbe = open;
        platform.openSession = open;
        platform.discover = [this] {
            QList<QPointer<TcpFront>> fronts;
            for (std::size_t i = 0; i < networkFronts.size(); ++i)
                if (!typed.contains(i))
                    fronts.append(networkFronts[i].get());
            return findOnNetwork(fronts);
        };
        platform.checkAppUpdate = [] { return noRelease(); };
        platform.central = &central;
        platform.clock = &clock;
        manager = new Manager(platform);
    }

    // The app state over the finder: its first scan starts.
    void start()
    {
        state = std::make_unique<AppState>(manager, &clock);
        state->log = [this](const QString &line) { logged << line; };
    }

    // The sessions' services go on the event loop and close their links on this rig's clock.
    ~Rig()
    {
        if (!state)
            delete manager;
        state.reset();
        for (int i = 0; i < 3; ++i) {
            FakeClock::settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A pedal behind the USB port `port`.
    PedalEngine &plugUsb(const QString &port)
    {
        usbPedals.push_back(simtest::realisticPedal());
        usbFronts.push_back(std::make_unique<PtyFront>(usbPedals.back().get()));
        const bool opened = usbFronts.back()->open(QDir(ports.path()).filePath(port));
        if (!opened)
            qWarning() << "pty:" << usbFronts.back()->errorString();
        return *usbPedals.back();
    }

    // A pedal on the network at 127.0.0.1, over the realistic tree or another fixture's; the
    // search lists the pedals in the order they joined.
    PedalEngine &joinNetwork(const QString &treeFile = QString())
    {
        networkEngines.push_back(
            treeFile.isEmpty() ? simtest::realisticPedal()
                               : std::make_unique<PedalEngine>(PedalTree::fromFile(simtest::fixturePath(treeFile))));
        if (!treeFile.isEmpty())
            addUpdateCommands(*networkEngines.back());
        networkFronts.push_back(std::make_unique<TcpFront>(networkEngines.back().get()));
        networkFronts.back()->listen(QHostAddress::LocalHost, 0);
        networkPorts.push_back(networkFronts.back()->port());
        return *networkEngines.back();
    }

    // A pedal on the network that the search does not find: the user types its address.
    PedalEngine &typeAddress()
    {
        PedalEngine &engine = joinNetwork();
        typed.insert(networkFronts.size() - 1);
        manager->addHost(QStringLiteral("127.0.0.1:") + QString::number(networkPorts.back()));
        return engine;
    }

    // The network pedal is switched off: its links end and nothing answers at its address.
    void switchOff(std::size_t index) { networkFronts.at(index).reset(); }

    // The network pedal is back at the same address.
    bool switchOn(std::size_t index)
    {
        networkFronts.at(index) = std::make_unique<TcpFront>(networkEngines.at(index).get());
        return networkFronts.at(index)->listen(QHostAddress::LocalHost, networkPorts.at(index));
    }

    QString networkKey(std::size_t index = 0) const
    {
        return QStringLiteral("wifi:127.0.0.1:") + QString::number(networkPorts.at(index));
    }

    // The found entry with the key.
    DeviceInfo foundEntry(const QString &key) const
    {
        for (const DeviceInfo &entry : manager->found().value())
            if (entry.key == key)
                return entry;
        return {};
    }

    // The next scan, on the 3 s tick; it searches the network when asked.
    void scan(bool wifi = false)
    {
        do {
            clock.advance(Manager::tickMs);
        } while (wifi != ((++ticks % Manager::wifiEveryTicks) == 0));
        waitForScan();
    }

    bool waitForScan()
    {
        return QTest::qWaitFor([this] { return !manager->scanning().value(); }, 30000);
    }

    // `count` scans, 3 s apart, each with the connections it started.
    bool passScans(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(Manager::tickMs);
            ++ticks;
            if (!QTest::qWaitFor([this] { return !manager->scanning().value() && state->connecting.isEmpty(); }, 30000))
                return false;
        }
        return true;
    }

    // The automatic attempts to connect `key` that failed, as the log tells them.
    qsizetype failedAttempts(const QString &key) const
    {
        return logged
            .filter(QRegularExpression(QStringLiteral("^connect ") + QRegularExpression::escape(key)
                                       + QStringLiteral(": ")))
            .size();
    }

    // Lets `ms` of the clock pass in small steps while the links work, until `done`.
    template<typename Done>
    bool runUntil(Done done, int stepMs = 50)
    {
        return QTest::qWaitFor(
            [&] {
                clock.advance(stepMs);
                return done();
            },
            30000);
    }

    TestPortFolder ports;
    std::vector<std::unique_ptr<PedalEngine>> usbPedals;
    std::vector<std::unique_ptr<PtyFront>> usbFronts;
    std::vector<std::unique_ptr<PedalEngine>> networkEngines;
    std::vector<std::unique_ptr<TcpFront>> networkFronts;
    std::vector<quint16> networkPorts;
    QSet<std::size_t> typed; // network pedals the search does not find
    FakeClock clock;
    FakeBleCentral central{&clock};
    Manager *manager;
    std::unique_ptr<AppState> state;
    QStringList logged;
    int ticks = 0;
};

QStringList keysOf(const QList<DeviceSessionPtr> &sessions)
{
    QStringList keys;
    for (const DeviceSessionPtr &session : sessions)
        keys.append(session->key());
    return keys;
}

} // namespace

// The app state with the real pedals' finder and sessions against the simulated pedal.
class TestAppStatePedals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void aUsbPedalIsConnectedOnceIdentified()
    {
        Rig rig;
        PedalEngine &pedal = rig.plugUsb(QStringLiteral("COM3"));
        // The pedal does not answer its first two probes: not listed, then listed as a silent port.
        pedal.addFault(Fault{.kind = FaultKind::Drop, .count = 2, .prefix = QStringLiteral("browse root\\sys\\_name")});
        rig.joinNetwork();
        rig.start();
        QVERIFY(rig.waitForScan());
        QVERIFY(rig.state->sessions.isEmpty());
        // With nothing connected, the pedal on the network is connected meanwhile.
        QVERIFY(rig.runUntil([&] { return rig.state->sessionFor(rig.networkKey()) != nullptr; }));
        rig.state->disconnect(rig.state->sessionFor(rig.networkKey()));

        rig.scan();
        QCOMPARE(rig.manager->found().value().first().model, QStringLiteral("USB seriale (nessuna risposta)"));
        rig.clock.advance(1000);
        QVERIFY(rig.state->sessions.isEmpty());
        QVERIFY(rig.state->connecting.isEmpty());

        rig.scan();
        QVERIFY(rig.runUntil([&] { return rig.state->sessionFor(QStringLiteral("COM3")) != nullptr; }));
        const DeviceSessionPtr session = rig.state->session;
        QCOMPARE(session->key(), QStringLiteral("COM3"));
        QuintavellorUsbService *real = session->pedal();
        QVERIFY(real);
        QVERIFY(rig.state->live());
        QVERIFY(rig.state->canEdit());
        QCOMPARE(session->service->transport(), Transport::usb);
        // The poll reads the selected block every time.
        QCOMPARE(real->focusPath, session->blocks.at(session->selected).nodePath);
        QVERIFY(!real->focusPath->isEmpty());

        // Connected once: later scans leave it be, and the network pedal stays unconnected while a
        // pedal is connected.
        rig.scan(true);
        QCOMPARE(rig.state->sessions, QList<DeviceSessionPtr>{session});
        QVERIFY(rig.state->tried.contains(QStringLiteral("COM3")));

        // Functions the real pedal does not offer yet say so.
        QVERIFY(rig.state->_unavailable());
        QCOMPARE(rig.state->notice,
                 QStringLiteral("This function is not available with the pedal yet. The effect controls work."));
    }

    void aNetworkPedalReconnectsAfterTheLinkDrops()
    {
        Rig rig;
        PedalEngine &pedal = rig.joinNetwork();
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->session != nullptr; }));
        const DeviceSessionPtr first = rig.state->session;
        QCOMPARE(first->key(), rig.networkKey());
        QCOMPARE(first->service->transport(), Transport::wifi);

        // A knob turned at the pedal arrives with the poll, in the objects the screens hold. The
        // amp's gain is 0..1 on the pedal and 0..10 on the screen.
        const Block &amp = first->blocks.at(first->selected);
        QCOMPARE(amp.nodePath, QStringLiteral("root\\app\\amp"));
        const Param *gain = &std::as_const(amp.params).first();
        QCOMPARE(gain->name, QStringLiteral("Gain"));
        QCOMPARE(gain->value, 5.5);
        pedal.setValue(QStringLiteral("root\\app\\amp\\gain"), 0.9);
        QVERIFY(rig.runUntil([&] { return qFuzzyCompare(gain->value, 9.0); }));
        QCOMPARE(&std::as_const(first->blocks).at(first->selected), &amp);

        // The pedal drops the link: the session turns read-only at once and goes 1.5 s later. The
        // pedal's last failure is only logged.
        rig.networkFronts.at(0)->disconnectAll();
        QVERIFY(rig.runUntil([&] { return first->linkLost; }, 20));
        QVERIFY(!rig.state->canEdit());
        QCOMPARE(rig.state->sessions, QList<DeviceSessionPtr>{first});
        QVERIFY2(rig.logged.value(0).startsWith(QStringLiteral("link ") + rig.networkKey() + QStringLiteral(": ")),
                 qPrintable(rig.logged.join(QLatin1Char('\n'))));
        QVERIFY(!rig.state->notice);
        rig.clock.advance(1499);
        QCOMPARE(rig.state->sessions, QList<DeviceSessionPtr>{first});

        // Still listed: connected again at once, under a notice that names the logged failure.
        rig.clock.advance(1);
        QVERIFY(!rig.state->sessions.contains(first));
        QVERIFY(rig.state->connecting.contains(rig.networkKey()));
        const QString cause = rig.logged.value(0).section(QStringLiteral(": "), 1, -1);
        QVERIFY(first->lostCause && cause.startsWith(*first->lostCause));
        QCOMPARE(rig.state->notice, QStringLiteral("Connection lost (%1): reconnecting…").arg(*first->lostCause));
        QVERIFY(rig.runUntil([&] { return rig.state->session != nullptr; }));
        QVERIFY(rig.state->session != first);
        QCOMPARE(rig.state->session->key(), rig.networkKey());
        QVERIFY(rig.state->canEdit());
        QVERIFY(!rig.state->notice);
    }

    void aLostPedalIsLookedForUntilItIsBack_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("found by the network search") << false;
        QTest::newRow("typed address") << true;
    }
    void aLostPedalIsLookedForUntilItIsBack()
    {
        QFETCH(bool, typed);
        Rig rig;
        if (typed)
            rig.typeAddress();
        else
            rig.joinNetwork();
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->session != nullptr; }));
        const DeviceSessionPtr first = rig.state->session;

        rig.switchOff(0);
        QVERIFY(rig.runUntil([&] { return first->linkLost; }, 20));
        rig.clock.advance(AppState::reconnectDelayMs);
        QVERIFY(rig.state->sessions.isEmpty());
        QVERIFY(first->lostCause);
        const QString reconnecting = QStringLiteral("Connection lost (%1): reconnecting…").arg(*first->lostCause);
        QCOMPARE(rig.state->notice, reconnecting);

        // Away for 30 s: tried on every scan while it is listed (a typed address always is); each
        // failed try leaves the notice as it is.
        QVERIFY(rig.passScans(10));
        QVERIFY(rig.state->sessions.isEmpty());
        QCOMPARE(rig.state->notice, reconnecting);
        if (typed) {
            QVERIFY2(rig.failedAttempts(rig.networkKey()) >= 10, qPrintable(rig.logged.join(QLatin1Char('\n'))));
        } else {
            QVERIFY(rig.failedAttempts(rig.networkKey()) >= 1);
            QVERIFY(rig.manager->found().value().isEmpty());
        }

        // Back at the same address: connected by itself, and the notice goes.
        QVERIFY(rig.switchOn(0));
        QVERIFY(rig.runUntil([&] { return rig.state->session != nullptr; }));
        QCOMPARE(rig.state->session->key(), rig.networkKey());
        QVERIFY(rig.state->canEdit());
        QVERIFY(!rig.state->notice);
    }

    void aLostPedalIsNoLongerLookedFor_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("two minutes passed") << "time";
        QTest::newRow("the user disconnected another pedal") << "disconnect";
        QTest::newRow("the user connected a pedal") << "connect";
        QTest::newRow("the user closed the notice") << "close";
    }
    void aLostPedalIsNoLongerLookedFor()
    {
        QFETCH(QString, why);
        Rig rig;
        rig.joinNetwork();
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->session && !rig.manager->scanning().value(); }));
        const DeviceSessionPtr other = rig.state->session;
        rig.typeAddress();
        QVERIFY(rig.waitForScan());
        const DeviceInfo typed = rig.foundEntry(rig.networkKey(1));
        const Outcome<DeviceSessionPtr> connected = awaitTask(rig.state->connect(typed), 30000);
        QVERIFY(connected.ok() && *connected.value);
        const DeviceSessionPtr lost = *connected.value;

        rig.switchOff(1);
        QVERIFY(rig.runUntil([&] { return lost->linkLost; }, 20));
        rig.clock.advance(AppState::reconnectDelayMs);
        QCOMPARE(rig.state->session, other);
        QVERIFY(rig.passScans(2));
        QVERIFY(rig.failedAttempts(rig.networkKey(1)) >= 2);
        QVERIFY(rig.state->notice);

        if (why == QStringLiteral("time")) {
            // About 115 s after the loss it is still looked for; 6 s later no longer.
            QVERIFY(rig.passScans(AppState::retryWindowMs / Manager::tickMs - 4));
            QVERIFY(rig.state->notice);
            QVERIFY(rig.passScans(2));
        } else if (why == QStringLiteral("disconnect")) {
            rig.state->disconnect(other);
        } else if (why == QStringLiteral("connect")) {
            QVERIFY(!awaitTask(rig.state->connect(typed), 30000).value.value_or(nullptr));
        } else {
            rig.state->closeNotice();
        }
        QVERIFY(!rig.state->notice);
        rig.logged.clear();
        QVERIFY(rig.passScans(2));
        QCOMPARE(rig.failedAttempts(rig.networkKey(1)), 0);

        // Back at its address, it waits for the user.
        QVERIFY(rig.switchOn(1));
        QVERIFY(rig.passScans(3));
        QVERIFY(!rig.state->sessionFor(rig.networkKey(1)));
        QVERIFY(rig.state->connecting.isEmpty());
        QVERIFY(!rig.state->notice);
    }

    void aLostPedalComesBackBehindTheCurrentOne()
    {
        Rig rig;
        PedalEngine &firstPedal = rig.joinNetwork();
        rig.joinNetwork();
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->session && !rig.manager->scanning().value(); }));
        // Of two network pedals found together only the first is connected by itself.
        const DeviceSessionPtr first = rig.state->session;
        QCOMPARE(keysOf(rig.state->sessions), QStringList{rig.networkKey(0)});
        QCOMPARE(rig.manager->found().value().size(), 2);

        const Outcome<DeviceSessionPtr> second =
            awaitTask(rig.state->connect(rig.manager->found().value().at(1)), 30000);
        QVERIFY(second.ok() && *second.value);
        QCOMPARE(rig.state->session, *second.value);

        // The lost pedal was current: the other one takes its place, and the notice tells why.
        rig.switchOff(1);
        QVERIFY(rig.runUntil([&] { return (*second.value)->linkLost; }, 20));
        rig.clock.advance(AppState::reconnectDelayMs);
        QCOMPARE(keysOf(rig.state->sessions), QStringList{rig.networkKey(0)});
        QCOMPARE(rig.state->session, first);
        QCOMPARE(rig.state->notice,
                 QStringLiteral("Connection lost (%1): reconnecting…").arg((*second.value)->lostCause.value()));
        QVERIFY(awaitTask(first->pedal()->startTuner(), 30000).ok());
        rig.state->tunerOn = true;

        // Back at its address, it comes back behind the current pedal, whose tuner runs on.
        QVERIFY(rig.passScans(5));
        QVERIFY(rig.switchOn(1));
        QVERIFY(rig.runUntil([&] { return rig.state->sessionFor(rig.networkKey(1)) != nullptr; }));
        QCOMPARE(keysOf(rig.state->sessions), (QStringList{rig.networkKey(0), rig.networkKey(1)}));
        QCOMPARE(rig.state->session, first);
        QVERIFY(rig.state->tunerOn);
        QVERIFY(first->pedal()->tunerTimer);
        QCOMPARE(simtest::js(firstPedal.tree().value(kTunerSwitch)), QByteArray("\"ON\""));
        QVERIFY(!rig.state->notice);
    }

    void aRealPedalsTunerIsSwitchedOffWhenTheTunerCloses()
    {
        Rig rig;
        PedalEngine &firstPedal = rig.joinNetwork();
        PedalEngine &secondPedal = rig.joinNetwork();
        const auto tunerSwitch = [](const PedalEngine &pedal) { return simtest::js(pedal.tree().value(kTunerSwitch)); };
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->session && !rig.manager->scanning().value(); }));
        const DeviceSessionPtr first = rig.state->session;
        QVERIFY(awaitTask(first->pedal()->startTuner(), 30000).ok());
        QCOMPARE(tunerSwitch(firstPedal), QByteArray("\"ON\""));
        rig.state->tunerOn = true;

        // Another pedal becomes current: the tuner view closes and the pedal's tuner goes off.
        const Outcome<DeviceSessionPtr> connected =
            awaitTask(rig.state->connect(rig.manager->found().value().at(1)), 30000);
        QVERIFY(connected.ok() && *connected.value);
        const DeviceSessionPtr second = *connected.value;
        QVERIFY(!rig.state->tunerOn);
        QVERIFY(!first->pedal()->tunerTimer);
        QVERIFY(rig.runUntil([&] { return tunerSwitch(firstPedal) == "\"OFF\""; }));

        // A pedal that refuses to switch its tuner off: nothing escapes, the session stays up.
        QVERIFY(awaitTask(second->pedal()->startTuner(), 30000).ok());
        rig.state->tunerOn = true;
        secondPedal.addFault(Fault::parse(QStringLiteral("refuse,prefix=write ") + kTunerSwitch));
        rig.state->switchTo(first);
        QVERIFY(!rig.state->tunerOn);
        QVERIFY(!second->pedal()->tunerTimer);
        const QString switchOff = QStringLiteral("write ") + kTunerSwitch + QStringLiteral(":{\"value\":\"OFF\"}");
        QVERIFY(rig.runUntil([&] { return secondPedal.commands().contains(switchOff); }));
        rig.clock.advance(1000);
        QCOMPARE(tunerSwitch(secondPedal), QByteArray("\"ON\""));
        QVERIFY(!second->pedal()->failed);
        QVERIFY(!second->linkLost);

        // With the tuner view closed, a switch leaves the pedal's tuner alone.
        QVERIFY(awaitTask(first->pedal()->startTuner(), 30000).ok());
        firstPedal.clearLog();
        rig.state->switchTo(second);
        rig.clock.advance(100);
        QVERIFY(first->pedal()->tunerTimer);
        QVERIFY(firstPedal.commands().filter(kTunerSwitch).isEmpty());
    }

    void aBluetoothPedalOnlyByTheUser()
    {
        Rig rig;
        auto engine = simtest::realisticPedal();
        BleFront front(engine.get());
        rig.central.addPedal(QStringLiteral("D1"), &front);
        rig.start();
        QVERIFY(rig.waitForScan());
        rig.central.advertisePedals();
        FakeClock::settle();
        const QList<DeviceInfo> found = rig.manager->found().value();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().key, QStringLiteral("ble:D1"));
        rig.scan();
        rig.clock.advance(1000);
        QVERIFY(rig.state->sessions.isEmpty());
        QVERIFY(rig.state->connecting.isEmpty());

        QCoro::Task<DeviceSessionPtr> connecting = rig.state->connect(found.first());
        const Outcome<DeviceSessionPtr> outcome = awaitTask(std::move(connecting), 30000);
        QVERIFY(outcome.ok());
        const DeviceSessionPtr session = *outcome.value;
        QVERIFY2(session, qPrintable(rig.logged.join(QLatin1Char('\n'))));
        QCOMPARE(session->service->transport(), Transport::bluetooth);
        QCOMPARE(rig.state->session, session);
    }

    void aPedalInUpdateModeIsHeldForTheFirmwarePage()
    {
        Rig rig;
        rig.joinNetwork(QStringLiteral("update_mode.txt"));
        rig.start();
        QVERIFY(rig.runUntil([&] { return rig.state->updater != nullptr; }));
        QVERIFY(rig.state->sessions.isEmpty());
        QVERIFY(rig.state->connecting.isEmpty());
        QCOMPARE(rig.state->updater->info().key, rig.networkKey());
        QCOMPARE(rig.state->updater->updateExtension, QStringLiteral("qvupd"));
        // It is not connected again while it is held.
        rig.state->tried.clear();
        rig.scan(true);
        QVERIFY(rig.state->sessions.isEmpty());
        QCOMPARE(rig.networkEngines.at(0)->commands().count(QStringLiteral("browse root\\sys\\_name")), 1);

        const QPointer<QuintavellorUsbService> updater = rig.state->updater.get();
        rig.state->dispose();
        QVERIFY(!rig.state->updater);
        QVERIFY(!updater || updater->closed);
    }
};

QTEST_GUILESS_MAIN(TestAppStatePedals)
#include "tst_app_state_pedals.moc"
