/*
 * Runs whole sessions against a simulated pedal and compares the commands sent, the events emitted
 * and the state kept. A command goes from the session through its ZarvoClient to a
 * ScriptedTransport, whose responder asks the PedalEngine, and the reply takes the same way back;
 * SessionRecorder collects events and log lines. A typical test calls start() for the first full
 * read, changes the engine or a session field, lets time pass with poll() and then looks at what
 * was sent since the last mark(). Time comes from a FakeClock, so delays and latencies are exact.
 * The Bluetooth tests put the engine behind a BleFront and a fake central instead.
 */
#include "await_task.h"
#include "fake_ble_central.h"
#include "fake_clock.h"
#include "pedal_sim/ble_front.h"
#include "pedal_sim_support.h"
#include "scripted_transport.h"
#include "session_recorder.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/ble_transport.h"

#include <QFile>
#include <QTest>

namespace {

using Session = QuintavellorUsbService;

const QString kPreset = QStringLiteral("root\\app\\preset");
// The snapshot shows this value ten times as large: 0.45 on the pedal appears as 4.5.
const QString kDriveGain = QStringLiteral("root\\app\\drive\\gain");
const QString kBluetoothId = QStringLiteral("C0:FF:EE:00:00:01");

pedalsim::PedalTree fixture(const QString &name = QStringLiteral("quintavellor_pro.json"))
{
    return pedalsim::PedalTree::fromFile(simtest::fixturePath(name));
}

// The small chain of tree text, without the node at `path`.
pedalsim::PedalTree smallChainWithout(const QString &path)
{
    QFile file(simtest::testTreePath(QStringLiteral("mapping_chain.txt")));
    // The function has to return a tree, so QVERIFY, which leaves with a bare return, cannot be
    // used; a missing fixture aborts the run.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Each line of tree text is a path, a colon and its JSON. The colon is part of the comparison
    // so that nodes whose path merely begins with the same text stay in.
    lines.removeIf([&path](const QString &line) { return line.startsWith(path + u':'); });
    return pedalsim::PedalTree::fromTreeText(lines.join(u'\n'));
}

DeviceInfo pedalInfo()
{
    DeviceInfo info;
    info.key = QStringLiteral("QVP-24-0042-7F3A");
    info.model = QStringLiteral("Quintavellor PRO");
    info.name = QStringLiteral("Stage left");
    info.firmware = QStringLiteral("2.5.3");
    info.live = true;
    return info;
}

// Runs the event loop long enough for every request of a poll step to go round.
void idle()
{
    // A read sends its requests one after another, each waiting for the reply before it, so a
    // single turn of the event loop may not finish it.
    for (int i = 0; i < 10; ++i)
        FakeClock::settle();
}

// A simulated pedal on an in-memory link whose requests a test may hold, and a session over it
// on a clock that only moves when the test says so.
struct Pedal : simtest::SessionRecorder
{
    explicit Pedal(pedalsim::PedalTree tree = fixture(), Transport transport = Transport::usb)
        : engine(std::make_unique<pedalsim::PedalEngine>(std::move(tree)))
    {
        // The responder keeps a pointer to this object, so a Pedal must stay where it was built.
        link->setResponder([this](const QString &command) { return answer(command); });
        session = std::make_unique<Session>(std::make_unique<ZarvoClient>(link, 35000, &clock), pedalInfo(),
                                            Session::pollIntervalFor(transport), std::nullopt, transport, &clock);
        // Recording starts before the first read, so a test can also show that this read emits
        // nothing.
        follow(*session);
    }

    // Asks the simulated pedal directly, past the link, so the question does not show up among the
    // recorded requests. The reply reflects the pedal's state at the moment of the call.
    QString answer(const QString &command) const { return QString::fromUtf8(simtest::reply(*engine, command)); }

    // The first full read; the test fails when it does.
    bool start()
    {
        const auto outcome = awaitTask(session->fetchSnapshot());
        if (!outcome.ok())
            qWarning() << "fetchSnapshot failed:" << outcome.errorText();
        // Whatever the first read set going has to settle before the mark, or it would be counted
        // as part of the test's own step.
        idle();
        mark();
        return outcome.ok();
    }

    // Lets the poll run for `ms`.
    void poll(qint64 ms)
    {
        // Advancing makes the timers due; the turns after it let the reads they started run to
        // their end, unless a request is held.
        clock.advance(ms);
        idle();
    }

    // Forgets what was sent and seen so far.
    void mark()
    {
        // The link's record of requests is not cleared; its length is remembered instead, and
        // sent() returns what came after it.
        seen = link->requests().size();
        forget();
    }

    // A held request is included as soon as it has gone out, even though no reply has come yet.
    QStringList sent() const { return link->requests().mid(seen); }

    // Lets a focused poll read run until the drive block, whose read is held.
    void holdDriveRead()
    {
        // The turn is an index into the chain's blocks, and the drive is at index 2 in the default
        // fixture.
        session->focusTurn = 2; // the drive block comes next
        // Scripted answers are used up in the order of the requests. The first two are given
        // explicitly only to place the hold on the third request, the one for the drive block.
        link->reply(answer(QStringLiteral("browse root\\app\\preset")))
            .reply(answer(QStringLiteral("browse root\\app\\output\\vol")))
            .hold();
        poll(Session::pollIntervalMs);
    }

    // Answers a held request with what the pedal holds now.
    void releaseHeld()
    {
        // The reply is worked out now, not when the request was sent, so a change made to the
        // engine meanwhile is part of it. The held request must still be the latest one, as its
        // text is taken from the end of the record.
        link->release(answer(link->requests().last()));
        idle();
    }

    // The order of these members matters: the session comes last and is destroyed first, while the
    // clock, the engine and the link it works with still exist. The recorder is the base class and
    // goes after all of them.
    FakeClock clock;
    std::unique_ptr<pedalsim::PedalEngine> engine;
    std::shared_ptr<ScriptedTransport> link = ScriptedTransport::create();
    qsizetype seen = 0;
    std::unique_ptr<Session> session;
};

// The first parameter with this name wins. A block or name that is not there aborts the run,
// rather than giving a number that a comparison might accept.
double paramValue(const DeviceSnapshot &snapshot, const QString &blockPath, const QString &name)
{
    for (const Block &block : snapshot.blocks)
        if (block.nodePath == blockPath)
            for (const Param &param : block.params)
                if (param.name == name)
                    return param.value;
    qFatal("no parameter %s in %s", qPrintable(name), qPrintable(blockPath));
}

// The simulated pedal on Bluetooth: its Bluetooth front behind a fake central, the link open.
struct BluetoothPedal
{
    BluetoothPedal()
    {
        central.addPedal(kBluetoothId, &front);
        auto opened = awaitTask(openBle(kBluetoothId, &central, &clock));
        if (!opened.ok())
            qFatal("openBle: %s", qPrintable(opened.errorText()));
        // The link is shared with the client that a test builds later, so the test can still
        // switch its signal strength on and look at its state.
        link = *opened.value;
    }

    // Each member below relies on earlier ones: the front on the engine, the central on the clock,
    // the link on the central. Changing the order would leave one of them with something not yet
    // built, or already gone.
    FakeClock clock;
    std::unique_ptr<pedalsim::PedalEngine> engine = simtest::realisticPedal();
    pedalsim::BleFront front{engine.get()};
    FakeBleCentral central{&clock};
    std::shared_ptr<BleLink> link;
};

// The pointers are parameters, which a coroutine copies into its own frame, so nothing depends on
// the lambda that starts it. The result is 7 if the session is still marked exclusive once the
// gate opens, and 0 if not.
QCoro::Task<int> exclusiveWork(Session *session, Completion<> *gate)
{
    co_await *gate;
    co_return session->exclusiveBusy ? 7 : 0;
}

} // namespace

// Needed for the table of Wi-Fi states, which has a WifiStatus column.
Q_DECLARE_METATYPE(WifiStatus)

class TestQuintavellorService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The caller gets the first snapshot as the task's result. Emitting it as an event too would
    // announce a change where there was none, so the event list must stay empty even after the
    // loop has run.
    void firstReadGivesTheSnapshotAndNoEvent()
    {
        Pedal pedal;
        const auto outcome = awaitTask(pedal.session->fetchSnapshot());
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        const DeviceSnapshot &snapshot = *outcome.value;
        QCOMPARE(snapshot.blocks.size(), 9);
        QCOMPARE(snapshot.blocks.at(2).nodePath, QStringLiteral("root\\app\\drive"));
        QCOMPARE(snapshot.blocks.at(2).types, (QStringList{"Green Wasp", "Goldfinch"}));
        QCOMPARE(snapshot.presets.at(snapshot.current).name, QStringLiteral("Clean Sparkle"));
        QCOMPARE(snapshot.settings.pedalName, QStringLiteral("Stage left"));
        QCOMPARE(snapshot.settings.tempo, 120); // "root\app\output\tempo_bpm" of the tree
        QCOMPARE(pedal.session->_mapped.snapshot, snapshot);
        // The lists were read: slotted names and plain names.
        QCOMPARE(pedal.session->lists.value(QStringLiteral("root\\nam_drive")),
                 (QStringList{"Green Wasp", "Goldfinch"}));
        // One list is kept in two forms: under its own path the names alone, and under the path
        // with #slots one entry per slot, empty ones included. Here two names sit in six slots.
        QCOMPARE(pedal.session->lists.value(QStringLiteral("root\\nam_drive#slots")).size(), 6);
        QVERIFY(pedal.session->listNodes.contains(QStringLiteral("root\\presets")));
        QCOMPARE(pedal.session->presetSlots().size(), 16);
        QCOMPARE(pedal.session->presetNames(),
                 (QStringList{"Clean Sparkle", "Crunch", "Lead Boost", "Ambient Wash", "Blues Edge"}));
        QCOMPARE(pedal.session->listRefFor(LibraryKind::presets), QStringLiteral("root\\presets"));
        QCOMPARE(pedal.session->listRefFor(LibraryKind::zramps), QStringLiteral("root\\zramp_list"));
        // The baseline holds the undoable nodes, not the preset or the underscore nodes.
        QVERIFY(pedal.session->baseline.contains("root\\app\\drive\\gain"));
        QVERIFY(pedal.session->baseline.contains("root\\app\\router"));
        QVERIFY(!pedal.session->baseline.contains("root\\app\\preset"));
        QVERIFY(!pedal.session->baseline.contains("root\\app\\amp\\_cpu"));
        // The loaded preset's name is kept apart from the baseline, because it is not an undoable
        // value yet a later read must be able to notice that it changed.
        QCOMPARE(simtest::js(pedal.session->baselinePreset), simtest::js(Json("Clean Sparkle")));
        QVERIFY(!pedal.session->modified());
        idle();
        QVERIFY(pedal.events.isEmpty());
        // The latency is 0 because the fake clock did not move during the read.
        QCOMPARE(pedal.session->quality().value(), (LinkQuality{Transport::usb, std::nullopt, 0, 0}));
    }

    // The first request is held while the clock moves 37 ms, and the remaining ones are answered
    // with no time passing, so the latency shown is exactly 37.
    void firstReadTimesTheLink()
    {
        Pedal pedal;
        pedal.link->hold();
        auto fetching = pedal.session->fetchSnapshot();
        idle();
        pedal.clock.advance(37);
        pedal.releaseHeld();
        QVERIFY(awaitTask(std::move(fetching)).ok());
        QCOMPARE(pedal.session->quality().value().latencyMs, 37);
    }

    void aFailedFirstReadGoesToTheCallerAndStartsNoPoll()
    {
        Pedal pedal;
        pedal.link->setResponder([&pedal](const QString &command) {
            // One list in the middle of the first read fails, after other requests have already
            // been answered. The error must reach the caller unchanged.
            if (command == QStringLiteral("browse root\\ir_list"))
                throw StateError(QStringLiteral("USB disconnessa"));
            return pedal.answer(command);
        });
        const auto outcome = awaitTask(pedal.session->fetchSnapshot());
        QCOMPARE(outcome.errorText(), QStringLiteral("USB disconnessa"));
        QVERIFY(pedal.session->lists.isEmpty()); // a failed list read keeps the former lists
        pedal.mark();
        // Thirty seconds is longer than the interval of the full read, so silence here shows that
        // no poll timer was started at all.
        pedal.poll(30'000);
        QVERIFY(pedal.sent().isEmpty());
        QVERIFY(pedal.events.isEmpty());
    }

    void aSessionDisposedDuringTheFirstReadFailsConnectionClosed()
    {
        Pedal pedal;
        pedal.link->hold();
        auto fetching = pedal.session->fetchSnapshot();
        idle();
        pedal.session->dispose();
        // The reply arrives after the session was disposed. It must not start the poll, and the
        // waiting caller still gets an error instead of hanging.
        pedal.releaseHeld();
        const auto outcome = awaitTask(std::move(fetching));
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Connection closed"));
        QCOMPARE(pedal.session->pollTimer, nullptr);
        QCOMPARE(pedal.link->closeCalls(), 1);
    }

    void theFocusedReadTakesEveryBlockInTurn()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        const QStringList blocks = pedal.session->_mapped.blockPaths;
        QCOMPARE(blocks.size(), 9);
        // Ten turns for nine blocks: the last one has index 9 % 9 = 0 and shows that the round
        // starts over with the first block.
        for (int turn = 0; turn < 10; ++turn) {
            pedal.mark();
            pedal.poll(Session::pollIntervalMs);
            QCOMPARE(pedal.sent(), (QStringList{"browse root\\app\\preset", "browse root\\app\\output\\vol",
                                                "browse " + blocks.at(turn % 9)}));
            // The count covers the three reads of preset, volume and block; the time is 0 because
            // the fake clock stands still while they run.
            QCOMPARE(pedal.logLines, QStringList{"read 3 blocks: 0 ms"});
        }
    }

    void theFocusedBlockIsReadEveryTime()
    {
        Pedal pedal(pedalsim::PedalTree::fromFile(simtest::testTreePath(QStringLiteral("mapping_chain.txt"))));
        QVERIFY(pedal.start());
        pedal.session->focusPath = QStringLiteral("root\\app\\amp");
        const QStringList blocks = pedal.session->_mapped.blockPaths; // gate, drive, amp, ir
        QStringList counts;
        for (int turn = 0; turn < 4; ++turn) {
            pedal.mark();
            pedal.poll(Session::pollIntervalMs);
            QStringList expected = {"browse root\\app\\preset", "browse root\\app\\output\\vol",
                                    "browse root\\app\\amp"};
            // When the turn reaches the focused block itself, it is read once, not twice. That
            // happens at turn 2, which is why the third log line counts three reads and the others
            // four.
            if (blocks.at(turn) != QStringLiteral("root\\app\\amp"))
                expected << "browse " + blocks.at(turn);
            QCOMPARE(pedal.sent(), expected);
            counts << pedal.logLines;
        }
        QCOMPARE(counts, (QStringList{"read 4 blocks: 0 ms", "read 4 blocks: 0 ms", "read 3 blocks: 0 ms",
                                      "read 4 blocks: 0 ms"}));
    }

    // The fixed part of a focused read shrinks with what the pedal has: no volume node means no
    // volume request, and a focus on an unknown block adds nothing.
    void withoutVolumeAndFocusThePresetAndOneBlock()
    {
        Pedal pedal(smallChainWithout(QStringLiteral("root\\app\\output\\vol")));
        QVERIFY(pedal.start());
        pedal.session->focusPath = QStringLiteral("root\\app\\nothing"); // a block the pedal lacks is not read
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.sent(), (QStringList{"browse root\\app\\preset", "browse root\\app\\gate"}));
        QCOMPARE(pedal.logLines, QStringList{"read 2 blocks: 0 ms"});
    }

    void aFullReadEvery20Seconds()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // At 400 ms a tick, 19,600 ms are 49 ticks, and the 50th falls exactly on 20 s.
        pedal.poll(19'600); // 49 ticks: focused reads only
        QVERIFY(!pedal.sent().contains(QStringLiteral("browse root\\app")));
        pedal.mark();
        pedal.poll(400); // 20 s after the session was made
        // The full read replaces the focused read on its tick, so this is the one request sent.
        QCOMPARE(pedal.sent(), QStringList{"browse root\\app"});
        QCOMPARE(pedal.logLines.first(), QStringLiteral("periodic full read"));
        pedal.mark();
        // The next interval starts at the full read just done, so the following one is due at 40
        // s.
        pedal.poll(19'600);
        QVERIFY(!pedal.sent().contains(QStringLiteral("browse root\\app")));
        pedal.poll(400);
        QVERIFY(pedal.sent().contains(QStringLiteral("browse root\\app")));
    }

    void theWifiStateEvery10Seconds()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // With both leaf nodes known, the poll asks for just these two instead of the whole Wi-Fi
        // folder.
        pedal.session->knownPaths = {QStringLiteral("root\\sys\\wifi\\ssid"), QStringLiteral("root\\sys\\wifi\\state")};
        // The first read took the state from the whole pedal tree; the pedal then joins another network.
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{"Rehearsal Room", WifiState::connected}));
        pedal.engine->setValue(QStringLiteral("root\\sys\\wifi\\ssid"), "Studio");
        // Up to 9.6 s the status stays as the first read left it, although the pedal is already on
        // the other network.
        pedal.poll(9'600);
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{"Rehearsal Room", WifiState::connected}));
        pedal.mark();
        pedal.poll(400);
        // On this tick the Wi-Fi read takes the place of the focused read.
        QCOMPARE(pedal.sent(), (QStringList{"browse root\\sys\\wifi\\ssid", "browse root\\sys\\wifi\\state"}));
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{"Studio", WifiState::connected}));
        // The full read at 20 s comes before the Wi-Fi read that is also due.
        pedal.poll(9'600);
        pedal.mark();
        pedal.poll(400);
        QCOMPARE(pedal.sent(), QStringList{"browse root\\app"});
        pedal.mark();
        // The Wi-Fi read that gave way at 20 s is not lost; it takes the next tick, at 20.4 s.
        pedal.poll(400);
        QCOMPARE(pedal.sent(), (QStringList{"browse root\\sys\\wifi\\ssid", "browse root\\sys\\wifi\\state"}));
    }

    void wifiWithoutItsNodesReadsTheFolder()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // Just the folder is known, not the ssid and state inside it, so the session reads the
        // folder and learns its nodes from the reply, the password node among them.
        pedal.session->knownPaths = {QStringLiteral("root\\sys\\wifi")};
        pedal.engine->tree().setValue(QStringLiteral("root\\sys\\wifi\\state"), "DISCONNECTED");
        pedal.poll(10'000);
        QVERIFY(pedal.sent().contains(QStringLiteral("browse root\\sys\\wifi")));
        QVERIFY(pedal.session->knownPaths.contains(QStringLiteral("root\\sys\\wifi\\password")));
        QCOMPARE(pedal.session->wifi().value(), (WifiStatus{"", WifiState::disconnected}));
    }

    void noWifiReadWhileJoining()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.session->knownPaths = {QStringLiteral("root\\sys\\wifi\\ssid"), QStringLiteral("root\\sys\\wifi\\state")};
        // While a join is running, the network state passes through values that should not be
        // shown, so the poll leaves it alone and uses the tick for a focused read instead.
        pedal.session->joiningWifi = true;
        const WifiStatus loaded = pedal.session->wifi().value();
        pedal.engine->setValue(QStringLiteral("root\\sys\\wifi\\state"), "DISCONNECTED");
        pedal.poll(10'000);
        QVERIFY(!pedal.sent().contains(QStringLiteral("browse root\\sys\\wifi\\state")));
        QVERIFY(pedal.sent().contains(QStringLiteral("browse root\\app\\preset")));
        // An explicit refresh obeys the same rule and hands back the status already held, although
        // the pedal now reports DISCONNECTED.
        const auto outcome = awaitTask(pedal.session->refreshWifiStatus());
        QCOMPARE(*outcome.value, loaded);
    }

    // The name is kept while connected or connecting and emptied in the three other known states.
    // A text that is not known exactly, even one differing only in case, leaves the whole status
    // as it was, so the name Home is not taken over either.
    void wifiStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<WifiStatus>("status");
        const WifiStatus before{"Old", WifiState::connected};
        QTest::newRow("connected") << "CONNECTED" << WifiStatus{"Home", WifiState::connected};
        QTest::newRow("connecting") << "CONNECTING" << WifiStatus{"Home", WifiState::connecting};
        QTest::newRow("disconnected: no name") << "DISCONNECTED" << WifiStatus{"", WifiState::disconnected};
        QTest::newRow("disconnecting") << "DISCONNECTING" << WifiStatus{"", WifiState::disconnecting};
        QTest::newRow("disabled") << "DISABLED" << WifiStatus{"", WifiState::disabled};
        QTest::newRow("lower case: unchanged") << "connected" << before;
        QTest::newRow("unknown: unchanged") << "ROAMING" << before;
    }

    void wifiStates()
    {
        QFETCH(QString, state);
        QFETCH(WifiStatus, status);
        Pedal pedal;
        // A status unlike the one in the tree is set first, so that unchanged can be told apart
        // from updated.
        pedal.session->wifi().set(WifiStatus{"Old", WifiState::connected});
        pedal.session->_updateWifi(ZarvoTree::parse(
            QStringLiteral("root\\sys\\wifi\\ssid:{\"value\":\"Home\"}\nroot\\sys\\wifi\\state:{\"value\":\"%1\"}")
                .arg(state)));
        QCOMPARE(pedal.session->wifi().value(), status);
    }

    void thePollStandsStill_data()
    {
        QTest::addColumn<QString>("reason");
        // Each reason is a state in which a read would disturb other work or bring back values
        // about to be replaced; the texts are matched in the test below.
        for (const char *reason : {"pending writes", "tuner", "exclusive operation", "pedal-wide write queued",
                                   "pedal-wide drain", "replaying"})
            QTest::newRow(reason) << QString::fromLatin1(reason);
    }

    void thePollStandsStill()
    {
        QFETCH(QString, reason);
        Pedal pedal;
        QVERIFY(pedal.start());
        Session &session = *pedal.session;
        // Switches one reason on or off and leaves the others alone. A text without a branch of
        // its own ends up as replaying, so a new row needs a new branch here.
        const auto hold = [&](bool on) {
            if (reason == QStringLiteral("pending writes"))
                session.pendingWrites = on ? Json{{"root\\app\\amp\\gain", 0.5}} : Json::object();
            else if (reason == QStringLiteral("tuner"))
                session.tunerTimer = on ? pedal.clock.createTimer(&session) : nullptr;
            else if (reason == QStringLiteral("exclusive operation"))
                session.exclusiveBusy = on;
            else if (reason == QStringLiteral("pedal-wide write queued"))
                session.pendingGlobals = on ? Json{{"root\\app\\output\\vol", 3.0}} : Json::object();
            else if (reason == QStringLiteral("pedal-wide drain"))
                session.drainingGlobals = on;
            else
                session.replaying = on;
        };
        hold(true);
        // Both the 20 s full read and the 10 s Wi-Fi read fall due during the wait, and neither
        // may slip through.
        pedal.poll(25'000); // past the full read and the Wi-Fi read
        QVERIFY(pedal.sent().isEmpty());
        hold(false);
        pedal.poll(Session::pollIntervalMs);
        // The ticks that were skipped are not made up for: one full read follows, however many
        // were missed.
        QCOMPARE(pedal.sent(), QStringList{"browse root\\app"}); // the next free tick reads, the full read first
    }

    void applyingDoesNotStopThePoll()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // In contrast to the reasons above, this flag must not hold up the poll.
        pedal.session->applying = true;
        pedal.poll(Session::pollIntervalMs);
        QVERIFY(!pedal.sent().isEmpty());
    }

    void readsNeverOverlap()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.link->hold();
        pedal.poll(Session::pollIntervalMs);
        QVERIFY(pedal.session->busy);
        QCOMPARE(pedal.sent(), QStringList{"browse root\\app\\preset"});
        // Five ticks pass while the first request waits for its reply. Starting another read would
        // mix two sets of replies on one link.
        pedal.poll(5 * Session::pollIntervalMs); // ticks while the read runs do nothing
        QCOMPARE(pedal.sent(), QStringList{"browse root\\app\\preset"});
        pedal.releaseHeld();
        QVERIFY(!pedal.session->busy);
        // The same read goes on with volume and block, which makes three requests; the ticks
        // missed meanwhile add none.
        QCOMPARE(pedal.sent().size(), 3);
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.sent().size(), 6);
    }

    // Two signs show that a reading is out of date: the edit counter moved since the request went
    // out, or a write is still waiting. Each is tested alone.
    void aPollReadTakenBeforeAnEditIsDropped_data()
    {
        QTest::addColumn<bool>("queueWrite");
        QTest::newRow("edit counter moved") << false;
        QTest::newRow("a write waits") << true;
    }

    // Without this rule a knob would jump back for a moment: the reply carries 0.9, read before
    // the user's edit reached the pedal, and would overwrite what the user has just set.
    void aPollReadTakenBeforeAnEditIsDropped()
    {
        QFETCH(bool, queueWrite);
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.holdDriveRead();
        QCOMPARE(pedal.sent().last(), QStringLiteral("browse root\\app\\drive"));
        // Meanwhile the user moves the knob and the pedal reports the old reading.
        pedal.engine->setValue(kDriveGain, 0.9);
        // The fields are set by hand, so a queued value does not also move the edit counter and
        // each row really tests one sign.
        if (queueWrite)
            pedal.session->pendingWrites[json::toStd(kDriveGain)] = 0.2;
        else
            ++pedal.session->editCounter;
        pedal.releaseHeld();
        // The pedal's old reading never reaches the model: it keeps the user's value, or writes
        // the waiting one and shows that.
        const Json shown = queueWrite ? Json(0.2) : Json(0.45);
        QCOMPARE(pedal.eventTexts(), queueWrite ? QStringList{"LiveSnapshot"} : QStringList());
        QCOMPARE(simtest::js(*pedal.session->_tree.node(kDriveGain)->value()), simtest::js(shown));
        // The snapshot must agree with the tree: 0.45 appears as 4.5, and the waiting 0.2 as 2.
        QCOMPARE(pedal.session->_mapped.snapshot.blocks.at(2).params.at(0).value, shown.get<double>() * 10);
    }

    void aValueChangedOnThePedalIsPublished()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // With the drive in focus, each of the polls below reads it, whichever block's turn it is.
        pedal.session->focusPath = QStringLiteral("root\\app\\drive");
        // The entry is there to be lost: undo steps recorded before a change made on the pedal
        // would no longer fit its state.
        pedal.session->history.record(Json{{"a", 1}}, Json{{"a", 2}}, QStringLiteral("Gain"));
        pedal.engine->setValue(kDriveGain, 0.8);
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(paramValue(*pedal.lastSnapshot(), QStringLiteral("root\\app\\drive"), QStringLiteral("Drive")), 8.0);
        // A value of the loaded preset changed on the pedal itself: edited, and the history is gone.
        QVERIFY(pedal.session->presetEdited);
        QVERIFY(pedal.session->modified());
        QCOMPARE(pedal.session->modifiedPath(), kDriveGain);
        QVERIFY(pedal.session->history.undo.isEmpty());
        // Nothing new: no event.
        pedal.mark();
        pedal.poll(Session::pollIntervalMs);
        QVERIFY(pedal.events.isEmpty());
        // Back to the saved value: still edited, no longer modified.
        pedal.engine->setValue(kDriveGain, 0.45002);
        pedal.poll(Session::pollIntervalMs);
        QVERIFY(pedal.session->presetEdited);
        QVERIFY(!pedal.session->modified());
    }

    // A new preset name means that the other values belong to another sound. They become the new
    // baseline, the edited flag is cleared and the undo steps of the former preset are dropped.
    void anotherPresetOnThePedalTakesANewBaseline()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.session->presetEdited = true;
        pedal.session->history.record(Json{{"a", 1}}, Json{{"a", 2}}, QStringLiteral("Gain"));
        pedal.engine->setValue(kPreset, "Blues Edge");
        pedal.engine->setValue(QStringLiteral("root\\app\\drive\\model"), "Goldfinch");
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(simtest::js(pedal.session->baselinePreset), simtest::js(Json("Blues Edge")));
        QVERIFY(!pedal.session->presetEdited);
        QVERIFY(pedal.session->history.undo.isEmpty());
        // The drive is not the block of this tick, yet its new model is in the baseline, so a
        // changed name leads to a wider read than the focused one.
        QCOMPARE(simtest::js(pedal.session->baseline["root\\app\\drive\\model"]), simtest::js(Json("Goldfinch")));
        const DeviceSnapshot &snapshot = *pedal.lastSnapshot();
        QCOMPARE(snapshot.presets.at(snapshot.current).name, QStringLiteral("Blues Edge"));
    }

    void changesOnlyInUnderscorePathsAreNotPublished()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.session->focusTurn = 3; // the amp block with its DSP load
        pedal.engine->setValue(QStringLiteral("root\\app\\amp\\_cpu"), 77.0);
        pedal.poll(Session::pollIntervalMs);
        // The tree does take the new load value; what is held back is the event, as a figure that
        // moves all the time would otherwise cause a stream of snapshots.
        QCOMPARE(simtest::js(*pedal.session->_tree.node(QStringLiteral("root\\app\\amp\\_cpu"))->value()),
                 simtest::js(Json(77.0)));
        QVERIFY(pedal.events.isEmpty());
    }

    void aCachedPedalWideValueThatDiffersIsRepublished()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        const QString tempo = QStringLiteral("root\\app\\output\\tempo_bpm");
        // Puts a stale 99 into the cached pedal-wide nodes, while the tree and the pedal both hold
        // 120.
        pedal.session->globalNodes.insert(pedal.session->_tree.node(tempo)->withValue(Json(99.0)));
        pedal.poll(Session::pollIntervalMs); // the store hands back its unchanged tree
        // Nothing new was read, so comparing the old tree with the new one would find no change.
        // The cache has to be compared on its own for the wrong value to be corrected and
        // published.
        QCOMPARE(simtest::js(*pedal.session->globalNodes.find(tempo)->value()), simtest::js(Json(120.0)));
        QCOMPARE(pedal.eventTexts(), QStringList{"LiveSnapshot"});
    }

    // The first read took 0 ms, so that is the figure held. A new reading replaces it when it is
    // more than 20 ms away, which keeps small swings out of the display.
    void theLatencyFollowsTheFullRead_data()
    {
        QTest::addColumn<int>("readMs");
        QTest::addColumn<qint64>("shown");
        // The cast is needed because a row's value must have exactly the type of its column.
        QTest::newRow("20 ms more: unchanged") << 20 << qint64(0);
        QTest::newRow("21 ms more: replaced") << 21 << qint64(21);
    }

    void theLatencyFollowsTheFullRead()
    {
        QFETCH(int, readMs);
        QFETCH(qint64, shown);
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.poll(19'600);
        // Set just before the 50th tick, so that it is the full read's request that is held. The
        // extra 20 or 21 ms are far short of the next tick.
        pedal.link->hold();
        pedal.poll(400);
        QCOMPARE(pedal.link->requests().last(), QStringLiteral("browse root\\app"));
        pedal.clock.advance(readMs);
        pedal.releaseHeld();
        QCOMPARE(pedal.session->quality().value().latencyMs, shown);
        QCOMPARE(pedal.session->quality().value().loss, 0.0);
    }

    void aBrokenLinkEndsTheSessionOnce()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.link->fail(StateError(QStringLiteral("USB disconnessa: riconnetti il pedale.")));
        pedal.poll(Session::pollIntervalMs);
        // The order is part of the contract: the last known model once more, then the reason, and
        // LinkLost at the end.
        QCOMPARE(pedal.eventTexts(),
                 (QStringList{"LiveSnapshot", "DeviceFailure: USB disconnessa: riconnetti il pedale.", "LinkLost"}));
        QVERIFY(pedal.session->failed);
        QCOMPARE(pedal.session->pollTimer, nullptr);
        QVERIFY(pedal.session->client->closed());
        QCOMPARE(pedal.link->closeCalls(), 1);
        pedal.mark();
        pedal.poll(30'000);
        QVERIFY(pedal.sent().isEmpty());
        QVERIFY(pedal.events.isEmpty());
        // A second fatal error before the session is disposed repeats the sequence.
        pedal.session->_fail(std::make_exception_ptr(TimeoutError(QStringLiteral("late"))));
        idle();
        QCOMPARE(pedal.eventTexts(), (QStringList{"LiveSnapshot", "DeviceFailure: late", "LinkLost"}));
        // Once disposed, nothing more.
        pedal.mark();
        pedal.session->dispose();
        pedal.session->_fail(std::make_exception_ptr(TimeoutError(QStringLiteral("later"))));
        idle();
        QVERIFY(pedal.events.isEmpty());
    }

    void aChainWithoutBlocksEndsTheSession()
    {
        // The pedal's chain comes to hold empty places only: the republish fails like a read, and
        // as there is nothing left to show, only the failure and the lost link go out.
        Pedal pedal;
        QVERIFY(pedal.start());
        // The router's one row holds two empty places around the entry s, so no block can be
        // mapped from it.
        pedal.engine->setValue(QStringLiteral("root\\app\\router"), Json::array({Json::array({"", "s", ""})}));
        pedal.poll(Session::fullReadEveryMs);
        QCOMPARE(pedal.eventTexts(), (QStringList{"DeviceFailure: The pedal returned no usable blocks.", "LinkLost"}));
        QVERIFY(pedal.session->failed);
        // The failure happens after the replies arrived, while they are being worked into the
        // model, and the busy flag must be released on that path too.
        QVERIFY(!pedal.session->busy);
        QVERIFY(pedal.session->client->closed());
    }

    void aFailureDropsTheQueues()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // Values that were waiting belong to a link that is gone; left in place, they would also
        // keep counting as unsent work.
        pedal.session->pendingGlobals = Json{{"root\\app\\output\\vol", 3.0}};
        pedal.session->pendingWrites = Json{{"root\\app\\amp\\gain", 0.5}};
        pedal.session->_fail(std::make_exception_ptr(StateError(QStringLiteral("gone"))));
        QVERIFY(pedal.session->pendingWrites.empty());
        QVERIFY(pedal.session->pendingGlobals.empty());
    }

    void disposeStopsEverything()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.holdDriveRead();
        QCOMPARE(pedal.sent().last(), QStringLiteral("browse root\\app\\drive"));
        // The held reply will carry this 0.9, so the 0.45 found in the tree afterwards proves that
        // the late reading was ignored.
        pedal.engine->setValue(kDriveGain, 0.9);
        pedal.session->dispose();
        QVERIFY(pedal.session->closed);
        QCOMPARE(pedal.session->pollTimer, nullptr);
        pedal.releaseHeld();
        QCOMPARE(pedal.link->closeCalls(), 1);
        pedal.poll(30'000);
        QVERIFY(pedal.events.isEmpty()); // the read under way publishes nothing
        QCOMPARE(simtest::js(*pedal.session->_tree.node(kDriveGain)->value()), simtest::js(Json(0.45)));
        QCOMPARE(pedal.sent().size(), 3);
        // On an open session a notice leads to a DeviceFailure event; after disposal even that
        // stays silent.
        pedal.session->showNotice(QStringLiteral("Hi"));
        idle();
        QVERIFY(pedal.events.isEmpty());
    }

    void aListThatDoesNotCheckOutIsLeftOutAndReportedLater()
    {
        Pedal pedal;
        // Two things are wrong together: the loaded model is not among the list's names, and below
        // the reply's stated count no longer fits its slots. The bad list costs the drive its
        // choice, while the other lists and the session itself carry on.
        pedal.engine->tree().setValue(QStringLiteral("root\\app\\drive\\model"), "Gone");
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,count=0,prefix=browse root\\nam_drive,find=\"count\":6,replace=\"count\":7")));
        QVERIFY(pedal.start());
        QVERIFY(!pedal.session->lists.contains(QStringLiteral("root\\nam_drive")));
        QVERIFY(!pedal.session->listNodes.contains(QStringLiteral("root\\nam_drive")));
        QVERIFY(pedal.session->lists.contains(QStringLiteral("root\\nam_amp")));
        QCOMPARE(pedal.session->_mapped.choicePaths.at(2), std::nullopt); // the drive offers no choice
        // The report waits 500 ms after the first read: nothing at 499, the event one millisecond
        // later.
        pedal.clock.advance(499);
        idle();
        QVERIFY(pedal.events.isEmpty());
        pedal.clock.advance(1);
        idle();
        QCOMPARE(pedal.events.size(), 1);
        const QString text = pedal.eventTexts().first();
        const QString reply = pedal.answer(QStringLiteral("browse root\\nam_drive"));
        // The expected excerpt is the pedal's answer with the same change of count applied and its
        // line ends shown as a sign. The copy is needed because replace works in place and reply
        // is const.
        QCOMPARE(text, QStringLiteral("DeviceFailure: Elenco non riconosciuto, selezione disattivata per: "
                                      "root\\nam_drive: 2 voci, non trovati [Gone]. Inizio risposta: ")
                           + QString(reply)
                                 .replace(QStringLiteral("\"count\":6"), QStringLiteral("\"count\":7"))
                                 .replace(QStringLiteral("\r\n"), QStringLiteral(" ⏎ ")));
    }

    void aListReportHidesSecrets()
    {
        Pedal pedal;
        pedal.engine->tree().setValue(QStringLiteral("root\\app\\drive\\model"), "Gone");
        // The reply to the list's browse carries a secret line as well.
        pedalsim::Fault secret;
        secret.kind = pedalsim::FaultKind::Corrupt;
        secret.count = 0;
        secret.prefix = QStringLiteral("browse root\\nam_drive");
        secret.find = "\"count\":6";
        // The brace and line break end the list's line early and begin a second one for the
        // password; whatever followed the count in the reply closes that second line.
        secret.replace = "\"count\":7}\r\nroot\\sys\\pwd:{\"value\":\"hunter22\"";
        pedal.engine->addFault(secret);
        QVERIFY(pedal.start());
        pedal.poll(500);
        QCOMPARE(pedal.events.size(), 1);
        const QString text = pedal.eventTexts().first();
        // The path stays readable and the value becomes three asterisks. The masking has to cover
        // the whole reply, not just the line of the list asked for.
        QVERIFY2(text.contains(QStringLiteral(" ⏎ root\\sys\\pwd:***")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("hunter22")), qPrintable(text));
    }

    void aLongListReplyIsCutInTheReport()
    {
        Pedal pedal;
        pedal.engine->tree().setValue(kPreset, "Gone");
        // Fills ten more slots with long names so that the reply grows beyond the length at which
        // the excerpt is cut.
        for (int slot = 6; slot < 16; ++slot)
            pedal.engine->tree().setSlot(QStringLiteral("root\\presets"), slot,
                                         pedalsim::ListSlot{QStringLiteral("Saved preset number %1").arg(slot), {}});
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,count=0,prefix=browse root\\presets,find=\"count\":16,replace=\"count\":17")));
        QVERIFY(pedal.start());
        pedal.poll(500);
        QCOMPARE(pedal.events.size(), 1);
        const QString text = pedal.eventTexts().first();
        const QString start = QStringLiteral("Inizio risposta: ");
        const QString excerpt = text.mid(text.indexOf(start) + start.size());
        // Guards the fixture: with a reply of 300 characters or fewer, the check of the cut would
        // mean nothing.
        QVERIFY(pedal.answer(QStringLiteral("browse root\\presets")).size() > 300);
        // 300 characters of the reply and the ellipsis make 301.
        QCOMPARE(excerpt.size(), 301);
        QVERIFY(excerpt.endsWith(QStringLiteral("…")));
        QVERIFY(excerpt.startsWith(QStringLiteral("root\\presets:{")));
    }

    // The stated count is wrong here as well, 5 for 4 slots, but no node has a value that would
    // have to be in this list. It is therefore accepted, and the four slots come out as empty
    // names.
    void aListOfEmptySlotsIsAcceptedWhenNothingChoosesFromIt()
    {
        Pedal pedal;
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,count=0,prefix=browse root\\nam_pdrive,find=\"count\":4,replace=\"count\":5")));
        QVERIFY(pedal.start());
        QCOMPARE(pedal.session->lists.value(QStringLiteral("root\\nam_pdrive#slots")), QStringList(4, QString()));
        // Waits for as long as a report of a refused list would take.
        pedal.poll(500);
        QVERIFY(pedal.events.isEmpty());
    }

    void theListsAreReadAgainOnRequest()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.engine->tree().setSlot(QStringLiteral("root\\nam_drive"), 2,
                                     pedalsim::ListSlot{QStringLiteral("Fuzz"), {}});
        // The session works from its stored copy of the lists; loading them again replaces it and
        // brings in the name added on the pedal.
        QVERIFY(awaitTask(pedal.session->_loadLists()).ok());
        QCOMPARE(pedal.session->lists.value(QStringLiteral("root\\nam_drive")),
                 (QStringList{"Green Wasp", "Goldfinch", "Fuzz"}));
    }

    void switchTransport()
    {
        Pedal pedal;
        // Asking for the transport already in use succeeds without doing anything visible; any
        // real change is refused with a text meant for the user.
        QVERIFY(awaitTask(pedal.session->switchTransport(Transport::usb)).ok());
        const auto outcome = awaitTask(pedal.session->switchTransport(Transport::wifi));
        QVERIFY(outcome.failedWith<UnsupportedError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Reconnect the pedal with Wi-Fi from the Devices page."));
    }

    // Both requests end in an event for the user instead of an exception, the update also returns
    // false, and no command reaches the pedal.
    void featuresNotOfferedHere()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.session->showNotice(QStringLiteral("Hello"));
        QCOMPARE(*awaitTask(pedal.session->updateFirmware({})).value, false);
        idle();
        QCOMPARE(pedal.eventTexts(),
                 (QStringList{"DeviceFailure: Messages on the display: not available with this version of the app.",
                              "DeviceFailure: Firmware update: not available with this version of the app."}));
        QVERIFY(pedal.sent().isEmpty());
    }

    void aParameterWriteReachesThePedal()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // Block 0 and parameter 0 are the gate's threshold. Its value goes out as it is, without
        // the factor of ten of the drive's gain.
        pedal.session->setParam(0, 0, -50);
        // A change is not sent at once but after the write delay, so the clock has to pass it
        // before the command can be seen.
        pedal.poll(Session::writeDelayMs);
        QCOMPARE(pedal.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(pedal.sent().first(), QStringLiteral("write root\\app\\gate\\thresh:{\"value\":-50.0}"));
        QCOMPARE(simtest::js(pedal.engine->tree().value(QStringLiteral("root\\app\\gate\\thresh"))),
                 simtest::js(Json(-50.0)));
    }

    void signalStrengthOverBluetooth()
    {
        BluetoothPedal pedal;
        // Has to come before the session is built, because the session asks for its first reading
        // straight away and gives up when there is none.
        pedal.link->enableSignalStrength();
        Session session(std::make_unique<ZarvoClient>(pedal.link, 35000, &pedal.clock), pedalInfo(),
                        Session::pollIntervalFor(Transport::bluetooth), std::nullopt, Transport::bluetooth,
                        &pedal.clock);
        QCOMPARE(session.pollInterval, 1000);
        idle(); // one reading at once
        QCOMPARE(session.quality().value(), (LinkQuality{Transport::bluetooth, -55, 0, 0}));
        pedal.front.rssi = -71;
        // 2,900 ms and the 100 ms below make up the 3 s between two readings, so the old value
        // must still stand in between.
        pedal.clock.advance(2900);
        idle();
        QCOMPARE(session.quality().value().rssi, -55);
        pedal.clock.advance(100);
        idle();
        QCOMPARE(session.quality().value().rssi, -71);
        // The adapter turns out unable to read it: the readings stop, the last one stays.
        pedal.central.rssiUnsupported = true;
        pedal.clock.advance(3000);
        idle();
        QCOMPARE(session.rssiTimer, nullptr);
        QVERIFY(!pedal.link->signalStrength());
        QCOMPARE(session.quality().value().rssi, -71);
    }

    // The signal strength was not switched on for this link, so the very first reading is empty
    // and the timer does not outlive it.
    void aBluetoothLinkThatCannotReadTheSignal()
    {
        BluetoothPedal pedal;
        Session session(std::make_unique<ZarvoClient>(pedal.link, 35000, &pedal.clock), pedalInfo(),
                        Session::pollIntervalFor(Transport::bluetooth), std::nullopt, Transport::bluetooth,
                        &pedal.clock);
        idle();
        QCOMPARE(session.rssiTimer, nullptr); // after the first empty reading
        QCOMPARE(session.quality().value(), (LinkQuality{Transport::bluetooth, std::nullopt, 0, 0}));
    }

    // The timer for signal readings belongs to Bluetooth. Wi-Fi polls every 400 ms, while
    // Bluetooth allows a full second between ticks.
    void noSignalStrengthOverOtherLinks()
    {
        Pedal pedal(fixture(), Transport::wifi);
        QCOMPARE(pedal.session->rssiTimer, nullptr);
        QCOMPARE(pedal.session->pollInterval, 400);
    }

    void theExclusiveLibraryOperation()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        Completion<> gate;
        // Pretends that a poll read is under way. The operation claims the session at once and
        // moves the edit counter, which makes the result of that read out of date, but it waits
        // for the read to end before doing its work.
        pedal.session->busy = true;
        auto running = pedal.session->_libraryOperation<int>([&] { return exclusiveWork(pedal.session.get(), &gate); });
        QVERIFY(pedal.session->exclusiveBusy);
        QCOMPARE(pedal.session->editCounter, 1);
        // Refused because another operation holds the session, so the empty task that this body
        // would return is not awaited.
        const auto second = awaitTask(pedal.session->_libraryOperation<int>([] { return QCoro::Task<int>(); }));
        QCOMPARE(second.errorText(), QStringLiteral("Already in progress"));
        pedal.poll(20'000);
        QVERIFY(pedal.sent().isEmpty()); // no poll while it runs
        pedal.session->busy = false;
        // The waiting operation looks at the busy flag again after this time, so clearing the flag
        // alone would not let it go on.
        pedal.clock.advance(Session::busyWaitMs);
        gate.complete();
        // The 7 shows that the exclusive mark was still set while the work ran; it is taken off
        // afterwards.
        QCOMPARE(*awaitTask(std::move(running)).value, 7);
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void aLibraryOperationWhoseLinkWentEndsTheSession()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        pedal.link->fail(StateError(QStringLiteral("USB disconnessa")));
        // The error goes two ways: the caller gets it as the outcome of the task, and the session
        // ends just as it does when a poll meets a broken link.
        const auto outcome = awaitTask(pedal.session->_libraryOperation<ZarvoTree>([&pedal] {
            return Session::_readLibraryList(QStringLiteral("root\\presets"), [&pedal](QString command) {
                return pedal.session->client->command(command);
            });
        }));
        QCOMPARE(outcome.errorText(), QStringLiteral("USB disconnessa"));
        idle();
        QCOMPARE(pedal.eventTexts(), (QStringList{"LiveSnapshot", "DeviceFailure: USB disconnessa", "LinkLost"}));
        // Released on failure too. The next attempt is refused because the connection is closed,
        // not because something still seems to be running.
        QVERIFY(!pedal.session->exclusiveBusy);
        const auto closedNow = awaitTask(pedal.session->_libraryOperation<int>([] { return QCoro::Task<int>(); }));
        QCOMPARE(closedNow.errorText(), QStringLiteral("Connection closed"));
    }

    void readingALibraryList()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // The reader gets its way of sending as a function, so it can be tried without the
        // exclusive operation around it.
        const auto request = [&pedal](QString command) { return pedal.session->client->command(command); };
        const auto read = awaitTask(Session::_readLibraryList(QStringLiteral("root\\ir_list"), request));
        QVERIFY(read.ok());
        QCOMPARE(plistNames(*read.value, QStringLiteral("root\\ir_list"), true).size(), 8);
        // A stated count of 9 for 8 entries is enough for a refusal here, even though no chosen
        // value is missing. This is stricter than the lists of the first read.
        pedal.engine->addFault(pedalsim::Fault::parse(
            QStringLiteral("corrupt,prefix=browse root\\ir_list,find=\"count\":8,replace=\"count\":9")));
        const auto refused = awaitTask(Session::_readLibraryList(QStringLiteral("root\\ir_list"), request));
        QCOMPARE(refused.errorText(), QStringLiteral("This list cannot be read from the pedal."));
        // A block is no list, and the caller gets the same message as for a damaged one.
        const auto notAList = awaitTask(Session::_readLibraryList(QStringLiteral("root\\app\\amp"), request));
        QCOMPARE(notAList.errorText(), QStringLiteral("This list cannot be read from the pedal."));
    }

    void theEmptiedSlotHintLastsUntilThePresetIsInTheList()
    {
        Pedal pedal;
        QVERIFY(pedal.start());
        // The loaded preset's slot was emptied: the pedal reports no name.
        pedal.engine->setValue(kPreset, "");
        // With an empty name the loaded preset cannot be looked up in the list, so the hint
        // supplies the slot to show, here 3.
        pedal.session->slotHint = 3;
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.session->slotHint, 3);
        QCOMPARE(pedal.lastSnapshot()->current, 3);
        // A loaded preset found in the list again ends the hint.
        pedal.engine->setValue(kPreset, "Blues Edge");
        pedal.poll(Session::pollIntervalMs);
        QCOMPARE(pedal.session->slotHint, std::nullopt);
        // Blues Edge is the fifth name but has index 5, so current counts slots, empty ones
        // included.
        QCOMPARE(pedal.lastSnapshot()->current, 5);
    }
};

// The core application made here provides the event loop on which idle() and the awaited tasks
// depend.
QTEST_GUILESS_MAIN(TestQuintavellorService)
#include "tst_quintavellor_service.moc"
