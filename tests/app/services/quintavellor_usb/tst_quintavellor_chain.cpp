/*
 * Checks that edits of the effect chain reach the pedal's stored router row, and that refused
 * edits leave that row alone. Each test function starts its own LiveSession, so no pedal state
 * carries over between tests or data rows. A test may first rewrite the router node through
 * router(), then drives a session operation and compares its result with what the simulator holds.
 * Rows are written as short texts such as "gate s - s amp", which rowOf() turns into router JSON
 * and textOf() turns back. Side effects are read from the undo history, the recorded write
 * commands and the event texts.
 */
#include "live_session.h"

#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// Chain operations against the simulated pedal over TCP: spare blocks and the catalogue, adding,
// replacing and removing blocks in the router row, making room in a full section, and the
// pedal's chain commands.
namespace {

const QString kRouter = QStringLiteral("root\\app\\router");
// Compared as a whole event text, so the prefix before the colon is part of what must match.
const QString kNoFreePlace = QStringLiteral("DeviceFailure: No free place in the chain: remove a block first.");
const QString kFixedRemove = QStringLiteral("DeviceFailure: This block is fixed and can’t be removed.");

// A row written as its entries by the last part of their paths ("-" for an empty place).
Json rowOf(const QString &entries)
{
    // Even places of a row hold blocks and odd places hold connectors, s or p. "gate s -" becomes
    // three entries: the path of gate, "s" and an empty string. An empty text would still give one
    // entry, because split returns one empty part.
    Json row = Json::array();
    for (const QString &entry : entries.split(u' ')) {
        if (entry == u'-')
            row.push_back("");
        else if (entry == u's' || entry == u'p')
            row.push_back(json::toStd(entry));
        else
            row.push_back(json::toStd(QStringLiteral("root\\app\\") + entry));
    }
    return row;
}

// Keeps only the last part of each path, so blocks directly under root\app survive a round trip
// through rowOf(), while a deeper path would lose its middle parts. Connectors contain no
// backslash and come through unchanged.
QString textOf(const Json &row)
{
    QStringList entries;
    for (const Json &entry : row) {
        const QString text = json::valueText(entry);
        entries << (text.isEmpty() ? QStringLiteral("-") : text.section(u'\\', -1));
    }
    return entries.join(u' ');
}

// The pedal's router set to `entries`, with the places in `locked` locked.
std::function<void(pedalsim::PedalTree &)> router(const QString &entries, const QList<int> &locked = {})
{
    // Captured by value because the returned function outlives this call, while both parameters
    // are references that may be bound to temporaries.
    return [entries, locked](pedalsim::PedalTree &tree) {
        // Works on a copy of the node's metadata, so every field other than value and fixed is
        // kept when the node is put back. The node must already exist, as the result is
        // dereferenced without a check.
        Json meta = *tree.meta(QStringLiteral("root\\app\\router"));
        const Json row = rowOf(entries);
        Json fixed = Json::array();
        // Lock numbers count every entry of the row, connectors included. In "gate s - s amp s -"
        // the two empty places are therefore 2 and 6, not 1 and 3.
        for (size_t place = 0; place < row.size(); ++place)
            fixed.push_back(locked.contains(int(place)));
        // The router value is a list of rows, so the single row is wrapped once more; the locks
        // get the same nesting to stay parallel to it. pedalRow() undoes this wrapping by taking
        // element 0.
        meta["value"] = Json::array({row});
        meta["fixed"] = Json::array({fixed});
        tree.putNode(QStringLiteral("root\\app\\router"), meta);
    };
}

QString pedalRow(const LiveSession &live)
{
    return textOf(live.engine->tree().value(kRouter)[0]);
}

QStringList pathsOf(const QList<Block> &blocks)
{
    QStringList paths;
    for (const Block &block : blocks)
        paths << block.nodePath.section(u'\\', -1);
    return paths;
}

// Gives -1 for a name that is not in the list, which callers that pass the result to takeAt() must
// rule out.
qsizetype indexOf(const QList<Block> &blocks, const QString &name)
{
    return pathsOf(blocks).indexOf(name);
}

} // namespace

class TestQuintavellorChain : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spareBlocksAreTheVisibleBlocksOutsideTheChain()
    {
        LiveSession live;
        QVERIFY(live.start());
        const QList<SpareBlock> spare = live.session->spareBlocks();
        // The comparison is exact, so it also fixes the order of the list. The second delay and
        // reverb appear here because only delay and reverb stand in the default row.
        QCOMPARE(spare, (QList<SpareBlock>{{"Pitch", "root\\app\\pitch", "Pitch"},
                                           {"Modulation", "root\\app\\chorus", "Chorus"},
                                           {"Delay", "root\\app\\delay2", "Delay"},
                                           {"Reverb", "root\\app\\reverb2", "Reverb"},
                                           {"Amp", "root\\app\\zramp", "Amp model"}}));
    }

    void blocksOfOneNameAndCategoryFormOneCatalogueEntry()
    {
        LiveSession live;
        QVERIFY(live.start());
        const QList<BlockCatalogueEntry> catalogue = live.session->blockCatalogue();
        // Nine placed blocks and five spare ones make 14, and two merges bring that to 12. One of
        // the merges is Delay, checked below.
        QCOMPARE(catalogue.size(), 12);
        const auto delay = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                        [](const BlockCatalogueEntry &entry) { return entry.name == "Delay"; });
        QVERIFY(delay != catalogue.cend());
        // The first field names only delay2, the one outside the chain, while the later list holds
        // both paths, placed or not.
        QCOMPARE(*delay, (BlockCatalogueEntry{
                             {"root\\app\\delay2"}, "Delay", {"root\\app\\delay", "root\\app\\delay2"}, "Delay"}));
        // Chorus and Modulation share a category but not a name.
        QCOMPARE(std::count_if(catalogue.cbegin(), catalogue.cend(),
                               [](const BlockCatalogueEntry &entry) { return entry.category == "Modulation"; }),
                 2);
    }

    // The search starts behind the selected block, runs to the end of the row and then wraps to
    // its start. With amp at place 4, place 6 is tried first; if 6 is locked, the block lands in
    // place 2.
    void aBlockIsAddedIntoTheFirstFreePlace_data()
    {
        QTest::addColumn<QList<int>>("locked");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("failure");
        const QString start = QStringLiteral("gate s - s amp s -");
        QTest::newRow("after amp: the free place after it") << QList<int>{} << "amp"
                                                            << "gate s - s amp s delay2"
                                                            << "";
        QTest::newRow("no block selected: the first free place") << QList<int>{} << ""
                                                                 << "gate s delay2 s amp s -"
                                                                 << "";
        QTest::newRow("a locked empty place is skipped") << QList<int>{2} << "gate"
                                                         << "gate s - s amp s delay2"
                                                         << "";
        QTest::newRow("none after amp: from the start") << QList<int>{6} << "amp"
                                                        << "gate s delay2 s amp s -"
                                                        << "";
        QTest::newRow("no free place") << QList<int>{2, 6} << "gate" << start << kNoFreePlace;
    }
    void aBlockIsAddedIntoTheFirstFreePlace()
    {
        QFETCH(QList<int>, locked);
        QFETCH(QString, after);
        QFETCH(QString, row);
        QFETCH(QString, failure);
        LiveSession live(router(QStringLiteral("gate s - s amp s -"), locked));
        QVERIFY(live.start());
        // No selection must be passed as nullopt; adding the prefix to an empty name would give
        // the path of no block at all.
        const std::optional<QString> afterId =
            after.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("root\\app\\") + after);
        const auto added = live.drive(live.session->addPedalBlock(QStringLiteral("root\\app\\delay2"), afterId));
        QVERIFY(added.ok());
        // A full chain is not an error of the call: the operation finishes ok with the value
        // false, and the reason arrives separately as an event text.
        QCOMPARE(*added.value, failure.isEmpty());
        QCOMPARE(pedalRow(live), row);
        if (failure.isEmpty()) {
            QCOMPARE(live.session->history.undo.size(), 1);
            QCOMPARE(live.session->history.undo.last().label, QStringLiteral("Chain"));
            QVERIFY(live.session->presetEdited);
        } else {
            QVERIFY(live.writeCommands().isEmpty());
            // The event may arrive after the operation has finished, so it is waited for instead
            // of being read at once.
            QVERIFY(LiveSession::waitFor([&] { return live.eventTexts().contains(failure); }));
        }
    }

    // These rows run on the default pedal, where gate is locked. Only the removal of a locked
    // block tells the user why; the other refusals are silent and expect an empty event list.
    void rowChangesThatDoNotApplySendNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("failure");
        QTest::newRow("add a block already placed") << "add"
                                                    << "amp"
                                                    << ""
                                                    << "";
        QTest::newRow("add an unknown block") << "add"
                                              << "wah"
                                              << ""
                                              << "";
        QTest::newRow("replace with a placed block") << "replace"
                                                     << "amp"
                                                     << "drive"
                                                     << "";
        QTest::newRow("replace a block not in the chain") << "replace"
                                                          << "chorus"
                                                          << "pitch"
                                                          << "";
        QTest::newRow("replace a locked block") << "replace"
                                                << "gate"
                                                << "pitch"
                                                << "";
        QTest::newRow("remove a block not in the chain") << "remove"
                                                         << "pitch"
                                                         << ""
                                                         << "";
        QTest::newRow("remove a locked block") << "remove"
                                               << "gate"
                                               << "" << kFixedRemove;
    }
    void rowChangesThatDoNotApplySendNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, failure);
        LiveSession live;
        QVERIFY(live.start());
        const QByteArray before = live.pedalValue(kRouter);
        const QString a = QStringLiteral("root\\app\\") + first;
        const QString b = QStringLiteral("root\\app\\") + second;
        // Any operation text other than add or replace runs the removal, so a new kind of row
        // needs its own branch here. The second path is built for each row but used only by
        // replace.
        const auto done = live.drive(operation == "add"       ? live.session->addPedalBlock(a)
                                     : operation == "replace" ? live.session->replaceBlock(a, b)
                                                              : live.session->removePedalBlock(a));
        QVERIFY(done.ok());
        QVERIFY(!*done.value);
        QVERIFY(live.writeCommands().isEmpty());
        QCOMPARE(live.pedalValue(kRouter), before);
        // The exact list of events is compared, including an empty one, and there is no condition
        // to wait for when nothing should arrive. Settling first keeps a late event from being
        // missed.
        LiveSession::settle();
        QCOMPARE(live.eventTexts(), failure.isEmpty() ? QStringList() : QStringList{failure});
    }

    void aBlockIsReplacedInItsPlace()
    {
        LiveSession live;
        QVERIFY(live.start());
        const auto replaced = live.drive(
            live.session->replaceBlock(QStringLiteral("root\\app\\amp"), QStringLiteral("root\\app\\zramp")));
        QVERIFY(replaced.ok() && *replaced.value);
        // Only the entry at the place of amp changes; the connectors, including the p between
        // delay and reverb, and the empty places at the end stay as they were.
        QCOMPARE(pedalRow(live),
                 QStringLiteral("gate s comp s drive s zramp s ir s eq s mod s delay p reverb s - s - s -"));
        // The block that was replaced must become available again, or the user could not put it
        // back.
        QVERIFY(live.session->spareBlocks().contains(SpareBlock{"Amp", "root\\app\\amp", "Amp"}));
    }

    void removingABlockTurnsItsParallelConnectorsToSeries()
    {
        LiveSession live(router(QStringLiteral("gate p amp p delay")));
        QVERIFY(live.start());
        const auto removed = live.drive(live.session->removePedalBlock(QStringLiteral("root\\app\\amp")));
        QVERIFY(removed.ok() && *removed.value);
        // The place is emptied, not closed up: delay keeps place 4, and both connectors beside the
        // gap turn from p to s.
        QCOMPARE(pedalRow(live), QStringLiteral("gate s - s delay"));
        // The removal is one edit: undone, the row is back.
        const auto undone = live.drive(live.session->undoEdit());
        QVERIFY2(undone.ok(), qPrintable(undone.errorText()));
        QCOMPARE(pedalRow(live), QStringLiteral("gate p amp p delay"));
    }

    // What counts is the lock, not whether the place is occupied. With "gate s amp s ir" and only
    // 0 and 4 locked, the answer is true although amp fills place 2, since a movable block can be
    // pushed out. Locking the empty place 2 makes it false.
    void aSectionHasASeriesPlaceWhenAPlaceIsUnlocked_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QList<int>>("locked");
        QTest::addColumn<bool>("place");
        QTest::newRow("a full section of unlocked places") << "gate s amp s ir" << QList<int>{0, 4} << true;
        QTest::newRow("an empty locked place between fixed blocks") << "gate s - s ir" << QList<int>{0, 2, 4} << false;
        QTest::newRow("an unlocked empty place") << "gate s - s ir" << QList<int>{0, 4} << true;
    }
    void aSectionHasASeriesPlaceWhenAPlaceIsUnlocked()
    {
        QFETCH(QString, row);
        QFETCH(QList<int>, locked);
        QFETCH(bool, place);
        LiveSession live(router(row, locked));
        QVERIFY(live.start());
        QCOMPARE(live.session->hasSeriesPlace(live.first.blocks, 1), place);
    }

    // The order column is the whole chain after the push. Moving eq behind comp overfills the
    // first section, so amp, its last block, crosses ir into the section eq left. Moving comp
    // behind eq goes the other way: eq is pushed back across ir and lands right after gate.
    void aMoveIntoAFullSectionPushesOneBlockOut_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("displaced");
        QTest::addColumn<QString>("order");
        QTest::newRow("from a later section: its last block in series goes")
            << "eq"
            << "comp"
            << "amp"
            << "gate comp eq drive ir amp mod delay reverb";
        QTest::newRow("from an earlier section: its first block in series goes")
            << "comp"
            << "eq"
            << "eq"
            << "gate eq drive amp ir comp mod delay reverb";
        QTest::newRow("within its own section: nothing to do") << "drive"
                                                               << "comp"
                                                               << ""
                                                               << "";
    }
    void aMoveIntoAFullSectionPushesOneBlockOut()
    {
        QFETCH(QString, moved);
        QFETCH(QString, to);
        QFETCH(QString, displaced);
        QFETCH(QString, order);
        // Two sections of four places between locked places: gate | comp drive amp | ir | eq mod delay reverb.
        LiveSession live(
            router(QStringLiteral("gate s comp s drive s amp s ir s eq s mod s delay p reverb s - s - s -"),
                   {0, 1, 8, 18, 20, 22}));
        QVERIFY(live.start());
        QList<Block> blocks = live.first.blocks;
        // The block is taken out before the target is looked up, so the index found on the next
        // line already allows for the shift. Both names must be in the chain.
        const Block block = blocks.takeAt(indexOf(blocks, moved));
        blocks.insert(indexOf(blocks, to) + 1, block);
        // makeRoomForMove() edits the list in place, so this copy is what a move that pushes
        // nothing out is compared with.
        const QList<Block> asMoved = blocks;
        const std::optional<Block> pushed = live.session->makeRoomForMove(blocks, block);
        QCOMPARE(pushed ? pushed->nodePath.section(u'\\', -1) : QString(), displaced);
        QCOMPARE(pathsOf(blocks).join(u' '), displaced.isEmpty() ? pathsOf(asMoved).join(u' ') : order);
        if (pushed) {
            // The pushed block must be one in series, not part of the parallel pair of delay and
            // reverb, and the new order must still fit a router row with these locks.
            QCOMPARE(pushed->group, 0);
            QVERIFY(live.session->_routerFor(blocks).has_value());
        }
    }

    void aFixedBlockMakesNoRoom()
    {
        LiveSession live(router(QStringLiteral("gate s comp s ir"), {0, 4}));
        QVERIFY(live.start());
        QList<Block> blocks = live.first.blocks;
        const QList<Block> before = blocks;
        // The first block is gate, which sits on the locked place 0. The call must return no block
        // and also leave the list untouched, as it could otherwise have edited it before giving
        // up.
        QVERIFY(!live.session->makeRoomForMove(blocks, blocks.first()));
        QCOMPARE(blocks, before);
    }

    void chainCommandsAreTheActionsBelowTheChain()
    {
        LiveSession live;
        QVERIFY(live.start());
        QStringList paths;
        for (const ZarvoNode &node : live.session->chainActions())
            paths << node.path();
        // The factory command is listed here as well, although runChainAction() refuses it in
        // onlyChainCommandsAreRun().
        QCOMPARE(paths, (QStringList{"root\\app\\clear", "root\\app\\eq\\flat", "root\\app\\output\\factory"}));
    }

    void aChainCommandIsOneUndoableEdit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("a flat EQ") << "root\\app\\eq\\flat"
                                   << "Flat"
                                   << "root\\app\\eq\\b1\\gain" << QByteArray("0.0");
        // gate is locked and stays. The other eleven block places become empty, and the p between
        // delay and reverb turns to s.
        QTest::newRow("clearing the chain")
            << "root\\app\\clear"
            << "Clear chain"
            << "root\\app\\router"
            << QByteArray(
                   R"([["root\\app\\gate","s","","s","","s","","s","","s","","s","","s","","s","","s","","s","","s",""]])");
    }
    void aChainCommandIsOneUndoableEdit()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        QFETCH(QString, changed);
        QFETCH(QByteArray, value);
        LiveSession live;
        QVERIFY(live.start());
        const QByteArray before = live.pedalValue(changed);
        const auto run = live.drive(live.session->runChainAction(path), 20);
        QVERIFY2(run.ok(), qPrintable(run.errorText()));
        // One write to the action's own path is all that is sent; the pedal itself changes the
        // other values. The session must still be able to undo those changes, which the end of
        // this test checks.
        QCOMPARE(live.writeCommands(), QStringList{"write " + path + R"(:{"value":"run"})"});
        QVERIFY(live.logLines.contains("action: " + path));
        QCOMPARE(live.pedalValue(changed), value);
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.last().label, label);
        QVERIFY(live.session->presetEdited);
        // Both flags must be cleared once the command ends, because a set exclusiveBusy makes the
        // next command fail as already in progress.
        QVERIFY(!live.session->applying && !live.session->exclusiveBusy);

        const auto undone = live.drive(live.session->undoEdit(), 20);
        QVERIFY2(undone.ok(), qPrintable(undone.errorText()));
        QCOMPARE(live.pedalValue(changed), before);
    }

    // The refusals cover a factory command inside the chain, a node that is a parameter, an action
    // outside root\app and a missing path. The error text repeats the path, and nothing may be
    // written before the check.
    void onlyChainCommandsAreRun_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("a factory command") << "root\\app\\output\\factory";
        QTest::newRow("a parameter") << "root\\app\\amp\\gain";
        QTest::newRow("an action outside the chain") << "root\\settings\\misc\\factory";
        QTest::newRow("a path the pedal lacks") << "root\\app\\wah\\run";
    }
    void onlyChainCommandsAreRun()
    {
        QFETCH(QString, path);
        LiveSession live;
        QVERIFY(live.start());
        const auto run = live.drive(live.session->runChainAction(path));
        QCOMPARE(run.errorText(), QStringLiteral("This command can’t be run: %1").arg(path));
        QVERIFY(live.writeCommands().isEmpty());
    }

    void aChainCommandWaitsForNoOtherLibraryWork()
    {
        LiveSession live;
        QVERIFY(live.start());
        // Setting the flag directly stands for other work in progress. The command is refused at
        // once instead of being queued, and it must not leave applying set on that early exit.
        live.session->exclusiveBusy = true;
        const auto run = live.drive(live.session->runChainAction(QStringLiteral("root\\app\\eq\\flat")));
        QCOMPARE(run.errorText(), QStringLiteral("Already in progress"));
        QVERIFY(live.writeCommands().isEmpty());
        QVERIFY(!live.session->applying);
    }

    void aLinkLostDuringAChainCommandEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        // Added before the command runs, so that the simulator closes the connection when this
        // very write arrives.
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=write root\\app\\eq\\flat")));
        const auto run = live.drive(live.session->runChainAction(QStringLiteral("root\\app\\eq\\flat")));
        QVERIFY(!run.ok());
        QVERIFY(live.session->failed);
        // The flags must be released on the failure path too, not only after a successful command.
        QVERIFY(!live.session->applying && !live.session->exclusiveBusy);
        QVERIFY(LiveSession::waitFor([&] { return live.eventTexts().contains(QStringLiteral("LinkLost")); }));
    }
};

// Runs the tests without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestQuintavellorChain)
#include "tst_quintavellor_chain.moc"
