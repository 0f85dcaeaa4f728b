/*
 * Checks controllers, parameter links, raw lines and Program Change tables of a live session
 * against a simulated pedal. A test typically builds its own LiveSession, starts it, calls one
 * session method and compares up to three things: the commands sent, the tree in the pedal's
 * engine and the copy the session keeps. Changes to the fixture tree are made before it is moved
 * into LiveSession. Later ones go through the engine, and the session learns of them only when it
 * reads again. Refused input must leave no write behind, and a refusal by the pedal must not end
 * the session.
 */
#include "live_session.h"
#include "pedal_sim/midi_input.h"

#include <QTest>

using simtest::LiveSession;

namespace {

using Session = QuintavellorUsbService;

const QString kPst0 = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kPst1 = QStringLiteral("root\\app\\output\\pst\\ctl1");
// These controllers are global, unlike the pst ones, which belong to the preset. Writing a value
// to one needs a settings read first and leaves presetEdited false.
const QString kMisc0 = QStringLiteral("root\\settings\\misc\\ctl0");
const QString kMisc1 = QStringLiteral("root\\settings\\misc\\ctl1");
const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kDelayMix = QStringLiteral("root\\app\\delay\\mix");
const QString kReverbMix = QStringLiteral("root\\app\\reverb\\mix");
const QString kTable = QStringLiteral("root\\cpst");

// Parsed anew on each call, so a test can change its tree without touching another's.
pedalsim::PedalTree fixture()
{
    return pedalsim::PedalTree::fromFile(simtest::fixturePath());
}

// The table as the user saw it before editing: the index is the preset, the value its Program
// Change number, and -1 means none. Index 3 holds -1, so that preset has no number. It must equal
// the table in the fixture, or writeProgramChanges() would take the pedal's table for a changed
// one.
QList<int> shownTable()
{
    return {0, 1, 2, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
}

// A missing node and a node without a value both give "(none)", so a failed comparison prints
// readable text and a null node is never followed. Strings come out as JSON, with quotes and
// doubled backslashes.
QString valueOf(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node && node->value() ? json::text(*node->value()) : QStringLiteral("(none)");
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name. The tests read and set
// session members such as _tree, busy and knownPaths directly, so a change in when those are
// updated shows up here.
class TestQuintavellorMidi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- controllers and parameters ----

    void controllersArePresetOnesFirstInOrder()
    {
        LiveSession pedal;
        // Started without a snapshot, so the paths set by hand below are the ones
        // controllerPaths() works from.
        QVERIFY(pedal.startWithoutSnapshot());
        pedal.session->knownPaths = {kPst1,
                                     kPst0,
                                     kMisc1,
                                     QStringLiteral("root\\settings\\misc\\ctl12"),
                                     kPst1 + QStringLiteral("\\src"),
                                     QStringLiteral("root\\app\\ctl3")};
        // ctl0 comes before ctl1 although it was given later, and both come before the global one.
        // The misc\ctl12 node, the child src and the ctl3 outside both groups are left out.
        QCOMPARE(pedal.session->controllerPaths(), (QStringList{kPst0, kPst1, kMisc1}));
    }

    void theControllerAPathLiesIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::newRow("the controller") << kPst0 << kPst0;
        QTest::newRow("below it") << kMisc1 + "\\lnk2\\lnk" << kMisc1;
        // The whole name of the node counts. Matching only the front of it would give ctl1 here,
        // and would accept ctl1x in the next row.
        QTest::newRow("ctl10 has a root") << "root\\settings\\misc\\ctl10\\src"
                                          << "root\\settings\\misc\\ctl10";
        QTest::newRow("a longer name") << "root\\settings\\misc\\ctl1x\\src"
                                       << "";
        QTest::newRow("elsewhere") << "root\\app\\amp\\ctl1"
                                   << "";
    }
    void theControllerAPathLiesIn()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        // value_or() turns "no controller" into an empty string, so one text column serves both
        // results.
        QCOMPARE(Session::_controllerRootOf(path).value_or(QString()), root);
    }

    void linkableParametersCarryTheirBlocksName()
    {
        auto tree = fixture();
        // A parameter of a hidden block is left out.
        Json hidden = *tree.meta(QStringLiteral("root\\app\\reverb"));
        // The description is a changed copy, so it takes effect only once putNode() stores it in
        // the tree.
        hidden["visible"] = false;
        tree.putNode(QStringLiteral("root\\app\\reverb"), hidden);
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        const ParamLabels labels = pedal.session->linkableParams();
        // Reverb › Mix is missing because its block is hidden; other tests link that same
        // parameter. A label is block › parameter, or the one name alone where both are the same.
        QCOMPARE(labels, (ParamLabels{{"root\\app\\gate\\thresh", "Noise Gate › Threshold"},
                                      {"root\\app\\drive\\gain", "Drive"}, // not "Drive › Drive"
                                      {kAmpGain, "Amp › Gain"},
                                      {"root\\app\\amp\\master", "Amp › Master"},
                                      {"root\\app\\delay\\time", "Delay › Time"},
                                      {kDelayMix, "Delay › Mix"},
                                      {"root\\app\\output\\vol", "Output › Master volume"}}));
    }

    void linksOfAParameterPerController()
    {
        auto tree = fixture();
        tree.setValue(kPst1 + "\\lnk3\\lnk", "root\\app\\delay\\mix"); // slot 1 and slot 3
        tree.removeNode(kPst0 + "\\lnk2"); // ctl0 without a second slot
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        const auto links = awaitTask(pedal.session->controllerLinksFor(kDelayMix));
        QVERIFY2(links.ok(), qPrintable(links.errorText()));
        // The preset controllers come from the session tree, the global ones from the pedal.
        QCOMPARE(pedal.sent(), (QStringList{"browse " + kMisc0, "browse " + kMisc1}));
        // Each row holds the first free slot, whether the controller is global, the slot that
        // already has this parameter, the controller's number counted from 1, its root and the
        // slots in use. On the preset's ctl1, lnk1 and lnk3 are taken, which leaves lnk2 free and
        // gives 2 in use. On ctl0 the removed lnk2 is skipped and lnk3 is offered.
        QCOMPARE(*links.value, (QList<ControllerLinks>{
                                   {kPst0 + "\\lnk3\\lnk", false, std::nullopt, 1, kPst0, 1},
                                   {kPst1 + "\\lnk2\\lnk", false, kPst1 + "\\lnk3\\lnk", 2, kPst1, 2},
                                   {kMisc0 + "\\lnk1\\lnk", true, std::nullopt, 1, kMisc0, 0},
                                   {kMisc1 + "\\lnk1\\lnk", true, std::nullopt, 2, kMisc1, 0},
                               }));
    }

    void aParameterIsLinkedAndTheControllerReadAgain()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const QString slot = kPst1 + "\\lnk2\\lnk";
        const auto linked = awaitTask(pedal.session->setControllerLink(slot, kReverbMix));
        QVERIFY2(linked.ok(), qPrintable(linked.errorText()));
        // The path goes between quotes as it stands, single backslashes.
        QCOMPARE(pedal.writeCommands(), QStringList{"write " + slot + ":{\"value\":\"root\\app\\reverb\\mix\"}"});
        // Here the value is printed as JSON, which doubles each backslash of the path, and the C++
        // literal doubles them once more. The stored path still has single ones.
        QCOMPARE(simtest::js(pedal.engine->tree().value(slot)), QByteArray("\"root\\\\app\\\\reverb\\\\mix\""));
        QCOMPARE(valueOf(pedal.session->_tree, slot), QStringLiteral("\"root\\\\app\\\\reverb\\\\mix\""));
        // The controller belongs to the preset, so linking counts as an edit of it.
        QVERIFY(pedal.session->presetEdited);
        QCOMPARE(pedal.logLines.filter(QStringLiteral("link: ")).size(), 1);
        // Only the end of the line is compared, since the milliseconds before it vary from run to
        // run.
        QVERIFY2(pedal.logLines.filter(QStringLiteral("link: "))
                     .first()
                     .endsWith(QStringLiteral(" ms, pedal reads \"root\\app\\reverb\\mix\"")),
                 qPrintable(pedal.logLines.join(u'|')));

        // Unlinking writes the empty path.
        QVERIFY(awaitTask(pedal.session->setControllerLink(slot, QString())).ok());
        QCOMPARE(simtest::js(pedal.engine->tree().value(slot)), QByteArray("\"\""));
    }

    void aLinkThePedalDoesNotKeep()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // The pedal refuses the write, but the error the session reports is built from what the
        // slot reads afterwards.
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write root\\app\\output")));
        const auto linked = awaitTask(pedal.session->setControllerLink(kPst1 + "\\lnk2\\lnk", kReverbMix));
        QCOMPARE(linked.errorText(), QStringLiteral("The pedal did not keep the link (it reads \"\")."));
        // A link that was not kept is an error of this one call; the session stays usable.
        QVERIFY(!pedal.session->failed);
    }

    void linksThatCannotBeMadeAreRefusedBeforeAnyTraffic_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        // The slot is at fault in this row, since the same parameter links without trouble
        // elsewhere, yet the message names the parameter.
        QTest::newRow("not a link slot") << kPst1 + "\\lnk2\\min" << kReverbMix
                                         << "This parameter can’t be linked: root\\app\\reverb\\mix";
        QTest::newRow("not linkable") << kPst1 + "\\lnk2\\lnk"
                                      << "root\\app\\delay\\mode"
                                      << "This parameter can’t be linked: root\\app\\delay\\mode";
        // Paths are sent between quotes without escaping, so a quote inside one would end the
        // value early on the line.
        QTest::newRow("a quote in the path") << kPst1 + "\\lnk2\\lnk"
                                             << "root\\app\\amp\\te\"st"
                                             << "Invalid path";
    }
    void linksThatCannotBeMadeAreRefusedBeforeAnyTraffic()
    {
        QFETCH(QString, slot);
        QFETCH(QString, param);
        QFETCH(QString, error);
        auto tree = fixture();
        // The node is linkable and has a full range, so the quote in its path is the one thing
        // left to refuse.
        tree.putNode(QStringLiteral("root\\app\\amp\\te\"st"),
                     {{"value", 0.5}, {"type", "float"}, {"min", 0.0}, {"max", 1.0}, {"link", true}});
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        const auto linked = awaitTask(pedal.session->setControllerLink(slot, param));
        QVERIFY(linked.failedWith<ArgumentError>());
        QCOMPARE(linked.errorText(), error);
        // Not even a browse goes out: the checks rely on what the session already holds.
        QVERIFY(pedal.sent().isEmpty());
    }

    // ---- controller values ----

    void controllerValuesAreChecked_data()
    {
        QTest::addColumn<QString>("path");
        // Written as JSON text, so a string carries its own quotes. A row without an error text is
        // a write that must succeed.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("CC number") << kPst1 + "\\opt1_address"
                                   << "21"
                                   << "";
        // MIDI controller numbers run from 0 to 127, so 128 is the first one outside.
        QTest::newRow("CC number out of range") << kPst1 + "\\opt1_address"
                                                << "128"
                                                << "Invalid value for CC number";
        QTest::newRow("source") << kPst0 + "\\src"
                                << "\"MIDI CC\""
                                << "";
        QTest::newRow("no such source") << kPst0 + "\\src"
                                        << "\"Foot\""
                                        << "Invalid option for Source";
        QTest::newRow("status") << kPst0 + "\\_st"
                                << "\"idle\""
                                << "This setting can’t be changed: root\\app\\output\\pst\\ctl0\\_st";
        // Link slots are refused here even though they lie below a controller; they are written
        // through setControllerLink(), which checks the parameter too.
        QTest::newRow("a link slot") << kPst0 + "\\lnk2\\lnk"
                                     << "\"\""
                                     << "This setting can’t be changed: root\\app\\output\\pst\\ctl0\\lnk2\\lnk";
        QTest::newRow("not below a controller") << "root\\app\\amp\\gain"
                                                << "0.5"
                                                << "This setting can’t be changed: root\\app\\amp\\gain";
        // The same path and value are accepted once readSettings() has run, as a later test shows.
        QTest::newRow("global, before a settings read")
            << kMisc0 + "\\opt1_address"
            << "31"
            << "This setting can’t be changed: root\\settings\\misc\\ctl0\\opt1_address";
    }
    void controllerValuesAreChecked()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto written = awaitTask(pedal.session->setControllerValue(path, json::parse(value)));
        QCOMPARE(written.errorText(), error);
        if (error.isEmpty()) {
            // This compares the two copies with each other and the next line compares the pedal
            // with the value asked for. The first check alone would also pass if the write had
            // been lost, since both sides would still hold the old value.
            QCOMPARE(valueOf(pedal.session->_tree, path), json::text(pedal.engine->tree().value(path)));
            QVERIFY(Session::_same(pedal.engine->tree().value(path), json::parse(value)));
        } else {
            QVERIFY(pedal.writeCommands().isEmpty());
        }
    }

    void aGlobalControllerIsReadAgainWithTheSettings()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Global controllers are checked against the settings tree, which this read fills in.
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        // Forgets the traffic so far. Otherwise the browse of root\settings made by readSettings()
        // would satisfy the check below, even if the write caused no second read.
        pedal.mark();
        QVERIFY(awaitTask(pedal.session->setControllerValue(kMisc0 + "\\opt1_address", Json(31.0))).ok());
        QVERIFY(pedal.sent().contains(QStringLiteral("browse root\\settings")));
        QCOMPARE(valueOf(*pedal.session->settingsTree, kMisc0 + "\\opt1_address"), QStringLiteral("31.0"));
        QVERIFY(!pedal.session->presetEdited);
    }

    void learnThatEndsBeforeTheReadBack_data()
    {
        QTest::addColumn<bool>("learned");
        QTest::newRow("a new CC learned at once: done") << true;
        QTest::newRow("refused with the old CC: an error") << false;
    }
    // After ON is written, lrn may already read OFF for two reasons: the pedal learned a CC at
    // once, or it refused. The CC number tells them apart. A new one, 64 here, means success, and
    // the old one means ZarvoRejected.
    void learnThatEndsBeforeTheReadBack()
    {
        QFETCH(bool, learned);
        LiveSession pedal;
        QVERIFY(pedal.start());
        if (learned)
            pedal.engine->midi().learnAtOnce(64);
        else
            pedal.engine->addFault(
                pedalsim::Fault::parse(QStringLiteral("answer,prefix=write root\\app,value=\"OFF\"")));
        const auto written = awaitTask(pedal.session->setControllerValue(kPst0 + "\\lrn", Json("ON")));
        QCOMPARE(written.ok(), learned);
        if (learned) {
            QCOMPARE(valueOf(pedal.session->_tree, kPst0 + "\\opt1_address"), QStringLiteral("64.0"));
        } else {
            QVERIFY(written.failedWith<ZarvoRejected>());
            QVERIFY(!pedal.session->failed);
        }
    }

    void learnWaitsForTheNextCc()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        QVERIFY(awaitTask(pedal.session->setControllerValue(kPst1 + "\\lrn", Json("ON"))).ok());
        QCOMPARE(valueOf(pedal.session->_tree, kPst1 + "\\lrn"), QStringLiteral("\"ON\""));
        pedal.engine->midi().receiveCc(42);
        // The pedal took CC 42 and ended learning on its own, but the session's copy still says ON
        // until the controller is read again.
        QVERIFY(awaitTask(pedal.session->rereadController(kPst1)).ok());
        QCOMPARE(valueOf(pedal.session->_tree, kPst1 + "\\opt1_address"), QStringLiteral("42.0"));
        QCOMPARE(valueOf(pedal.session->_tree, kPst1 + "\\lrn"), QStringLiteral("\"OFF\""));
    }

    void theRangeOfALink()
    {
        auto tree = fixture();
        // Takes away one end of the range of ctl1's second link, so that reading it must give an
        // error and not half a range.
        tree.removeNode(kPst1 + "\\lnk2\\max");
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        // The slot is named by its lnk node; min and max are read from the nodes beside it.
        const auto range = awaitTask(pedal.session->controllerLinkRange(kPst0 + "\\lnk1\\lnk"));
        QCOMPARE(range.value->min, 20.0);
        QCOMPARE(range.value->max, 90.0);
        QCOMPARE(awaitTask(pedal.session->controllerLinkRange(kPst1 + "\\lnk2\\lnk")).errorText(),
                 QStringLiteral("Unexpected reply from the pedal."));
    }

    void aControllerReadWhileTheLinkDropsEndsTheSession()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=browse root\\app\\output")));
        // The outcome is ok even though the link dropped during the read. The loss is reported
        // through failed and the LinkLost event, so a caller must not take this result as proof of
        // a live link.
        QVERIFY(awaitTask(pedal.session->rereadController(kPst0)).ok());
        LiveSession::settle();
        QVERIFY(pedal.session->failed);
        QCOMPARE(pedal.eventTexts().last(), QStringLiteral("LinkLost"));
        // busy has to be released on this path too, since a raw line waits for as long as it is
        // set.
        QVERIFY(!pedal.session->busy);
    }

    // ---- raw lines ----

    void aRawLineWaitsForTheSessionsOwnLinkWork()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Set by hand to stand for link work of the session's own that is still going on.
        pedal.session->busy = true;
        const qint64 counter = pedal.session->editCounter;
        auto writing = pedal.session->_looseWrite(QStringLiteral("write root\\app\\amp\\gain:{\"value\":0.6}"));
        // Three full waits pass on the fake clock and the line is still held back: it waits for
        // busy to clear, not for a number of tries.
        pedal.clock.advance(Session::busyWaitMs * 3);
        LiveSession::settle();
        QVERIFY(pedal.writeCommands().isEmpty());
        // The edit is counted when the line is handed in, not when it is sent, so it already shows
        // while the line is waiting.
        QCOMPARE(pedal.session->editCounter, counter + 1);
        pedal.session->busy = false;
        const auto outcome = pedal.drive(std::move(writing), Session::busyWaitMs);
        QVERIFY(outcome.ok());
        QCOMPARE(pedal.writeCommands().size(), 1);
        // The raw line must leave the link free again for whoever comes next.
        QVERIFY(!pedal.session->busy);
    }

    void aRawLineOnAClosedSession()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.session->dispose();
        // A closed session gives the error in the outcome of the call, so callers handle it like
        // any other failed write.
        QCOMPARE(awaitTask(pedal.session->_looseWrite(QStringLiteral("write root:{}"))).errorText(),
                 QStringLiteral("Connection closed"));
    }

    // ---- program changes and MIDI nodes ----

    void readsTheMidiNodes()
    {
        auto tree = fixture();
        // A pedal without this node must not make the read fail.
        tree.removeNode(QStringLiteral("root\\midi_tempo"));
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        // Set after the start, so the session's earlier copy is out of date and only a fresh read
        // can return this table.
        pedal.engine->setValue(kTable, Json::array({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1}));
        const auto read = awaitTask(pedal.session->readMidi());
        QCOMPARE(pedal.sent(), QStringList{"browse root\\cpst"});
        QCOMPARE(valueOf(*read.value, kTable), QStringLiteral("[9,8,7,6,5,4,3,2,1,0,-1,-1,-1,-1,-1,-1]"));
        // Only the table was browsed, so this node comes from what the session already held.
        QVERIFY(read.value->node(QStringLiteral("root\\_cc1")));
        // The result is kept in midiNodes as well, which is wrapped in a tree here to look the
        // value up by path.
        QCOMPARE(valueOf(ZarvoTree(pedal.session->midiNodes, {}), kTable), valueOf(*read.value, kTable));
    }

    void theProgramChangeTableIsWrittenAndReadBack()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        QList<int> table = shownTable();
        // Both ends of the allowed range are used: preset 3 goes from none to 127, the highest
        // number, and preset 0 loses its number and becomes -1.
        table[3] = 127;
        table[0] = -1;
        const auto written = awaitTask(pedal.session->writeProgramChanges(table, shownTable(), 16));
        QVERIFY2(written.ok(), qPrintable(written.errorText()));
        QCOMPARE(*written.value, table);
        // The first browse checks that the pedal still has the table the user saw, and the last
        // one confirms what it stored. Without the first, a change made on the pedal meanwhile
        // would be overwritten.
        QCOMPARE(pedal.sent(),
                 (QStringList{"browse root\\cpst",
                              "write root\\cpst:{\"value\":[-1,1,2,127,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]}",
                              "browse root\\cpst"}));
        QCOMPARE(valueOf(ZarvoTree(pedal.session->midiNodes, {}), kTable),
                 QStringLiteral("[-1,1,2,127,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]"));
    }

    void tablesThatDoNotFitAreRefusedBeforeAnyTraffic_data()
    {
        QTest::addColumn<QList<int>>("table");
        QTest::addColumn<int>("count");
        // 127 and -1 are accepted in the test above, so 128 and -2 are the nearest values outside
        // on either side.
        QList<int> high = shownTable();
        high[1] = 128;
        QList<int> low = shownTable();
        low[1] = -2;
        QTest::newRow("128") << high << 16;
        QTest::newRow("-2") << low << 16;
        // Table and count agree at 15 here, but the table shown has 16 entries. The next row has
        // the full table and a count that does not match it.
        QTest::newRow("shorter than the pedal's") << shownTable().mid(0, 15) << 15;
        QTest::newRow("another preset count") << shownTable() << 15;
    }
    void tablesThatDoNotFitAreRefusedBeforeAnyTraffic()
    {
        QFETCH(QList<int>, table);
        QFETCH(int, count);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto written = awaitTask(pedal.session->writeProgramChanges(table, shownTable(), count));
        QVERIFY(written.failedWith<ArgumentError>());
        QCOMPARE(written.errorText(),
                 QStringLiteral("Each preset takes a Program Change number from 0 to 127 (or none)."));
        QVERIFY(pedal.sent().isEmpty());
    }

    void aTableChangedOnThePedalIsNotOverwritten()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Preset 3 got number 3 on the pedal while the user still sees none. The whole table goes
        // out in one write, so sending the edit of preset 0 would also put -1 back over that 3.
        pedal.engine->setValue(kTable, Json::array({0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
        QList<int> table = shownTable();
        table[0] = 10;
        const auto written = awaitTask(pedal.session->writeProgramChanges(table, shownTable(), 16));
        QCOMPARE(written.errorText(), QStringLiteral("The Program Change table has changed on the pedal. Check the "
                                                     "updated assignments and try again."));
        QVERIFY(pedal.writeCommands().isEmpty());
        // The session now knows the pedal's table.
        QCOMPARE(valueOf(ZarvoTree(pedal.session->midiNodes, {}), kTable),
                 QStringLiteral("[0,1,2,3,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]"));
    }

    void aTableThePedalDoesNotTake()
    {
        LiveSession pedal;
        // Set before the start, so the pedal is locked for the whole life of the session.
        pedal.engine->setValue(QStringLiteral("root\\sys\\pwd"), "hunter22"); // locked
        QVERIFY(pedal.start());
        QList<int> table = shownTable();
        table[0] = 10;
        const auto written = awaitTask(pedal.session->writeProgramChanges(table, shownTable(), 16));
        // The pedal's table still equals the one shown, so the check for changes passes and the
        // write is tried. The error comes from the step after it.
        QCOMPARE(written.errorText(), QStringLiteral("The pedal did not confirm the Program Change table."));
        QVERIFY(!pedal.session->failed);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorMidi)
#include "tst_quintavellor_midi.moc"
