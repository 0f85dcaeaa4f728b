#include "await_task.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "services/net_transport_io.h"
#include "services/zarvo_parameter_store.h"

#include <QTest>
#include <functional>

using namespace pedalsim;

namespace {

const QString kRoot = QStringLiteral("root\\app");
const QString kBrowseRoot = QStringLiteral("browse root\\app");
const QString kGain = QStringLiteral("root\\app\\amp\\gain");
const QString kDelayMode = QStringLiteral("root\\app\\delay\\mode");
const QString kRouter = QStringLiteral("root\\app\\router");
const QString kNotLoaded = QStringLiteral("Parametri Zarvo non ancora caricati");

// A change made on the pedal itself, behind the app's back.
using PedalChange = std::function<void(PedalTree &tree)>;

Json jsonOf(const char *text)
{
    return Json::parse(text);
}

// Every node of a tree as "path:metadata", the form in which trees are compared.
QStringList linesOf(const ZarvoTree &tree)
{
    QStringList lines;
    for (const ZarvoNode &node : tree.nodes())
        lines << node.path() + QLatin1Char(':') + json::text(node.meta());
    return lines;
}

// The "root\app" subtree as the pedal holds it now, in the same form.
QStringList pedalLines(const PedalTree &tree)
{
    QStringList lines;
    for (const QString &path : tree.subtree(kRoot))
        lines << path + QLatin1Char(':') + QString::fromUtf8(compact(*tree.meta(path)));
    return lines;
}

QString valueAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node ? json::text(*node->value()) : QStringLiteral("(none)");
}

// One live session with the simulated pedal over TCP: its client and the store under test,
// whose clock moves only when told and whose diagnostics lines are kept.
struct Session
{
    simtest::NetworkPedal pedal;
    PedalEngine &engine = *pedal.engine;
    FakeClock clock;
    QStringList logged;
    ZarvoClient client{pedal.openLink(), 5000};
    ZarvoParameterStore store{&client, &clock, [this](const QString &line) { logged << line; }};

    // The first whole read; the pedal's log starts afresh after it.
    bool discover()
    {
        const bool ok = awaitTask(store.discover()).ok();
        engine.clearLog();
        return ok;
    }
    QStringList commands() const { return engine.commands(); }
    // Switches the fault on once the pedal has received `command`.
    void failAfter(const QString &command, const QString &fault)
    {
        QObject::connect(&engine, &PedalEngine::commandReceived, &engine,
                         [this, command, fault](const QString &received) {
                             if (received == command)
                                 engine.addFault(Fault::parse(fault));
                         });
    }
};

} // namespace

Q_DECLARE_METATYPE(PedalChange)
Q_DECLARE_METATYPE(Json)

class TestZarvoParameterStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void discoverReadsTheWholeAppTree()
    {
        Session session;
        try {
            session.store.snapshot();
            QFAIL("a snapshot before the first read");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), kNotLoaded);
        }
        const auto tree = awaitTask(session.store.discover());
        QVERIFY(tree.ok());
        QCOMPARE(session.commands(), QStringList{kBrowseRoot});
        QCOMPARE(linesOf(*tree.value), pedalLines(session.engine.tree()));
        QCOMPARE(linesOf(session.store.snapshot()), linesOf(*tree.value));
        QVERIFY(tree.value->node(kGain)->effectScope().value_or(false));
    }

    void refresh_data()
    {
        QTest::addColumn<PedalChange>("change");
        QTest::addColumn<int>("msLater");
        QTest::addColumn<int>("browses");

        const PedalChange floatValue = [](PedalTree &tree) { tree.setValue(kGain, Json(0.8)); };
        const PedalChange enumValue = [](PedalTree &tree) { tree.setValue(kDelayMode, Json("Tape")); };
        QTest::newRow("float value 5 s later: merged") << floatValue << 5000 << 1;
        QTest::newRow("float value 29.999 s later: merged") << floatValue << 29'999 << 1;
        QTest::newRow("on/off switch: merged") << PedalChange([](PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\app\\gate\\on_off"), Json("OFF"));
        }) << 5000 << 1;
        QTest::newRow("metadata only: fresh node kept") << PedalChange([](PedalTree &tree) {
            Json meta = *tree.meta(QStringLiteral("root\\app\\reverb\\decay"));
            meta["desc"] = "Decay time";
            tree.putNode(QStringLiteral("root\\app\\reverb\\decay"), meta);
        }) << 5000 << 1;
        QTest::newRow("nothing changed: merged") << PedalChange([](PedalTree &) {}) << 5000 << 1;
        QTest::newRow("float turned negative zero: merged") << PedalChange([](PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\app\\amp\\adv\\bias"), Json(-0.0));
        }) << 5000 << 1;
        QTest::newRow("whole real limit written as integer: fresh node kept") << PedalChange([](PedalTree &tree) {
            Json meta = *tree.meta(QStringLiteral("root\\app\\reverb\\decay"));
            meta["max"] = meta["max"].get<qint64>();
            tree.putNode(QStringLiteral("root\\app\\reverb\\decay"), meta);
        }) << 5000 << 1;
        QTest::newRow("read-only float: merged")
            << PedalChange([](PedalTree &tree) { tree.setValue(QStringLiteral("root\\app\\amp\\_cpu"), Json(47.0)); })
            << 5000 << 1;
        QTest::newRow("enum value: discover") << enumValue << 5000 << 2;
        QTest::newRow("text value: discover") << PedalChange([](PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\app\\output\\pst\\ctl0\\_st"), Json("learning"));
        }) << 5000 << 2;
        QTest::newRow("node added: discover") << PedalChange([](PedalTree &tree) {
            tree.putNode(QStringLiteral("root\\app\\amp\\sag"),
                         jsonOf(R"({"value":0.3,"type":"float","desc":"Sag","min":0.0,"max":1.0})"));
        }) << 5000 << 2;
        QTest::newRow("node removed: discover")
            << PedalChange([](PedalTree &tree) { tree.removeNode(QStringLiteral("root\\app\\eq\\b3")); }) << 5000 << 2;
        QTest::newRow("node replaced by another: discover") << PedalChange([](PedalTree &tree) {
            tree.removeNode(QStringLiteral("root\\app\\amp\\adv\\bias"));
            tree.putNode(QStringLiteral("root\\app\\amp\\adv\\sag"),
                         jsonOf(R"({"value":0.3,"type":"float","min":0.0,"max":1.0})"));
        }) << 5000 << 2;
        QTest::newRow("float out of its range: discover") << PedalChange([](PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\app\\delay\\time"), Json(5000.0));
        }) << 5000 << 2;
        QTest::newRow("30 s later: one whole read") << enumValue << 30'000 << 1;
        QTest::newRow("nothing changed 31 s later: one whole read") << PedalChange([](PedalTree &) {}) << 31'000 << 1;
    }
    void refresh()
    {
        QFETCH(PedalChange, change);
        QFETCH(int, msLater);
        QFETCH(int, browses);
        Session session;
        QVERIFY(session.discover());
        change(session.engine.tree());
        session.clock.advance(msLater);
        const auto tree = awaitTask(session.store.refresh());
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(session.commands(), QStringList(browses, kBrowseRoot));
        QCOMPARE(linesOf(*tree.value), pedalLines(session.engine.tree()));
        QCOMPARE(linesOf(session.store.snapshot()), linesOf(*tree.value));
    }

    void aMergeKeepsTheTimeOfTheLastWholeRead()
    {
        Session session;
        QVERIFY(session.discover());
        session.engine.setValue(kGain, Json(0.8));
        session.clock.advance(5000);
        QVERIFY(awaitTask(session.store.refresh()).ok());
        // 30 s after the discover, not after the merge: the next refresh reads the whole tree at
        // once (a merge would find the enumeration changed and read it a second time).
        session.engine.setValue(kDelayMode, Json("Tape"));
        session.clock.advance(25'000);
        QVERIFY(awaitTask(session.store.refresh()).ok());
        QCOMPARE(session.commands(), QStringList(2, kBrowseRoot));
        // That whole read starts the age anew: 5 s later the refresh merges again.
        session.engine.clearLog();
        session.engine.setValue(kGain, Json(0.2));
        session.clock.advance(5000);
        const auto tree = awaitTask(session.store.refresh());
        QCOMPARE(session.commands(), QStringList{kBrowseRoot});
        QCOMPARE(valueAt(*tree.value, kGain), QStringLiteral("0.2"));
    }

    void refreshWithoutASnapshotDiscovers()
    {
        Session session;
        const auto tree = awaitTask(session.store.refresh());
        QVERIFY(tree.ok());
        QCOMPARE(session.commands(), QStringList{kBrowseRoot});
        QCOMPARE(linesOf(session.store.snapshot()), pedalLines(session.engine.tree()));
    }

    void refreshPaths_data()
    {
        QTest::addColumn<PedalChange>("change");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("logged");

        const QStringList amp{QStringLiteral("root\\app\\amp")};
        QTest::newRow("float merged") << PedalChange([](PedalTree &tree) { tree.setValue(kGain, Json(0.8)); }) << amp
                                      << QStringList{"browse root\\app\\amp"} << QStringList();
        QTest::newRow("two blocks, nothing changed")
            << PedalChange([](PedalTree &) {}) << QStringList{"root\\app\\amp", "root\\app\\delay\\time"}
            << QStringList{"browse root\\app\\amp", "browse root\\app\\delay\\time"} << QStringList();
        QTest::newRow("text below \\_ merged") << PedalChange([](PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\app\\output\\pst\\ctl0\\_st"), Json("learning"));
        }) << QStringList{"root\\app\\output\\pst\\ctl0"}
                                               << QStringList{"browse root\\app\\output\\pst\\ctl0"} << QStringList();
        QTest::newRow("on/off merged") << PedalChange(
            [](PedalTree &tree) { tree.setValue(QStringLiteral("root\\app\\amp\\on_off"), Json("OFF")); })
                                       << amp << QStringList{"browse root\\app\\amp"} << QStringList();
        QTest::newRow("one node more") << PedalChange([](PedalTree &tree) {
            tree.putNode(QStringLiteral("root\\app\\amp\\sag"),
                         jsonOf(R"({"value":0.3,"type":"float","min":0.0,"max":1.0})"));
        }) << amp << QStringList{"browse root\\app\\amp", kBrowseRoot}
                                       << QStringList{"full read: root\\app\\amp has 15 nodes, expected 14"};
        QTest::newRow("one node less") << PedalChange([](PedalTree &tree) {
            tree.removeNode(QStringLiteral("root\\app\\amp\\adv"));
        }) << amp << QStringList{"browse root\\app\\amp", kBrowseRoot}
                                       << QStringList{"full read: root\\app\\amp has 12 nodes, expected 14"};
        QTest::newRow("node replaced by another") << PedalChange([](PedalTree &tree) {
            tree.removeNode(QStringLiteral("root\\app\\amp\\adv\\bias"));
            tree.putNode(QStringLiteral("root\\app\\amp\\adv\\sag"),
                         jsonOf(R"({"value":0.3,"type":"float","min":0.0,"max":1.0})"));
        }) << amp << QStringList{"browse root\\app\\amp", kBrowseRoot}
                                                  << QStringList{"full read: root\\app\\amp has 14 nodes, expected 14"};
        QTest::newRow("enum changed") << PedalChange([](PedalTree &tree) { tree.setValue(kDelayMode, Json("Tape")); })
                                      << QStringList{"root\\app\\amp", "root\\app\\delay", "root\\app\\reverb"}
                                      << QStringList{"browse root\\app\\amp", "browse root\\app\\delay", kBrowseRoot}
                                      << QStringList{"full read: root\\app\\delay\\mode changed"};
        QTest::newRow("no paths: no request") << PedalChange([](PedalTree &tree) { tree.setValue(kGain, Json(0.8)); })
                                              << QStringList() << QStringList() << QStringList();
    }
    void refreshPaths()
    {
        QFETCH(PedalChange, change);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, logged);
        Session session;
        QVERIFY(session.discover());
        const ZarvoTree before = session.store.snapshot();
        change(session.engine.tree());
        const auto tree = awaitTask(session.store.refreshPaths(paths));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(session.commands(), commands);
        QCOMPARE(session.logged, logged);
        // Whatever was read is now as the pedal has it; nothing else moved.
        if (paths.isEmpty())
            QCOMPARE(linesOf(*tree.value), linesOf(before));
        else
            QCOMPARE(linesOf(*tree.value), pedalLines(session.engine.tree()));
        QCOMPARE(linesOf(session.store.snapshot()), linesOf(*tree.value));
    }

    void refreshPathsWithoutASnapshotDiscovers()
    {
        Session session;
        QVERIFY(awaitTask(session.store.refreshPaths({QStringLiteral("root\\app\\amp")})).ok());
        QCOMPARE(session.commands(), QStringList{kBrowseRoot});
    }

    void refreshPathsOfABadPathFailsOnlyItsJob()
    {
        Session session;
        QVERIFY(session.discover());
        const auto failed = awaitTask(session.store.refreshPaths({QStringLiteral("root\\app\\a b")}));
        QVERIFY(failed.failedWith<FormatError>());
        QCOMPARE(failed.errorText(), QStringLiteral("Percorso Zarvo non valido"));
        QVERIFY(session.commands().isEmpty());
        QVERIFY(!session.client.closed());
        QVERIFY(awaitTask(session.store.refreshPaths({QStringLiteral("root\\app\\amp")})).ok());
    }

    void writeOfAFloatChangesThatNodeOnly()
    {
        Session session;
        QVERIFY(session.discover());
        const ZarvoTree before = session.store.snapshot();
        const auto tree = awaitTask(session.store.write(kGain, Json(0.8)));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(session.commands(),
                 QStringList({"write root\\app\\amp\\gain:{\"value\":0.8}", "browse root\\app\\amp\\gain"}));
        QStringList expected = linesOf(before);
        const qsizetype at = before.nodes().paths().indexOf(kGain);
        expected[at] = kGain + QLatin1Char(':') + json::text(before.node(kGain)->withValue(Json(0.8)).meta());
        QCOMPARE(linesOf(*tree.value), expected);
        QCOMPARE(linesOf(session.store.snapshot()), expected);
        QCOMPARE(linesOf(*tree.value), pedalLines(session.engine.tree()));
    }

    void writeOfAnEnumerationRereadsTheTree_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("rereads");
        QTest::newRow("mode") << kDelayMode << "Tape" << true;
        QTest::newRow("on/off switch") << "root\\app\\delay\\on_off"
                                       << "OFF" << false;
    }
    void writeOfAnEnumerationRereadsTheTree()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(bool, rereads);
        Session session;
        QVERIFY(session.discover());
        // The pedal changes something else meanwhile: only a whole read brings it in.
        session.engine.setValue(QStringLiteral("root\\app\\reverb\\mix"), Json(40.0));
        const auto tree = awaitTask(session.store.write(path, Json(json::toStd(value))));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QStringList expected{QStringLiteral("write %1:{\"value\":\"%2\"}").arg(path, value),
                             QStringLiteral("browse ") + path};
        if (rereads)
            expected << kBrowseRoot;
        QCOMPARE(session.commands(), expected);
        QCOMPARE(valueAt(*tree.value, path), QStringLiteral("\"%1\"").arg(value));
        QCOMPARE(valueAt(*tree.value, QStringLiteral("root\\app\\reverb\\mix")),
                 rereads ? QStringLiteral("40.0") : QStringLiteral("22.0"));
    }

    void writeIsConfirmedWithinOneHundredThousandth_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("taken as sent") << QString() << QString();
        QTest::newRow("0.000005 off: confirmed") << "answer,prefix=write ,value=0.800005" << QString();
        QTest::newRow("0.00002 off: not confirmed")
            << "answer,prefix=write ,value=0.80002"
            << "The pedal returned 0.80002 for Gain; the change to 0.8 is not confirmed.";
        QTest::newRow("refused") << "refuse"
                                 << "The pedal returned 0.55 for Gain; the change to 0.8 is not confirmed.";
    }
    void writeIsConfirmedWithinOneHundredThousandth()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        Session session;
        QVERIFY(session.discover());
        const QStringList before = linesOf(session.store.snapshot());
        if (!fault.isEmpty())
            session.engine.addFault(Fault::parse(fault));
        const auto written = awaitTask(session.store.write(kGain, Json(0.8)));
        if (error.isEmpty()) {
            QVERIFY2(written.ok(), qPrintable(written.errorText()));
            QCOMPARE(valueAt(*written.value, kGain), json::text(session.engine.tree().value(kGain)));
        } else {
            QVERIFY(written.failedWith<StateError>());
            QCOMPARE(written.errorText(), error);
            QCOMPARE(linesOf(session.store.snapshot()), before);
        }
        // Only that request failed: the client is open and the next job goes through.
        QVERIFY(!session.client.closed());
        session.engine.clearFaults();
        QVERIFY(awaitTask(session.store.write(QStringLiteral("root\\app\\amp\\bass"), Json(0.25))).ok());
        QCOMPARE(valueAt(session.store.snapshot(), QStringLiteral("root\\app\\amp\\bass")), QStringLiteral("0.25"));
    }

    void writeFailsWithoutSendingAnything_data()
    {
        QTest::addColumn<bool>("discovered");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("before the first read") << false << kGain << Json(0.5) << kNotLoaded;
        QTest::newRow("path the pedal lacks")
            << true << "root\\app\\amp\\sag" << Json(0.5) << "Parameter not offered by the pedal";
        QTest::newRow("out of range") << true << kGain << Json(1.5) << "Value out of range for Gain";
        QTest::newRow("not an option") << true << kDelayMode << Json("Shimmer") << "Invalid option for Type";
        QTest::newRow("read-only") << true << "root\\app\\amp\\_cpu" << Json(10.0)
                                   << "This parameter can’t be changed: root\\app\\amp\\_cpu";
    }
    void writeFailsWithoutSendingAnything()
    {
        QFETCH(bool, discovered);
        QFETCH(QString, path);
        QFETCH(Json, value);
        QFETCH(QString, error);
        Session session;
        if (discovered)
            QVERIFY(session.discover());
        const auto failed = awaitTask(session.store.write(path, value));
        QCOMPARE(failed.errorText(), error);
        QVERIFY(session.commands().isEmpty());
        QVERIFY(!session.client.closed());
    }

    void structuralWriteRereadsTheTree()
    {
        Session session;
        QVERIFY(session.discover());
        const auto tree = awaitTask(session.store.writeStructural(QStringLiteral("root\\app\\preset"), Json("Crunch")));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(session.commands(), QStringList({"write root\\app\\preset:{\"value\":\"Crunch\"}",
                                                  "browse root\\app\\preset", kBrowseRoot}));
        // The loaded preset brought another chain and other values.
        QCOMPARE(linesOf(*tree.value), pedalLines(session.engine.tree()));
        QCOMPARE(valueAt(*tree.value, kGain), QStringLiteral("0.7"));
        QVERIFY(!valueAt(*tree.value, kRouter).contains(QLatin1String("comp")));
    }

    void refusedStructuralWriteRereadsThenFails()
    {
        Session session;
        QVERIFY(session.discover());
        // The pedal takes another chain than the one asked for.
        const Json chain = session.engine.tree().value(kRouter);
        Json asked = chain;
        std::swap(asked[0][4], asked[0][6]);
        Json taken = chain;
        std::swap(taken[0][8], taken[0][10]);
        session.engine.addFault(Fault::parse(QStringLiteral("answer,prefix=write ,value=") + json::text(taken)));
        session.engine.setValue(kGain, Json(0.9));
        const auto failed = awaitTask(session.store.writeStructural(kRouter, asked));
        QVERIFY(failed.failedWith<ZarvoRejected>());
        QCOMPARE(
            failed.errorText(),
            QStringLiteral("The pedal did not accept the change of router: it returned %1.").arg(json::text(taken)));
        QCOMPARE(session.commands(),
                 QStringList({QStringLiteral("write root\\app\\router:") + json::text(Json{{"value", asked}}),
                              "browse root\\app\\router", kBrowseRoot}));
        QCOMPARE(linesOf(session.store.snapshot()), pedalLines(session.engine.tree()));
        QVERIFY(!session.client.closed());
    }

    void structuralWriteFailingOtherwiseDoesNotReread()
    {
        Session session;
        QVERIFY(session.discover());
        const QStringList before = linesOf(session.store.snapshot());
        const auto failed = awaitTask(session.store.writeStructural(QStringLiteral("root\\app\\bad path"), Json("x")));
        QVERIFY(failed.failedWith<FormatError>());
        QVERIFY(session.commands().isEmpty());
        QCOMPARE(linesOf(session.store.snapshot()), before);
    }

    void aFailedDiscoverEndsTheJobThatNeededIt()
    {
        Session session;
        QVERIFY(session.discover());
        const QStringList before = linesOf(session.store.snapshot());
        session.engine.addFault(Fault::parse(QStringLiteral("refuse,prefix=write ")));
        session.failAfter(QStringLiteral("browse root\\app\\router"), QStringLiteral("blank,prefix=browse root\\app"));
        Json chain = session.engine.tree().value(kRouter);
        std::swap(chain[0][4], chain[0][6]);
        // Refused, then the whole read that follows fails: that failure is the job's.
        const auto failed = awaitTask(session.store.writeStructural(kRouter, chain));
        QVERIFY(failed.failedWith<FormatError>());
        QVERIFY2(failed.errorText().startsWith(
                     QLatin1String("Risposta Zarvo incompleta o estranea al percorso: root\\app\n")),
                 qPrintable(failed.errorText()));
        QCOMPARE(session.commands(),
                 QStringList({QStringLiteral("write root\\app\\router:") + json::text(Json{{"value", chain}}),
                              "browse root\\app\\router", kBrowseRoot}));
        QCOMPARE(linesOf(session.store.snapshot()), before);
    }

    void onceTheClientClosedEveryJobFailsAndTheCopyStays_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("reply without the tree") << "blank"
                                                << "Risposta Zarvo incompleta o estranea al percorso: root\\app\n";
        QTest::newRow("connection lost mid-reply") << "close"
                                                   << "Wi-Fi disconnected.";
    }
    void onceTheClientClosedEveryJobFailsAndTheCopyStays()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        Session session;
        QVERIFY(session.discover());
        const QStringList before = linesOf(session.store.snapshot());
        session.engine.setValue(kGain, Json(0.8));
        session.engine.addFault(Fault::parse(fault));
        const auto failed = awaitTask(session.store.refresh());
        QVERIFY2(failed.errorText().startsWith(error), qPrintable(failed.errorText()));
        QVERIFY(session.client.closed());
        for (auto outcome :
             {awaitTask(session.store.refresh()), awaitTask(session.store.discover()),
              awaitTask(session.store.refreshPaths({QStringLiteral("root\\app\\amp")})),
              awaitTask(session.store.write(kGain, Json(0.2))),
              awaitTask(session.store.writeStructural(QStringLiteral("root\\app\\preset"), Json("Crunch")))})
            QCOMPARE(outcome.errorText(), QStringLiteral("Connection closed: reconnect the pedal"));
        QCOMPARE(session.commands(), QStringList{kBrowseRoot});
        QCOMPARE(linesOf(session.store.snapshot()), before);
    }

    void patchChangesTheCopyWithoutTraffic()
    {
        Session session;
        session.store.patch(kGain, Json(0.9)); // before the first read: nothing
        QVERIFY(session.discover());
        const QStringList before = linesOf(session.store.snapshot());
        session.store.patch(QStringLiteral("root\\app\\amp\\sag"), Json(0.9));
        QCOMPARE(linesOf(session.store.snapshot()), before);
        session.store.patch(kGain, Json(0.9));
        QCOMPARE(valueAt(session.store.snapshot(), kGain), QStringLiteral("0.9"));
        QVERIFY(session.store.snapshot().node(kGain)->effectScope().value_or(false));
        QVERIFY(session.commands().isEmpty());
    }

    // A pedal-wide value patched in while the job waits for the pedal: a write and a path
    // refresh that merges nothing keep it; a path refresh that merges stores the copy it took
    // when it started.
    void aPatchMadeWhileAJobWaits_data()
    {
        QTest::addColumn<QStringList>("refreshed"); // none: a write of the amp's gain
        QTest::addColumn<QString>("volume");
        QTest::newRow("write") << QStringList() << "9.0";
        QTest::newRow("path refresh without change") << QStringList{"root\\app\\delay"} << "9.0";
        QTest::newRow("path refresh that merges") << QStringList{"root\\app\\amp"} << "80.0";
    }
    void aPatchMadeWhileAJobWaits()
    {
        QFETCH(QStringList, refreshed);
        QFETCH(QString, volume);
        Session session;
        QVERIFY(session.discover());
        const QString patched = QStringLiteral("root\\app\\output\\vol");
        QObject::connect(
            &session.engine, &PedalEngine::commandReceived, &session.engine,
            [&session, patched] { session.store.patch(patched, Json(9.0)); }, Qt::SingleShotConnection);
        session.engine.setValue(QStringLiteral("root\\app\\amp\\bass"), Json(0.1));
        QCoro::Task<ZarvoTree> job =
            refreshed.isEmpty() ? session.store.write(kGain, Json(0.8)) : session.store.refreshPaths(refreshed);
        const auto tree = awaitTask(std::move(job));
        QVERIFY2(tree.ok(), qPrintable(tree.errorText()));
        QCOMPARE(valueAt(*tree.value, patched), volume);
        QCOMPARE(linesOf(session.store.snapshot()), linesOf(*tree.value));
    }

    void jobsRunOneAfterTheOtherWhateverTheirOutcome()
    {
        Session session;
        auto first = session.store.discover();
        session.engine.addFault(Fault::parse(QStringLiteral("refuse,prefix=write ")));
        auto refused = session.store.write(kGain, Json(0.8));
        auto notOffered = session.store.write(QStringLiteral("root\\app\\amp\\sag"), Json(0.8));
        auto last = session.store.write(QStringLiteral("root\\app\\amp\\bass"), Json(0.3));
        QVERIFY(session.commands().isEmpty()); // nothing starts inside the calls
        QVERIFY(awaitTask(std::move(first)).ok());
        QCOMPARE(awaitTask(std::move(refused)).errorText(),
                 QStringLiteral("The pedal returned 0.55 for Gain; the change to 0.8 is not confirmed."));
        QCOMPARE(awaitTask(std::move(notOffered)).errorText(), QStringLiteral("Parameter not offered by the pedal"));
        QVERIFY(awaitTask(std::move(last)).ok());
        // The refusal shows in the write's own reply: no read-back follows it.
        QCOMPARE(session.commands(),
                 QStringList({kBrowseRoot, "write root\\app\\amp\\gain:{\"value\":0.8}",
                              "write root\\app\\amp\\bass:{\"value\":0.3}", "browse root\\app\\amp\\bass"}));
    }
};

QTEST_GUILESS_MAIN(TestZarvoParameterStore)
#include "tst_zarvo_parameter_store.moc"
