#include "live_session.h"

#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// The pedal's own undo and redo against the simulated pedal over TCP: recording edits, writing
// snapshots back in their fixed order with confirmation and restore, the router check, and block
// presets.
namespace {

const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kAmpModel = QStringLiteral("root\\app\\amp\\model");
const QString kAmpSwitch = QStringLiteral("root\\app\\amp\\on_off");
const QString kCompMode = QStringLiteral("root\\app\\comp\\mode");
const QString kDelayTime = QStringLiteral("root\\app\\delay\\time");
const QString kDelayMix = QStringLiteral("root\\app\\delay\\mix");
const QString kReverbMix = QStringLiteral("root\\app\\reverb\\mix");
const QString kRouter = QStringLiteral("root\\app\\router");
const QString kColor = QStringLiteral("root\\app\\output\\pst\\color");
const QString kPresetLevel = QStringLiteral("root\\app\\output\\pst\\level");
const QString kLink = QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk2\\lnk");
const QString kFixedBlock = QStringLiteral("Fixed block");

// The router row of the simulated pedal, with `changes` ("place=entry") made.
Json row(const QStringList &changes = {})
{
    Json entries = json::parse(QStringLiteral(
        R"(["root\\app\\gate","s","root\\app\\comp","s","root\\app\\drive","s","root\\app\\amp","s","root\\app\\ir","s",)"
        R"("root\\app\\eq","s","root\\app\\mod","s","root\\app\\delay","p","root\\app\\reverb","s","","s","","s",""])"));
    for (const QString &change : changes) {
        const qsizetype equals = change.indexOf(u'=');
        entries[change.left(equals).toInt()] = json::toStd(change.mid(equals + 1));
    }
    return Json::array({entries});
}

// Every value below root\app on the pedal, as JSON text by path.
QMap<QString, QByteArray> presetValues(const pedalsim::PedalTree &tree)
{
    QMap<QString, QByteArray> values;
    for (const QString &path : tree.paths())
        if (path.startsWith(QStringLiteral("root\\app\\")) && !path.contains(QStringLiteral("\\_")))
            values.insert(path, simtest::js(tree.value(path)));
    return values;
}

// One edit as the app makes it: a pedal-wide value, a router change or a node write.
void edit(LiveSession &live, const QString &path, const Json &value)
{
    Session &session = *live.session;
    if (path.startsWith(QStringLiteral("root\\app\\output\\")))
        session.setGlobal(path, value);
    else if (path == kRouter)
        (void)session._structural(path, value);
    else
        session.setNode(path, value);
    live.advance(1000);
}

Json values(std::initializer_list<std::pair<QString, Json>> entries)
{
    Json object = Json::object();
    for (const auto &[path, value] : entries)
        object[json::toStd(path)] = value;
    return object;
}

} // namespace

Q_DECLARE_METATYPE(Json)

class TestQuintavellorHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void undoAndRedoOfTwentyMixedEditsGiveBackThePedalsValues()
    {
        LiveSession live;
        QVERIFY(live.start());
        const QMap<QString, QByteArray> start = presetValues(live.engine->tree());
        const QList<std::pair<QString, Json>> edits = {
            {kAmpGain, 0.2},
            {kCompMode, "Studio"},
            {QStringLiteral("root\\app\\drive\\on_off"), "OFF"},
            {kAmpModel, "Parlor Clean"},
            {kRouter, row({QStringLiteral("18=root\\app\\pitch")})},
            {kColor, "1e64e8"},
            {kPresetLevel, 3.0},
            {kDelayTime, 500.0},
            {QStringLiteral("root\\app\\reverb\\mode"), "Hall"},
            {QStringLiteral("root\\app\\eq\\b1\\gain"), -3.0},
            {QStringLiteral("root\\app\\ir\\ir"), "2x12 Birch"},
            {kAmpGain, 0.8},
            {QStringLiteral("root\\app\\mod\\on_off"), "ON"},
            {QStringLiteral("root\\app\\pitch\\shift"), -12.0},
            {QStringLiteral("root\\app\\drive\\model"), "Goldfinch"},
            {kRouter, row({QStringLiteral("18=root\\app\\pitch"), QStringLiteral("15=s")})},
            {QStringLiteral("root\\app\\delay\\sync"), "ON"},
            {QStringLiteral("root\\app\\chorus\\rate"), 2.5},
            {QStringLiteral("root\\app\\comp\\ratio"), 8.0},
            {QStringLiteral("root\\app\\output\\pst\\tmp"), 90.0},
        };
        for (const auto &[path, value] : edits)
            edit(live, path, value);
        QCOMPARE(live.session->history.undo.size(), edits.size());
        const QMap<QString, QByteArray> edited = presetValues(live.engine->tree());
        QVERIFY(edited != start);

        while (live.session->canUndoEdit()) {
            const auto undone = live.drive(live.session->undoEdit(), 20);
            QVERIFY2(undone.ok(), qPrintable(undone.errorText()));
        }
        QCOMPARE(live.session->history.redo.size(), edits.size());
        QCOMPARE(presetValues(live.engine->tree()), start);

        while (live.session->canRedoEdit()) {
            const auto redone = live.drive(live.session->redoEdit(), 20);
            QVERIFY2(redone.ok(), qPrintable(redone.errorText()));
        }
        QCOMPARE(presetValues(live.engine->tree()), edited);
        QVERIFY(!live.session->failed);
    }

    void eachKindOfNodeIsWrittenBackItsOwnWay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("a float through the queue's write")
            << kDelayTime << "500.0" << QStringList{"write root\\app\\delay\\time:{\"value\":500.0}"};
        QTest::newRow("an enumeration, then the whole tree")
            << kCompMode << "\"Studio\"" << QStringList{"write root\\app\\comp\\mode:{\"value\":\"Studio\"}"};
        QTest::newRow("a list choice, structurally")
            << kAmpModel << "\"Ferro Modern\""
            << QStringList{"write root\\app\\amp\\model:{\"value\":\"Ferro Modern\"}"};
        QTest::newRow("a colour without read-back in the write, then read")
            << kColor << "\"1e64e8\""
            << QStringList{"write root\\app\\output\\pst\\color:{\"value\":\"1e64e8\"}", "browse " + kColor};
        QTest::newRow("a preset output value, verified")
            << kPresetLevel << "4.5" << QStringList{"write root\\app\\output\\pst\\level:{\"value\":4.5}"};
        QTest::newRow("a controller link between quotes as it stands")
            << kLink << R"("root\\app\\delay\\time")"
            << QStringList{R"(write root\app\output\pst\ctl0\lnk2\lnk:{"value":"root\app\delay\time"})"};
    }
    void eachKindOfNodeIsWrittenBackItsOwnWay()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QStringList, commands);
        LiveSession live;
        QVERIFY(live.start());
        const Json wanted = json::parse(value);
        const auto applied =
            live.drive(live.session->applyEditValues(values({{path, wanted}}), QStringLiteral("Edit")));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QCOMPARE(live.writeCommands(), commands.filter(QStringLiteral("write ")));
        for (const QString &command : commands)
            QVERIFY2(live.sent().contains(command), qPrintable(command));
        QCOMPARE(live.pedalValue(path), simtest::js(wanted));
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.last().label, QStringLiteral("Edit"));
        QCOMPARE(live.session->appliedRevision, 1);
        QVERIFY(live.session->presetEdited);
        QVERIFY(!live.session->busy && !live.session->replaying && !live.session->applying);
    }

    void valuesAreWrittenInTheirFixedOrder_data()
    {
        QTest::addColumn<Json>("entries");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("a model before its gain")
            << values({{kAmpGain, 0.3}, {kAmpModel, "Parlor Clean"}}) << QStringList{kAmpModel, kAmpGain};
        QTest::newRow("router first, enumeration, list choice, value, switch last")
            << values({{kAmpSwitch, "OFF"},
                       {kDelayMix, 40.0},
                       {kAmpModel, "Parlor Clean"},
                       {kCompMode, "Limiter"},
                       {kRouter, row({QStringLiteral("18=root\\app\\pitch")})}})
            << QStringList{kRouter, kCompMode, kAmpModel, kDelayMix, kAmpSwitch};
    }
    void valuesAreWrittenInTheirFixedOrder()
    {
        QFETCH(Json, entries);
        QFETCH(QStringList, order);
        LiveSession live;
        QVERIFY(live.start());
        const auto applied = live.drive(live.session->applyEditValues(entries, QStringLiteral("Edit")));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QStringList written;
        for (const QString &write : live.writes())
            written << write.section(u'=', 0, 0);
        QCOMPARE(written, order);
    }

    void valuesThePedalHoldsAreNotSentAgain()
    {
        LiveSession live;
        QVERIFY(live.start());
        // A colour differing only in case and a number within 0.0001 count as held.
        const Json held = values({{kColor, "E8641E"}, {kDelayTime, 380.00005}, {kAmpModel, "Marrow 1968"}});
        const auto applied = live.drive(live.session->applyEditValues(held, QStringLiteral("Edit")));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QVERIFY(live.writeCommands().isEmpty());

        // An undo whose values all stand on the pedal sends nothing and still moves its entry.
        live.session->history.record(held, values({{kDelayTime, 500.0}}), QStringLiteral("Time"));
        live.mark();
        const auto undone = live.drive(live.session->undoEdit());
        QVERIFY2(undone.ok(), qPrintable(undone.errorText()));
        QVERIFY(live.writeCommands().isEmpty());
        QVERIFY(live.session->history.undo.isEmpty());
        QCOMPARE(live.session->history.redo.size(), 1);
        QVERIFY(live.session->canRedoEdit());
    }

    void aRefusedValueBringsThePedalBack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("restored");
        QTest::newRow("third of five refused: the values before are written back")
            << "refuse,prefix=write " + kDelayMix << true;
        QTest::newRow("another value taken, also when written back: the restore fails")
            << "answer,count=0,prefix=write " + kDelayMix + ",value=61.0" << false;
    }
    void aRefusedValueBringsThePedalBack()
    {
        QFETCH(QString, fault);
        QFETCH(bool, restored);
        LiveSession live;
        QVERIFY(live.start());
        edit(live, kDelayTime, 900.0);
        QCOMPARE(live.session->history.undo.size(), 1);
        const QMap<QString, QByteArray> before = presetValues(live.engine->tree());
        live.engine->addFault(pedalsim::Fault::parse(fault));
        // Five values of one phase, written in their given order: the third is refused.
        const Json five = values({{kDelayTime, 700.0},
                                  {QStringLiteral("root\\app\\delay\\feedback"), 50.0},
                                  {kDelayMix, 60.0},
                                  {kReverbMix, 40.0},
                                  {QStringLiteral("root\\app\\reverb\\decay"), 5.0}});
        const auto applied = live.drive(live.session->applyEditValues(five, QStringLiteral("Five")));
        const QString refusal = QStringLiteral("The pedal returned %1 for Mix; the change to 60.0 is not confirmed.")
                                    .arg(restored ? QStringLiteral("25.0") : QStringLiteral("61.0"));
        QCOMPARE(applied.errorText(),
                 restored ? refusal : QStringLiteral("Restore incomplete. Check the pedal before continuing."));
        QVERIFY(live.writes().contains(QStringLiteral("root\\app\\delay\\feedback=50.0")));
        QVERIFY(!live.writes().contains(kReverbMix + QStringLiteral("=40.0")));
        if (restored)
            QCOMPARE(presetValues(live.engine->tree()), before);
        else
            QCOMPARE(live.pedalValue(QStringLiteral("root\\app\\delay\\feedback")), QByteArray("35.0"));
        // A restored pedal keeps its history; after a failed restore the history is gone.
        QCOMPARE(live.session->history.undo.size(), restored ? 1 : 0);
        QVERIFY(!live.session->busy && !live.session->replaying && !live.session->applying);
        QVERIFY(!live.session->failed);
    }

    void aLinkLostDuringAnUndoEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        edit(live, kDelayTime, 900.0);
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=write ") + kDelayTime));
        const auto undone = live.drive(live.session->undoEdit());
        QCOMPARE(undone.errorText(), QStringLiteral("Restore incomplete. Check the pedal before continuing."));
        QVERIFY(live.session->failed);
        QVERIFY(live.session->history.undo.isEmpty());
        QVERIFY(LiveSession::waitFor([&] { return live.eventTexts().contains(QStringLiteral("LinkLost")); }));
        QVERIFY(live.eventTexts().contains(QStringLiteral("DeviceFailure: Connection closed")));
    }

    void anUndoWaitsForNothingElse_data()
    {
        QTest::addColumn<QString>("running");
        QTest::newRow("a library operation") << "library";
        QTest::newRow("a backup") << "backup";
        QTest::newRow("a write-back") << "applying";
    }
    void anUndoWaitsForNothingElse()
    {
        QFETCH(QString, running);
        LiveSession live;
        QVERIFY(live.start());
        edit(live, kDelayTime, 900.0);
        live.mark();
        (running == "library"  ? live.session->exclusiveBusy
         : running == "backup" ? live.session->backupRunning
                               : live.session->applying) = true;
        const auto applied =
            awaitTask(live.session->applyEditValues(values({{kDelayTime, 380.0}}), QStringLiteral("Time")));
        if (running == "applying") {
            // Undo itself does nothing while values are written back; a second apply is refused.
            QVERIFY(!live.session->canUndoEdit());
            QVERIFY(awaitTask(live.session->undoEdit()).ok());
        }
        QCOMPARE(applied.errorText(), QStringLiteral("Already in progress"));
        QVERIFY(live.writeCommands().isEmpty());
        QCOMPARE(live.session->history.undo.size(), 1);
    }

    void editsStillQueuedGoOutBeforeTheUndoLooks()
    {
        LiveSession live;
        QVERIFY(live.start());
        edit(live, kDelayTime, 900.0);
        live.mark();
        live.session->setNode(kDelayTime, 1000.0); // not yet drained
        live.session->setGlobal(kPresetLevel, 6.0);
        const auto undone = live.drive(live.session->undoEdit(), 20);
        QVERIFY2(undone.ok(), qPrintable(undone.errorText()));
        // The queued edits were written and recorded first; the undo took back the newest one.
        QCOMPARE(live.writes().mid(0, 2),
                 (QStringList{kDelayTime + QStringLiteral("=1000.0"), kPresetLevel + QStringLiteral("=6.0")}));
        QCOMPARE(live.session->history.redo.size(), 1);
        QCOMPARE(live.pedalValue(kPresetLevel), QByteArray("-2.0"));
        QCOMPARE(live.pedalValue(kDelayTime), QByteArray("1000.0"));
    }

    void aValueChangedOnThePedalClearsTheHistory()
    {
        LiveSession live;
        QVERIFY(live.start());
        edit(live, kDelayTime, 900.0);
        QVERIFY(live.session->canUndoEdit());
        live.engine->setValue(kDelayTime, 450.0); // turned on the pedal itself
        live.advance(Session::fullReadEveryMs);
        QVERIFY(!live.session->canUndoEdit());
        live.mark();
        QVERIFY(awaitTask(live.session->undoEdit()).ok());
        QVERIFY(live.writeCommands().isEmpty());
        QCOMPARE(live.pedalValue(kDelayTime), QByteArray("450.0"));
    }

    void theRouterIsCheckedBeforeItIsWrittenBack_data()
    {
        QTest::addColumn<Json>("router");
        QTest::addColumn<QString>("error");
        QTest::newRow("a locked block moved")
            << row({QStringLiteral("0=root\\app\\comp"), QStringLiteral("2=root\\app\\gate")}) << kFixedBlock;
        QTest::newRow("a block named twice") << row({QStringLiteral("18=root\\app\\amp")}) << "Invalid router block";
        QTest::newRow("a node that is no block")
            << row({QStringLiteral("18=root\\app\\output")}) << "Invalid router block";
        QTest::newRow("a connector that is no connector") << row({QStringLiteral("3=x")}) << "Invalid router link";
        QTest::newRow("a shorter row") << Json::array({Json::array({"root\\app\\gate"})}) << "Invalid router size";
        QTest::newRow("two rows") << Json::array({row()[0], row()[0]}) << "Invalid router";
        QTest::newRow("a text") << Json("root\\app\\gate") << "Invalid router";
    }
    void theRouterIsCheckedBeforeItIsWrittenBack()
    {
        QFETCH(Json, router);
        QFETCH(QString, error);
        LiveSession live;
        QVERIFY(live.start());
        const auto applied =
            live.drive(live.session->applyEditValues(values({{kRouter, router}}), QStringLiteral("Chain")));
        QCOMPARE(applied.errorText(), error);
        QVERIFY(live.writeCommands().isEmpty());
        QCOMPARE(live.pedalValue(kRouter), simtest::js(row()));
    }

    void valuesThePedalDoesNotOfferAreRefused_data()
    {
        QTest::addColumn<Json>("entries");
        QTest::addColumn<QString>("error");
        QTest::newRow("an unknown path") << values({{QStringLiteral("root\\app\\amp\\sag"), 0.5}})
                                         << "Parameter not offered by the pedal";
        QTest::newRow("no value") << values({{kAmpGain, nullptr}}) << "Parameter not offered by the pedal";
        QTest::newRow("a model the list lacks")
            << values({{kAmpModel, "Nowhere"}}) << "Value not offered by the pedal for Model.";
        QTest::newRow("a link to a parameter that cannot be linked")
            << values({{kLink, "root\\app\\comp\\ratio"}}) << "Parameter not offered by the pedal";
        QTest::newRow("a value out of range") << values({{kDelayTime, 9000.0}}) << "Value out of range for Time";
    }
    void valuesThePedalDoesNotOfferAreRefused()
    {
        QFETCH(Json, entries);
        QFETCH(QString, error);
        LiveSession live;
        QVERIFY(live.start());
        const auto applied = live.drive(live.session->applyEditValues(entries, QStringLiteral("Edit")));
        QCOMPARE(applied.errorText(), error);
        QVERIFY(live.writeCommands().isEmpty());
        QVERIFY(live.session->history.undo.isEmpty());
    }

    void aBlockPresetIsCapturedRelativeToItsBlock()
    {
        LiveSession live;
        QVERIFY(live.start());
        const auto captured = live.drive(
            live.session->captureBlockPreset(QStringLiteral("root\\app\\delay2"), QStringLiteral("  Slapback ")));
        QVERIFY2(captured.ok(), qPrintable(captured.errorText()));
        const BlockPreset &preset = *captured.value;
        QCOMPARE(preset.name(), QStringLiteral("Slapback"));
        QCOMPARE(preset.kind(), QStringLiteral("delay"));
        QCOMPARE(preset.model(), QStringLiteral("Quintavellor PRO"));
        QCOMPARE(preset.firmware(), QStringLiteral("2.5.3"));
        QCOMPARE(json::text(preset.values()),
                 QStringLiteral(R"({"on_off":"OFF","mode":"Digital","time":250.0,"feedback":20.0,"mix":20.0})"));

        for (const auto &[path, name] : {std::pair{QStringLiteral("root\\app\\delay2\\mix"), QStringLiteral("X")},
                                         std::pair{QStringLiteral("root\\app\\delay2"), QStringLiteral("  ")}}) {
            const auto refused = live.drive(live.session->captureBlockPreset(path, name));
            QCOMPARE(refused.errorText(), QStringLiteral("Parameter not offered by the pedal"));
        }
    }

    void aBlockPresetIsLoadedIntoABlockOfItsKind()
    {
        LiveSession live;
        QVERIFY(live.start());
        const Json stored = values({{QStringLiteral("mode"), "Tape"}, {QStringLiteral("time"), 420.0}});
        const BlockPreset elsewhere =
            BlockPreset::create(QStringLiteral("Tape echo"), QStringLiteral("delay"),
                                QStringLiteral("Quintavellor MINI"), QStringLiteral("1.0"), stored);
        const auto loaded = live.drive(live.session->loadBlockPreset(QStringLiteral("root\\app\\delay2"), elsewhere));
        QVERIFY2(loaded.ok(), qPrintable(loaded.errorText()));
        QCOMPARE(live.pedalValue(QStringLiteral("root\\app\\delay2\\mode")), QByteArray("\"Tape\""));
        QCOMPARE(live.pedalValue(QStringLiteral("root\\app\\delay2\\time")), QByteArray("420.0"));
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.last().label, QStringLiteral("Tape echo"));

        live.mark();
        const auto wrongKind =
            live.drive(live.session->loadBlockPreset(QStringLiteral("root\\app\\reverb"), elsewhere));
        QCOMPARE(wrongKind.errorText(), QStringLiteral("This configuration belongs to a different block."));
        QVERIFY(live.writeCommands().isEmpty());
    }

    void aBlockPresetWithAParameterThePedalLacksChangesNothing()
    {
        LiveSession live;
        QVERIFY(live.start());
        const BlockPreset preset = BlockPreset::create(
            QStringLiteral("Odd"), QStringLiteral("delay"), QStringLiteral("Quintavellor PRO"), QStringLiteral("2.5.3"),
            values({{QStringLiteral("time"), 999.0}, {QStringLiteral("wow"), 0.5}}));
        const QMap<QString, QByteArray> before = presetValues(live.engine->tree());
        const auto loaded = live.drive(live.session->loadBlockPreset(QStringLiteral("root\\app\\delay"), preset));
        QCOMPARE(loaded.errorText(), QStringLiteral("Parameter not offered by the pedal"));
        QCOMPARE(presetValues(live.engine->tree()), before);
        QVERIFY(live.session->history.undo.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorHistory)
#include "tst_quintavellor_history.moc"
