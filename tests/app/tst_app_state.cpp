/*
 * Drives AppState through connecting, switching, pedal events, snapshot merging, automatic
 * connection and disposal without real hardware or real time. Demo puts the state over the mock
 * pedal finder; Listed puts it over a finder whose list, failures and delays the test controls.
 * Both run on a FakeClock, so a test starts an action, advances the clock and then looks at the
 * sessions. Waits end only when the clock moves or a held connect is released, which makes the
 * moments in between testable.
 */
#include "app_state.h"
#include "await_task.h"
#include "fake_clock.h"
#include "services/mock_device.h"

#include <QSignalSpy>
#include <QTest>

using Readings = QMap<Transport, qint64>;

namespace {

// A pedal finder whose found list the test sets. Each connect takes 100 ms and gives a demo pedal
// service for the entry, or fails for the keys in `failing`; while `hold` is set, connects wait
// for release().
class ListedManager final : public DeviceManager
{
public:
    explicit ListedManager(Clock *clock) : m_clock(clock) { }

    Observable<QList<DeviceInfo>> &found() override { return m_found; }
    Observable<bool> &scanning() override { return m_scanning; }
    Observable<std::optional<AppRelease>> &appUpdate() override { return m_appUpdate; }
    void startScan() override { ++scans; }
    QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) override
    {
        // Recorded before the first wait and before the outcome is known, so `connected` lists
        // attempts, failed ones included, in the order they were made.
        connected.append(device.key);
        transports.append(transport);
        // Taken at the start, so this connect waits on the gate that was current when it began. If
        // m_gate were read after the delay, a release() made during the delay would be missed and
        // the connect would hang on the new gate.
        Completion<> gate = m_gate;
        Clock *clock = m_clock;
        // Also decided at the start: a change to `failing` affects later connects, not the ones
        // already running.
        const bool fails = failing.contains(device.key);
        co_await clock->delay(100);
        // `hold` is read after the delay, through the object itself, so the manager must still
        // exist when a started connect resumes.
        if (hold)
            co_await gate;
        // The message has two lines on purpose: the log test expects just the first one.
        if (fails)
            throw StateError(QStringLiteral("No answer\nsecond line"));
        co_return makeServicePtr(new MockDeviceService(std::move(device), transport, clock));
    }
    void dispose() override { disposed = true; }

    void release()
    {
        // The old gate is completed before it is replaced. Connects begun earlier hold a copy of
        // it and go on; later ones wait for the next release().
        m_gate.complete();
        m_gate = Completion<>();
    }

    QStringList connected;
    QList<Transport> transports;
    QSet<QString> failing;
    bool hold = false;
    int scans = 0;
    bool disposed = false;

private:
    Clock *m_clock;
    Completion<> m_gate;
    Observable<QList<DeviceInfo>> m_found;
    Observable<bool> m_scanning{false};
    Observable<std::optional<AppRelease>> m_appUpdate;
};

DeviceInfo usbPedal(const QString &port, const QString &firmware = QStringLiteral("2.5.3"),
                    const QString &model = QStringLiteral("Quintavellor PRO"))
{
    // The key is the bare port name, while the Wi-Fi and Bluetooth helpers add a prefix. The tests
    // compare keys literally, so these forms must stay as they are.
    return DeviceInfo{.key = port, .model = model, .name = model, .transports = {Transport::usb}, .firmware = firmware};
}

DeviceInfo wifiPedal(const QString &address)
{
    // The firmware text is Italian for "to be read". It keeps a USB pedal from being connected
    // automatically, but not a Wi-Fi pedal, as the rows of the automatic rule show.
    return DeviceInfo{.key = QStringLiteral("wifi:") + address,
                      .model = QStringLiteral("Wi-Fi"),
                      .name = QStringLiteral("Pedal at ") + address,
                      .transports = {Transport::wifi},
                      .firmware = QStringLiteral("da leggere")};
}

DeviceInfo blePedal(const QString &id)
{
    return DeviceInfo{.key = QStringLiteral("ble:") + id,
                      .model = QStringLiteral("Quintavellor PRO"),
                      .name = QStringLiteral("Quintavellor PRO"),
                      .transports = {Transport::bluetooth},
                      .rssi = {{Transport::bluetooth, -50}},
                      .firmware = QStringLiteral("da leggere")};
}

MockDeviceService &demoService(const DeviceSessionPtr &session)
{
    // The cast is unchecked, so the session must exist and must hold a mock service, which is what
    // ListedManager::connect creates.
    return *static_cast<MockDeviceService *>(session->service.get());
}

QStringList keysOf(const QList<DeviceSessionPtr> &sessions)
{
    QStringList keys;
    for (const DeviceSessionPtr &session : sessions)
        keys.append(session->key());
    return keys;
}

// The app state over a listed manager, on a fake clock.
struct Listed
{
    // Members are initialised in the order of their declaration, so the clock must stay above the
    // manager and the state, which both receive its address.
    Listed() : manager(new ListedManager(&clock)), state(manager, &clock)
    {
        // Set after the state has been built, so lines logged during its construction are not
        // collected. The lambda keeps `this`, so a Listed must not be copied or moved.
        state.log = [this](const QString &line) { logged.append(line); };
    }

    void list(const QList<DeviceInfo> &pedals)
    {
        // Changing the list is what triggers the automatic rule. After the settle, connects it
        // started have ended, unless `hold` keeps them waiting.
        manager->found().set(pedals);
        settle();
    }
    // Lets the connects that were started end.
    void settle() { clock.advance(1000); }

    FakeClock clock;
    ListedManager *manager;
    AppState state;
    QStringList logged;
};

// The app state over the demo's pedal finder, on a fake clock.
struct Demo
{
    Demo() : manager(new MockDeviceManager(&clock)), state(manager, &clock) { }

    void scan() { clock.advance(4 * MockDeviceManager::scanStepMs + 100); }

    DeviceSessionPtr connect(int index, std::optional<Transport> via = std::nullopt)
    {
        // The task has to be started before the clock moves, because its delay counts from the
        // fake time at which it begins. A failed or unfinished connect comes back as null, so
        // callers check the result.
        QCoro::Task<DeviceSessionPtr> task = state.connect(demoPedals().at(index), via);
        clock.advance(MockDeviceManager::connectDelayMs + 200);
        return awaitTask(std::move(task), 2000).value.value_or(nullptr);
    }

    // Sends an event on the session's stream as the pedal would and lets it arrive.
    void send(const DeviceSessionPtr &session, DeviceEventPtr event)
    {
        // The event is not handled during the emit, so a test that looked at the session without
        // the settle could still see the old state.
        Q_EMIT session->service->events(std::move(event));
        FakeClock::settle();
    }

    FakeClock clock;
    MockDeviceManager *manager;
    AppState state;
};

Block block(const QString &name, BlockKind kind = BlockKind::pedal)
{
    // The values differ from the defaults, and the two parameters differ from each other, so a
    // mix-up or a reset during a merge would show.
    Param gain{.name = QStringLiteral("Gain"), .value = 3, .min = 0, .max = 10, .defaultValue = 5};
    Param level{.name = QStringLiteral("Level"), .value = 4, .min = 0, .max = 10, .defaultValue = 5};
    return Block{.name = name, .kind = kind, .params = {gain, level}, .types = {QStringLiteral("A")}};
}

DeviceSnapshot snapshotOf(QList<Block> blocks, const QString &presetName = QStringLiteral("Clean"))
{
    DeviceSnapshot snapshot;
    snapshot.blocks = std::move(blocks);
    // The first preset is the current one, so `presetName` decides whether a snapshot counts as
    // the same preset, and the session's tempo becomes 96.
    snapshot.presets = {Preset{.name = presetName, .bpm = 96}, Preset{.name = QStringLiteral("Lead"), .bpm = 140}};
    snapshot.current = 0;
    return snapshot;
}

} // namespace

class TestAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- the demo ----

    void demoPedalsAreNeverConnectedByThemselves()
    {
        Demo demo;
        QSignalSpy changed(&demo.state, &AppState::changed);
        demo.scan();
        QCOMPARE(demo.manager->found().value().size(), 2);
        // Found, but neither connected nor marked as tried: the automatic rule passes over the
        // demo pedals without leaving a trace.
        QVERIFY(demo.state.sessions.isEmpty());
        QVERIFY(demo.state.connecting.isEmpty());
        QVERIFY(demo.state.tried.isEmpty());
        // The release the demo finder offers is passed on.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(demo.state.appUpdate()->version, QStringLiteral("5.1.0"));
    }

    void connectingMakesTheCurrentSession()
    {
        Demo demo;
        demo.scan();
        QSignalSpy changed(&demo.state, &AppState::changed);
        QCoro::Task<DeviceSessionPtr> task = demo.state.connect(demoPedals().at(0));
        // connect() runs up to its first wait before it returns, so the key is already marked and
        // one change has been announced although no time has passed.
        QVERIFY(demo.state.connecting.contains(QStringLiteral("BV-PRO-04A7")));
        QCOMPARE(changed.size(), 1);
        demo.clock.advance(MockDeviceManager::connectDelayMs + 200);
        const DeviceSessionPtr pro = awaitTask(std::move(task), 2000).value.value_or(nullptr);
        QVERIFY(pro);
        QVERIFY(demo.state.connecting.isEmpty());
        QCOMPARE(demo.state.session, pro);
        QCOMPARE(demo.state.sessions, QList<DeviceSessionPtr>{pro});
        QCOMPARE(pro->service->transport(), Transport::usb);
        // A demo session is not live, yet it can be edited. The two are separate questions.
        QVERIFY(!demo.state.live());
        QVERIFY(demo.state.canEdit());
        QCOMPARE(&demo.state.device(), pro->service.get());
        // The first amp of the chain is selected; the saved chain starts as the chain.
        QCOMPARE(pro->blocks.at(pro->selected).kind, BlockKind::amp);
        QCOMPARE(pro->saved, pro->blocks);
        QCOMPARE(pro->demoHead, pro->blocks);

        // The PRO has newer firmware: its display is told so.
        demo.clock.advance(2000);
        QCOMPARE(demoService(pro).notices(),
                 QStringList{QStringLiteral("Firmware 2.3.0 is available. Update it from the Brevado app.")});

        // CORE lists only radios: the stronger one, Wi-Fi, is used. It has no newer firmware.
        const DeviceSessionPtr core = demo.connect(1);
        QVERIFY(core);
        QCOMPARE(core->service->transport(), Transport::wifi);
        QCOMPARE(demo.state.session, core);
        // The sessions keep the order in which they were connected. Making one current does not
        // move it in the list.
        QCOMPARE(keysOf(demo.state.sessions), (QStringList{QStringLiteral("BV-PRO-04A7"), core->key()}));
        demo.clock.advance(2000);
        QVERIFY(demoService(core).notices().isEmpty());

        // A pedal already connected is made current again, not connected twice.
        const DeviceSessionPtr again = demo.connect(0);
        QCOMPARE(again, pro);
        QCOMPARE(demo.state.session, pro);
        QCOMPARE(demo.state.sessions.size(), 2);
    }

    void connectOverAChosenTransport()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0, Transport::bluetooth);
        QVERIFY(pro);
        QCOMPARE(pro->service->transport(), Transport::bluetooth);
    }

    void bestTransport_data()
    {
        QTest::addColumn<QList<Transport>>("transports");
        QTest::addColumn<Readings>("rssi");
        QTest::addColumn<Transport>("best");
        using enum Transport;
        // USB wins although it has no reading and is listed second, while Wi-Fi has a strong one.
        QTest::newRow("USB first") << QList{wifi, usb} << Readings{{wifi, -30}} << usb;
        QTest::newRow("strongest radio") << QList{wifi, bluetooth} << Readings{{wifi, -80}, {bluetooth, -60}}
                                         << bluetooth;
        // Bluetooth has no reading and counts as -100, so Wi-Fi wins with -99 even though it is
        // listed second. The row would fail if a missing reading counted as 0.
        QTest::newRow("missing reading counts as -100") << QList{bluetooth, wifi} << Readings{{wifi, -99}} << wifi;
        // Both count as -100. The first in the list wins, so a later transport must be strictly
        // stronger to replace it.
        QTest::newRow("equal readings keep the order") << QList{bluetooth, wifi} << Readings{} << bluetooth;
    }

    void bestTransport()
    {
        QFETCH(QList<Transport>, transports);
        QFETCH(Readings, rssi);
        QFETCH(Transport, best);
        QCOMPARE(AppState::bestTransport(DeviceInfo{.transports = transports, .rssi = rssi}), best);
    }

    void switchingSessions()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        const DeviceSessionPtr core = demo.connect(1);
        demo.state.dragging = true;
        QSignalSpy changed(&demo.state, &AppState::changed);
        // `core` was connected last and is already current, so this must do nothing: no signal,
        // and a drag in progress survives. A real switch does end the drag.
        demo.state.switchTo(core);
        QCOMPARE(changed.size(), 0);
        QVERIFY(demo.state.dragging);
        demo.state.switchTo(pro);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(demo.state.session, pro);
        QVERIFY(!demo.state.dragging);
    }

    void eventsOfThePedalChangeItsSession()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        const DeviceSessionPtr core = demo.connect(1);
        QCOMPARE(demo.state.session, core);
        MockDeviceService &pedal = demoService(pro);

        // Events of a background session reach that session.
        const std::optional<PedalKnobTurn> turn = pedal.simulateKnobOnPedal();
        // The simulated turn reports which block and parameter it moved and to what value, so the
        // test does not depend on which knob the mock picks.
        QVERIFY(turn);
        FakeClock::settle();
        QCOMPARE(pro->blocks.at(turn->block).params.at(turn->param).value, turn->value);
        QVERIFY(pro->dirty);
        QVERIFY(!core->dirty);

        const bool wasOn = pro->blocks.at(2).on;
        pedal.simulateToggleOnPedal(2);
        FakeClock::settle();
        QCOMPARE(pro->blocks.at(2).on, !wasOn);

        // Leftovers of an edited preset are put in place so that their clearing can be seen. The
        // index 999 lies far outside any chain here and must be brought back to the last block,
        // not kept.
        pro->undo.append(pro->blocks);
        pro->comparing = true;
        pro->selected = 999;
        const qint64 before = pro->current;
        pedal.simulateFootswitch();
        FakeClock::settle();
        // The footswitch steps to the next preset and wraps from the last to the first: with 4
        // presets, 3 would be followed by 0.
        QCOMPARE(pro->current, (before + 1) % pro->presets.size());
        QVERIFY(pro->undo.isEmpty());
        QVERIFY(!pro->dirty);
        QVERIFY(!pro->comparing);
        QCOMPARE(pro->saved, pro->blocks);
        QCOMPARE(pro->selected, pro->blocks.size() - 1);

        // Out-of-range events are ignored.
        pro->dirty = false;
        // The first event names an existing block but a parameter that does not exist; the second
        // names a missing block. Each index needs its own range check before the chain is touched.
        demo.send(pro, std::make_shared<ParamChanged>(0, 99, 1.0));
        demo.send(pro, std::make_shared<BlockToggled>(99, true));
        QVERIFY(!pro->dirty);

        demo.send(pro, std::make_shared<DeviceFailure>(QStringLiteral("Refused")));
        // The message reaches the state's common notice although the session it came from is in
        // the background.
        QCOMPARE(demo.state.notice, QStringLiteral("Refused"));
    }

    void linkTroubleUntilClosedOrSwitched()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        demo.send(pro, LinkTrouble::instance());
        QVERIFY(pro->linkTrouble);
        demo.state.closeLinkNotice();
        QVERIFY(!pro->linkTrouble);

        demo.send(pro, LinkTrouble::instance());
        // The trouble flag is raised again first, so its clearing can be credited to the switch.
        // The session stays the same object and gets its service on the new transport.
        QCoro::Task<> switching = demo.state.switchTransport(pro, Transport::wifi);
        demo.clock.advance(500);
        QVERIFY(awaitTask(std::move(switching), 2000).ok());
        QVERIFY(!pro->linkTrouble);
        QCOMPARE(pro->service->transport(), Transport::wifi);
    }

    void aLostDemoLinkIsReadOnlyAndStays()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        demo.send(pro, LinkLost::instance());
        QVERIFY(pro->linkLost);
        QVERIFY(!demo.state.canEdit());
        // Time passes to show that the lost session is not dropped later by a timer either. It
        // stays listed, read-only.
        demo.clock.advance(5000);
        QCOMPARE(demo.state.sessions, QList<DeviceSessionPtr>{pro});
    }

    void disconnectDropsTheSession()
    {
        Demo demo;
        demo.scan();
        const DeviceSessionPtr pro = demo.connect(0);
        const DeviceSessionPtr core = demo.connect(1);
        demo.state.disconnect(core);
        QCOMPARE(demo.state.sessions, QList<DeviceSessionPtr>{pro});
        QCOMPARE(demo.state.session, pro);
        // Both keys are marked although one pedal was dropped: pedals still listed at a disconnect
        // are not picked up again by the automatic rule.
        QCOMPARE(demo.state.tried, (QSet<QString>{pro->key(), core->key()}));
        demo.state.disconnect(pro);
        QVERIFY(demo.state.sessions.isEmpty());
        QVERIFY(!demo.state.session);
        QVERIFY(!demo.state.live());
        QVERIFY(!demo.state.canEdit());
        // With no session there is no device to return a reference to, so device() throws. Callers
        // have to check `session` first.
        QVERIFY_THROWS_EXCEPTION(StateError, demo.state.device());
    }

    void unavailableOnlyOnALivePedal()
    {
        Demo demo;
        demo.connect(0);
        // On a demo pedal this returns false and leaves no notice, so the caller may go on.
        QVERIFY(!demo.state._unavailable());
        QVERIFY(!demo.state.notice);
    }

    // ---- merging live snapshots ----

    void snapshotWithNewValuesKeepsTheObjects()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        demo.send(pro, std::make_shared<LiveSnapshot>(
                           snapshotOf({block(QStringLiteral("Drive")), block(QStringLiteral("Amp"), BlockKind::amp)})));
        QCOMPARE(pro->blocks.size(), 2);
        // The demo's selected amp is found again by its name.
        QCOMPARE(pro->selected, 1);
        QCOMPARE(pro->bpm, 96);
        pro->dirty = true;
        // Addresses are compared to prove that the merge updates blocks in place. Reading through
        // as_const matters: non-const access to a shared QList can detach it, which copies the
        // elements and changes the very addresses under test.
        const Block *amp = &std::as_const(pro->blocks).at(1);
        const Param *gain = &std::as_const(amp->params).at(0);

        QList<Block> changed = {block(QStringLiteral("Drive")), block(QStringLiteral("Amp"), BlockKind::amp)};
        changed[1].params[0].value = 9;
        changed[1].on = true;
        changed[1].type = 0;
        demo.send(pro, std::make_shared<LiveSnapshot>(snapshotOf(changed)));
        // Same names and ranges, new values: block and parameter are still the same objects and
        // hold the new values, so pointers taken before the merge still work.
        QCOMPARE(&std::as_const(pro->blocks).at(1), amp);
        QCOMPARE(&std::as_const(amp->params).at(0), gain);
        QCOMPARE(gain->value, 9.0);
        QVERIFY(amp->on);
        QCOMPARE(pro->selected, 1);
        // Same preset: the edits stay unsaved.
        QVERIFY(pro->dirty);

        // Another preset's name clears the unsaved mark.
        demo.send(pro, std::make_shared<LiveSnapshot>(snapshotOf(changed, QStringLiteral("Crunch"))));
        QVERIFY(!pro->dirty);
    }

    void theFirstSnapshotKeepsTheObjectsOfTheConnectedChain()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        const Block *first = &std::as_const(pro->blocks).at(0);
        const Param *param = &std::as_const(first->params).at(0);
        DeviceSnapshot snapshot = snapshotOf(pro->blocks);
        // Writing through [] detaches the snapshot's lists from the session's, so the session
        // keeps its old value and its addresses until the event arrives.
        snapshot.blocks[0].params[0].value = snapshot.blocks[0].params[0].max;
        demo.send(pro, std::make_shared<LiveSnapshot>(snapshot));
        QCOMPARE(&std::as_const(pro->blocks).at(0), first);
        QCOMPARE(&std::as_const(first->params).at(0), param);
        QCOMPARE(param->value, param->max);
        // The saved chain is a copy of its own.
        QVERIFY(pro->saved.at(0).params.at(0).value != param->max);
    }

    void snapshotWithAnotherChainFollowsTheSelection()
    {
        Demo demo;
        const DeviceSessionPtr pro = demo.connect(0);
        demo.send(pro, std::make_shared<LiveSnapshot>(
                           snapshotOf({block(QStringLiteral("Drive")), block(QStringLiteral("Amp"), BlockKind::amp)})));
        pro->selected = 1;
        demo.send(pro, std::make_shared<LiveSnapshot>(
                           snapshotOf({block(QStringLiteral("Gate")), block(QStringLiteral("Drive")),
                                       block(QStringLiteral("Amp"), BlockKind::amp)})));
        QCOMPARE(pro->blocks.size(), 3);
        // The selection follows the block's name, not its index: "Amp" moves from 1 to 2 when
        // "Gate" is put in front.
        QCOMPARE(pro->selected, 2);

        demo.send(pro, std::make_shared<LiveSnapshot>(
                           snapshotOf({block(QStringLiteral("Gate")), block(QStringLiteral("Cab"))})));
        // "Amp" is gone from the chain, so there is nothing to follow and the selection falls back
        // to the first block.
        QCOMPARE(pro->selected, 0);

        QList<Block> other = {block(QStringLiteral("Gate")), block(QStringLiteral("Cab"))};
        // The names stay the same but a range changes from 10 to 20. The new range must reach the
        // session, and the selection must stay where it is.
        other[1].params[0].max = 20;
        pro->selected = 1;
        demo.send(pro, std::make_shared<LiveSnapshot>(snapshotOf(other)));
        QCOMPARE(pro->blocks.at(1).params.at(0).max, 20.0);
        QCOMPARE(pro->selected, 1);

        demo.send(pro, std::make_shared<LiveSnapshot>(snapshotOf({})));
        QVERIFY(pro->blocks.isEmpty());
        // With an empty chain the index 0 points at no block, so code using `selected` has to
        // check the chain's size first.
        QCOMPARE(pro->selected, 0);
    }

    // ---- the automatic rule ----

    void automaticConnection_data()
    {
        QTest::addColumn<QList<DeviceInfo>>("found");
        QTest::addColumn<QStringList>("connected");
        const QString pro = QStringLiteral("Quintavellor PRO");
        // A pedal offering USB beside the radios is left to the user; the rows further down that
        // connect list a single transport for each pedal.
        DeviceInfo everything = demoPedals().at(0);
        QTest::newRow("USB, Wi-Fi and Bluetooth") << QList{everything} << QStringList{};
        QTest::newRow("Bluetooth only") << QList{blePedal(QStringLiteral("A1"))} << QStringList{};
        QTest::newRow("firmware to read")
            << QList{usbPedal(QStringLiteral("COM3"), QStringLiteral("da leggere"))} << QStringList{};
        QTest::newRow("busy port") << QList{usbPedal(QStringLiteral("COM3"), QStringLiteral("—"),
                                                     QStringLiteral("In uso da un altro programma"))}
                                   << QStringList{};
        // Port and firmware are those of the identified pedal below; the model text alone, Italian
        // for a serial port that gave no answer, stops the connect.
        QTest::newRow("silent port") << QList{usbPedal(QStringLiteral("COM3"), QStringLiteral("2.5.3"),
                                                       QStringLiteral("USB seriale (nessuna risposta)"))}
                                     << QStringList{};
        QTest::newRow("unprobed driver") << QList{usbPedal(QStringLiteral("COM3"), QStringLiteral("2.5.3"),
                                                           QStringLiteral("USB seriale"))}
                                         << QStringList{};
        QTest::newRow("identified USB") << QList{usbPedal(QStringLiteral("COM3"))}
                                        << QStringList{QStringLiteral("COM3")};
        // A firmware of "?" does not stop the connect, unlike "da leggere". Several USB pedals are
        // connected side by side, while of several Wi-Fi pedals one is.
        QTest::newRow("several identified USB")
            << QList{usbPedal(QStringLiteral("COM3")), usbPedal(QStringLiteral("COM4"), QStringLiteral("?"), pro)}
            << QStringList{QStringLiteral("COM3"), QStringLiteral("COM4")};
        QTest::newRow("two Wi-Fi pedals: the first")
            << QList{wifiPedal(QStringLiteral("10.0.0.2:8080")), wifiPedal(QStringLiteral("10.0.0.3:8080"))}
            << QStringList{QStringLiteral("wifi:10.0.0.2:8080")};
        QTest::newRow("USB and Wi-Fi: the USB pedal is connecting")
            << QList{usbPedal(QStringLiteral("COM3")), wifiPedal(QStringLiteral("10.0.0.2:8080"))}
            << QStringList{QStringLiteral("COM3")};
    }

    void automaticConnection()
    {
        QFETCH(QList<DeviceInfo>, found);
        QFETCH(QStringList, connected);
        Listed listed;
        listed.list(found);
        QCOMPARE(listed.manager->connected, connected);
        QCOMPARE(keysOf(listed.state.sessions), connected);
        // The next scan's end connects nothing more.
        listed.manager->scanning().set(true);
        // The change from true to false marks the end of a scan and runs the rule again. Pedals
        // that are connected, or were passed over before, must give the same result.
        listed.manager->scanning().set(false);
        listed.settle();
        QCOMPARE(listed.manager->connected, connected);
    }

    void startsTheFirstScan()
    {
        Listed listed;
        // Nothing but the construction has happened, so the state itself asked for this scan.
        QCOMPARE(listed.manager->scans, 1);
    }

    void aUsbPedalOnceIdentifiedAndAgainAfterLeaving()
    {
        Listed listed;
        listed.list({usbPedal(QStringLiteral("COM3"), QStringLiteral("da leggere"), QStringLiteral("USB seriale"))});
        QVERIFY(listed.manager->connected.isEmpty());
        listed.list({usbPedal(QStringLiteral("COM3"))});
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});
        const DeviceSessionPtr session = listed.state.sessionFor(QStringLiteral("COM3"));
        QVERIFY(session);
        QCOMPARE(listed.state.session, session);

        listed.state.disconnect(session);
        // Still listed, with a different firmware text. A changed entry under the same key does
        // not undo the user's disconnect, and neither does the end of a scan.
        listed.list({usbPedal(QStringLiteral("COM3"), QStringLiteral("2.5.4"))});
        listed.manager->scanning().set(true);
        listed.manager->scanning().set(false);
        listed.settle();
        QCOMPARE(listed.manager->connected.size(), 1);

        // Leaving the list clears the mark. When the same port shows up again it counts as newly
        // plugged in and is connected a second time.
        listed.list({});
        listed.list({usbPedal(QStringLiteral("COM3"))});
        QCOMPARE(listed.manager->connected.size(), 2);
        QVERIFY(listed.state.sessionFor(QStringLiteral("COM3")));
    }

    void aNetworkPedalOnlyWhenNothingIsConnected()
    {
        Listed listed;
        listed.list({usbPedal(QStringLiteral("COM3"))});
        listed.list({usbPedal(QStringLiteral("COM3")), wifiPedal(QStringLiteral("10.0.0.2:8080"))});
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});

        listed.state.disconnect(listed.state.sessionFor(QStringLiteral("COM3")));
        listed.list({wifiPedal(QStringLiteral("10.0.0.2:8080"))});
        // Still listed at the disconnect: not connected again by itself.
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});
        // A different address was not listed at the disconnect, so it carries no mark, and with no
        // session left the rule may take it.
        listed.list({wifiPedal(QStringLiteral("10.0.0.3:8080"))});
        QCOMPARE(listed.manager->connected,
                 (QStringList{QStringLiteral("COM3"), QStringLiteral("wifi:10.0.0.3:8080")}));
    }

    void aNetworkPedalWaitsForAConnectionRunning()
    {
        Listed listed;
        listed.manager->hold = true;
        listed.list({usbPedal(QStringLiteral("COM3"))});
        // The 100 ms delay is over but the gate is still closed, so the connect is caught
        // half-way. A running connect blocks a network pedal just as a session does.
        QVERIFY(listed.state.connecting.contains(QStringLiteral("COM3")));
        listed.list({usbPedal(QStringLiteral("COM3")), wifiPedal(QStringLiteral("10.0.0.2:8080"))});
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});
        listed.manager->release();
        listed.settle();
        QVERIFY(listed.state.connecting.isEmpty());
        QCOMPARE(keysOf(listed.state.sessions), QStringList{QStringLiteral("COM3")});
    }

    void aFailedConnectIsLoggedAndRetriedOnlyForUsb()
    {
        Listed listed;
        listed.manager->failing = {QStringLiteral("COM3"), QStringLiteral("wifi:10.0.0.2:8080")};
        listed.list({usbPedal(QStringLiteral("COM3")), wifiPedal(QStringLiteral("10.0.0.2:8080"))});
        // The network pedal is not tried in the same pass, because the USB connect was still
        // running when the rule looked at it.
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});
        QVERIFY(listed.state.sessions.isEmpty());
        QVERIFY(listed.state.connecting.isEmpty());
        QCOMPARE(listed.logged, QStringList{QStringLiteral("connect COM3: No answer")});
        // A failed USB pedal stays unmarked, so the end of the next scan may try it again. A
        // failed network pedal keeps its mark, as the second half of the test shows.
        QVERIFY(!listed.state.tried.contains(QStringLiteral("COM3")));

        // The end of the next scan tries the USB pedal again; the network pedal goes first in
        // line when nothing is connecting.
        listed.manager->failing = {QStringLiteral("wifi:10.0.0.2:8080")};
        listed.manager->scanning().set(true);
        listed.manager->scanning().set(false);
        listed.settle();
        QCOMPARE(listed.manager->connected, (QStringList{QStringLiteral("COM3"), QStringLiteral("COM3")}));
        QCOMPARE(keysOf(listed.state.sessions), QStringList{QStringLiteral("COM3")});

        Listed network;
        network.manager->failing = {QStringLiteral("wifi:10.0.0.2:8080")};
        network.list({wifiPedal(QStringLiteral("10.0.0.2:8080"))});
        QVERIFY(network.state.tried.contains(QStringLiteral("wifi:10.0.0.2:8080")));
        network.manager->scanning().set(true);
        network.manager->scanning().set(false);
        network.settle();
        QCOMPARE(network.manager->connected, QStringList{QStringLiteral("wifi:10.0.0.2:8080")});
    }

    // ---- dispose ----

    void disposeEndsEverything()
    {
        Listed listed;
        listed.list({usbPedal(QStringLiteral("COM3"))});
        const DeviceSessionPtr session = listed.state.sessionFor(QStringLiteral("COM3"));
        // Fetched before the dispose, so the test can still emit on this service afterwards. The
        // `session` pointer held by the test keeps the session available for the last check.
        QPointer<DeviceService> service = session->service.get();
        QSignalSpy changed(&listed.state, &AppState::changed);
        listed.state.dispose();
        QVERIFY(listed.state.disposed);
        QVERIFY(listed.manager->disposed);
        QVERIFY(listed.state.sessions.isEmpty());
        // The change is made through update(), the route that normally announces it. After dispose
        // no signal may follow, neither from this nor from a newly listed pedal.
        listed.state.update([&] { listed.state.notice = QStringLiteral("x"); });
        listed.list({usbPedal(QStringLiteral("COM4"))});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(listed.manager->connected, QStringList{QStringLiteral("COM3")});
        // The service was told to stop: its events no longer arrive.
        Q_EMIT service->events(LinkTrouble::instance());
        FakeClock::settle();
        QVERIFY(!session->linkTrouble);
    }

    void aConnectEndingAfterDisposeLeavesNoSession()
    {
        Listed listed;
        listed.manager->hold = true;
        // Started by hand and without advancing the clock, so at the dispose the connect is still
        // in its 100 ms delay.
        QCoro::Task<DeviceSessionPtr> task = listed.state.connect(usbPedal(QStringLiteral("COM3")));
        listed.state.dispose();
        // The gate is completed before the connect reaches it. The connect took its copy at the
        // start, so it passes straight through once the delay ends.
        listed.manager->release();
        listed.settle();
        const Outcome<DeviceSessionPtr> outcome = awaitTask(std::move(task), 2000);
        QVERIFY(outcome.ok());
        // The task ends normally with a null session instead of an exception, so callers of
        // connect() have to test the pointer as well as the outcome.
        QVERIFY(!*outcome.value);
        QVERIFY(listed.state.sessions.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
