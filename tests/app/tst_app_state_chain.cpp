/*
 * Drives the app state object through the edits a user can make and checks each result on the
 * app's side and on the pedal's side. Chains are written as short strings, turned into blocks by
 * chainOf() and back into text by describe(): "!" marks a fixed block and "@1.0" puts a block in
 * group 1 on path 0. DemoRig tests assign a chain directly and edit it; PedalRig tests start from
 * the simulated pedal's own chain and compare its router row. An edit shows in the app at once,
 * while the pedal is read after rig.advance(). Each test builds its own rig, so no state passes
 * from one to the next.
 */
#include "app_state_rigs.h"

#include <QSignalSpy>
#include <QTest>

using namespace simtest;

namespace {

const QString kAmp = QStringLiteral("root\\app\\amp");
// The value of this node is a row in which blocks and connectors alternate: "s" joins neighbours
// in series, "p" puts them side by side. So the chain's block n sits at place 2n and the connector
// after it at 2n + 1.
const QString kRouter = QStringLiteral("root\\app\\router");

// Returns the first match, or -1 when no block has that path; the removal test relies on the -1.
// Positions shift with chain edits, so the tests search again after an edit instead of keeping an
// old index.
qint64 indexOf(const QList<Block> &blocks, const QString &nodePath)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).nodePath == nodePath)
            return i;
    return -1;
}

// The realistic pedal with the places of its router row in `locked` locked, and no other.
std::function<void(pedalsim::PedalTree &)> lockPlaces(const QList<int> &locked)
{
    // The list is captured by value because the lambda is returned and runs after the argument of
    // lockPlaces() is gone.
    return [locked](pedalsim::PedalTree &tree) {
        // This is a copy of the node's description, so the changes below reach the tree only
        // through putNode(). The node must exist, as the result of meta() is dereferenced
        // unchecked.
        Json meta = *tree.meta(kRouter);
        // A reference into the copy: writing to the row changes meta itself.
        Json &fixed = meta["fixed"][0];
        // Every place is written, true or false, so a lock the pedal had outside the list is
        // lifted. Places count connectors too: with {0, 2, 6} the blocks 0, 1 and 3 are locked and
        // the connectors between them stay free.
        for (std::size_t place = 0; place < fixed.size(); ++place)
            fixed[place] = locked.contains(int(place));
        tree.putNode(kRouter, meta);
    };
}

} // namespace

// Chain and parameter editing through the app state, on the demo pedal and on the real pedal's
// session with the simulated pedal.
class TestAppStateChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- the chain's rules, on the demo ----

    void moveBlock_data()
    {
        // Qt Test runs this function first and then moveBlock() once per row. "to" is an insertion
        // position in the chain as it was before the move, and "selected" is the index expected
        // afterwards.
        QTest::addColumn<QString>("chain");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("message");

        const QString none;
        // Position 0 is taken by the fixed gate, so the drive lands at 1, the first position
        // behind it.
        QTest::newRow("not before the fixed first block")
            << "Gate! Comp Drive Amp" << 2 << 0 << 0 << 0 << "Gate! Drive Comp Amp" << 1 << none;
        // Taking Comp out from 1 shifts the rest down by one, so insertion position 4 becomes
        // index 3.
        QTest::newRow("later") << "Gate! Comp Drive Amp" << 1 << 4 << 0 << 0 << "Gate! Drive Amp Comp" << 3 << none;
        // 99 is cut to the chain's end, position 3, and A ends at index 2 once its old place has
        // closed up.
        QTest::newRow("beyond the end") << "A B C" << 0 << 99 << 0 << 0 << "B C A" << 2 << none;
        // The refused move keeps the selection the test sets beforehand, 1, rather than selecting
        // block 0.
        QTest::newRow("a fixed block stays")
            << "Gate! Comp Drive" << 0 << 3 << 0 << 0 << "Gate! Comp Drive" << 1 << "Fixed block";
        QTest::newRow("into a group") << "A B@1.0 C@1.1 D" << 0 << 3 << 1 << 0 << "B@1.0 C@1.1 A@1.0 D" << 2 << none;
        // With A gone, B is the group's last block. A group needs two paths, so B goes back to
        // series.
        QTest::newRow("out of a group, which dissolves") << "A@1.0 B@1.1 C" << 0 << 3 << 0 << 0 << "B C A" << 2 << none;
        // The position is unchanged but the path is not, so this still counts as an edit and is
        // recorded for undo.
        QTest::newRow("to another path in place")
            << "A@1.0 B@1.1 C@1.1" << 2 << 2 << 1 << 0 << "A@1.0 B@1.1 C@1.0" << 2 << none;
    }

    void moveBlock()
    {
        QFETCH(QString, chain);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, group);
        QFETCH(int, path);
        QFETCH(QString, moved);
        QFETCH(int, selected);
        QFETCH(QString, message);

        DemoRig rig;
        rig.state.blocks() = chainOf(chain);
        // A known selection before the move makes it visible whether a refused move leaves it
        // alone.
        rig.state.setSelected(1);
        // Assigning blocks() changes the app's chain alone. The pedal still has its own, and that
        // is what it must keep if the move is refused.
        const QList<Block> before = rig.pedalState().blocks;
        const std::optional<QString> said = rig.state.moveBlock(from, to, group, path);
        // A move without a message returns no value; value_or() lets it be compared with the rows'
        // default string.
        QCOMPARE(said.value_or(QString()), message);
        QCOMPARE(describe(rig.state.blocks()), moved);
        QCOMPARE(rig.state.selected(), selected);
        QCOMPARE(rig.state.dirty(), moved != chain);
        // A changed chain gives exactly one undo step, a refused move none.
        QCOMPARE(rig.session->undo.size(), moved != chain ? 1 : 0);
        rig.advance();
        QCOMPARE(describe(rig.pedalState().blocks), moved != chain ? moved : describe(before));
    }

    void aMoveToTheSamePlaceOnlySelects()
    {
        DemoRig rig;
        rig.state.blocks() = chainOf(QStringLiteral("A B C"));
        QSignalSpy notified(&rig.state, &AppState::changed);
        // Positions 1 and 2 are the gaps on either side of block 1, so dropping it into either
        // leaves the order as it was.
        for (const int to : {1, 2}) {
            QVERIFY(!rig.state.moveBlock(1, to));
            QCOMPARE(rig.state.selected(), 1);
        }
        // Each call still notifies once, because the selection may have changed even if the chain
        // did not.
        QCOMPARE(notified.size(), 2);
        QVERIFY(!rig.state.dirty());
        QVERIFY(rig.session->undo.isEmpty());
    }

    void parallelWith_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("joined");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("message");

        const QString none;
        // Block a moves, block b stays in place. D opens the group on path 0 and B follows it on
        // path 1; with B gone from the front, the pair sits at 2 and 3.
        QTest::newRow("beside a series block") << "A B C D" << 1 << 3 << "A C D@1.0 B@1.1" << 3 << none;
        // The group has paths 0 and 1, so A gets the next number, 2, and is placed after the
        // group's last block.
        QTest::newRow("into a group") << "A B@1.0 C@1.1 D" << 0 << 1 << "B@1.0 C@1.1 A@1.2 D" << 2 << none;
        QTest::newRow("from another group, which dissolves")
            << "A@1.0 B@1.1 C@2.0 D@2.1" << 0 << 2 << "B C@2.0 D@2.1 A@2.2" << 3 << none;
        // A shared path 0 with B. It gets the unused path 2 and keeps its position in the chain.
        QTest::newRow("already in the group: a path of its own")
            << "A@1.0 B@1.0 C@1.1" << 0 << 1 << "A@1.2 B@1.0 C@1.1" << 0 << none;
        // A would go to the new path 2, which leaves path 0 empty. Renumbering turns 1 and 2 into
        // 0 and 1, hence B on 0 and A on 1.
        QTest::newRow("with itself in a group") << "A@1.0 B@1.1" << 0 << 0 << "A@1.1 B@1.0" << 0 << none;
        QTest::newRow("with itself in series") << "A B" << 0 << 0 << "A B" << 1 << none;
        // The fixed block cannot move, so the roles swap: C comes from 2 to stand directly behind
        // A and takes path 1.
        QTest::newRow("a fixed block: the other one joins it") << "A! B C" << 0 << 2 << "A!@1.0 C@1.1 B" << 1 << none;
        QTest::newRow("two fixed blocks on the demo")
            << "A! B!" << 0 << 1 << "A! B!" << 1 << "Two fixed blocks can’t be put in parallel";
    }

    void parallelWith()
    {
        QFETCH(QString, chain);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QString, joined);
        QFETCH(int, selected);
        QFETCH(QString, message);

        DemoRig rig;
        rig.state.blocks() = chainOf(chain);
        rig.state.setSelected(1);
        QCOMPARE(rig.state.parallelWith(a, b).value_or(QString()), message);
        QCOMPARE(describe(rig.state.blocks()), joined);
        QCOMPARE(rig.state.selected(), selected);
    }

    void segmentsLayTheChainOut()
    {
        DemoRig rig;
        rig.state.blocks() = chainOf(QStringLiteral("A B C D"));
        QVERIFY(!rig.state.parallelWith(1, 3));
        const QList<ChainSegment> joined = rig.state.segments();
        QCOMPARE(joined.size(), 3);
        QCOMPARE(joined.at(2), (ChainSegment{.group = 1, .start = 2, .lanes = {{2}, {3}}}));

        // The group's blocks are listed out of path order on purpose: lane 0 holds C, index 2, and
        // lane 1 holds B and D, indices 1 and 3. The next segment starts at 4, behind all three.
        rig.state.blocks() = chainOf(QStringLiteral("A B@2.1 C@2.0 D@2.1 E"));
        const QList<ChainSegment> expected{ChainSegment{.group = 0, .start = 0},
                                           ChainSegment{.group = 2, .start = 1, .lanes = {{2}, {1, 3}}},
                                           ChainSegment{.group = 0, .start = 4}};
        QCOMPARE(rig.state.segments(), expected);
        QCOMPARE(rig.state.pathCount(2), 2);
        // Group 0 stands for series blocks, which have no paths.
        QCOMPARE(rig.state.pathCount(0), 0);
    }

    void pathsOfTheSelectedBlock()
    {
        DemoRig rig;
        // Out of a group of two: the group dissolves and the block follows the other one.
        rig.state.blocks() = chainOf(QStringLiteral("A@1.0 B@1.1 C"));
        rig.state.setSelected(0);
        rig.state.toSeries();
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("B A C"));
        QCOMPARE(rig.state.selected(), 1);

        // A path another block uses merges the two; with one path left the group dissolves.
        rig.state.blocks() = chainOf(QStringLiteral("A@1.0 B@1.1 C@1.2"));
        rig.state.setSelected(0);
        rig.state.setPath(1);
        // A joined B on path 1, leaving paths 1 and 2 in use; they are renumbered to 0 and 1.
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("A@1.0 B@1.0 C@1.1"));
        rig.state.setSelected(2);
        rig.state.setPath(0);
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("A B C"));

        rig.state.blocks() = chainOf(QStringLiteral("A@1.0 B@1.0 C@1.1"));
        // The argument is the block's index, not a path. B leaves path 0 for the first number
        // above those in use, 2, and becomes the selected block.
        rig.state.newPath(1);
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("A@1.0 B@1.2 C@1.1"));
        QCOMPARE(rig.state.selected(), 1);

        // A series block has no path to change.
        const qsizetype edits = rig.session->undo.size();
        rig.state.blocks() = chainOf(QStringLiteral("A B"));
        rig.state.setSelected(0);
        rig.state.toSeries();
        rig.state.setPath(1);
        rig.state.newPath();
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("A B"));
        QCOMPARE(rig.session->undo.size(), edits);
    }

    void normalizeGathersAndRenumbers()
    {
        QList<Block> chain = chainOf(QStringLiteral("A@3.4 B C@3.9 D@5.2 E@1.0 F@1.7 G@5.2"));
        // Works on the chain in place and returns how the blocks were reordered. C is pulled up to
        // A, the first of group 3, which swaps it with B. Paths 4 and 9 become 0 and 1, as do 0
        // and 7 in group 1, while group numbers stay. D and G share a single path, so group 5
        // dissolves and both stay where they are.
        const QList<qsizetype> order = AppState::_normalize(chain);
        QCOMPARE(describe(chain), QStringLiteral("A@3.0 C@3.1 B D E@1.0 F@1.1 G"));
        QCOMPARE(order, (QList<qsizetype>{0, 2, 1, 3, 4, 5, 6}));
        // The result is one above the highest number in use, 3, and not the lowest free one, 2. A
        // chain without groups gives 1.
        QCOMPARE(AppState::_nextGroup(chain), 4);
        QCOMPARE(AppState::_nextGroup(chainOf(QStringLiteral("A B"))), 1);
    }

    void addingAndRemovingOnTheDemo()
    {
        DemoRig rig;
        rig.state.blocks() = chainOf(QStringLiteral("Gate! Amp Delay Reverb"));
        // The new block carries a group and path of its own, yet it goes in as a plain series
        // block.
        rig.state.addBlock(chainOf(QStringLiteral("Chorus@2.1")).first());
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("Gate! Amp Chorus Delay Reverb"));
        QCOMPARE(rig.state.selected(), 2);
        rig.state.blocks() = chainOf(QStringLiteral("Gate! Amp"));
        rig.state.addBlock(chainOf(QStringLiteral("Chorus")).first());
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("Gate! Amp Chorus"));

        rig.state.setSelected(1);
        rig.state.removeSelected();
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("Gate! Chorus"));
        // After the removal the selection steps back to the block before, here the fixed gate,
        // which the next removal then meets.
        QCOMPARE(rig.state.selected(), 0);
        // A fixed block is never removed.
        rig.state.removeSelected();
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("Gate! Chorus"));
        rig.advance();
        QCOMPARE(describe(rig.pedalState().blocks), QStringLiteral("Gate! Chorus"));
        // Two additions and one removal; the refused removal records nothing.
        QCOMPARE(rig.session->undo.size(), 3);

        // Nothing goes in series before a fixed first block.
        QVERIFY(!rig.state.canInsertInSeries(0));
        QVERIFY(rig.state.canInsertInSeries(1));
        rig.state.blocks() = chainOf(QStringLiteral("A B"));
        QVERIFY(rig.state.canInsertInSeries(0));
        rig.state.blocks().clear();
        // An empty chain has no first block to protect, so position 0 is open.
        QVERIFY(rig.state.canInsertInSeries(0));
    }

    void aLostDemoLinkEditsNothing()
    {
        DemoRig rig;
        Q_EMIT rig.session->service->events(LinkLost::instance());
        // The event is emitted by hand, and the state is asked only after the clock has settled.
        FakeClock::settle();
        QVERIFY(!rig.state.canEdit());
        const QString before = describe(rig.state.blocks());
        rig.state.addBlock(chainOf(QStringLiteral("Chorus")).first());
        rig.state.setSelected(1);
        rig.state.removeSelected();
        // No message comes back although nothing moved, so an empty result does not prove that a
        // move took place. The chain is compared below for that reason.
        QVERIFY(!rig.state.moveBlock(1, 3));
        QVERIFY(!rig.state.parallelWith(1, 3));
        rig.state.setParam(0, 1);
        rig.state.toggleBlock();
        QVERIFY(!rig.state.canToggleBlock());
        QCOMPARE(describe(rig.state.blocks()), before);
        QVERIFY(!rig.state.dirty());
        QVERIFY(rig.session->undo.isEmpty());
    }

    // ---- selection and parameters, on the demo ----

    void selectionAndViewFlags()
    {
        DemoRig rig;
        QSignalSpy notified(&rig.state, &AppState::changed);
        rig.state.selectIo(IoPort::output);
        rig.state.tunerOn = true;
        // Selecting a block ends both the input/output selection and the tuner view.
        rig.state.select(3);
        QCOMPARE(rig.state.selected(), 3);
        QVERIFY(!rig.state.io());
        QVERIFY(!rig.state.tunerOn);
        // The addresses are compared: block() points into the live list and not to a copy, so a
        // pointer kept across changes to the list can dangle.
        QCOMPARE(rig.state.block(), &rig.state.blocks()[3]);
        rig.state.selectIo(IoPort::input);
        QCOMPARE(rig.state.io(), IoPort::input);
        // Two selectIo() calls and one select(); assigning tunerOn directly does not notify.
        QCOMPARE(notified.size(), 3);

        // The fit flag does not change under a dragged block.
        rig.state.setDragging(true);
        rig.state.setDragging(true);
        rig.state.toggleChainFit();
        QVERIFY(!rig.state.chainFit);
        rig.state.setDragging(false);
        rig.state.toggleChainFit();
        QVERIFY(rig.state.chainFit);
        // Three more for five calls, which fits the start of the drag, its end and the toggle
        // after it. Repeating the same drag state or toggling during a drag is silent.
        QCOMPARE(notified.size(), 6);

        // Plain setters do not notify; getters need a session.
        rig.state.setSelected(0);
        QCOMPARE(notified.size(), 6);
        rig.state.disconnect(rig.session);
        QVERIFY_THROWS_EXCEPTION(StateError, rig.state.blocks());
        QVERIFY_THROWS_EXCEPTION(StateError, rig.state.selected());
    }

    void parametersOnTheDemo()
    {
        DemoRig rig;
        // A reference into the live block, so it shows each later setParam() without being fetched
        // again.
        const Param &level = rig.state.block()->params.first();
        const double top = level.max;

        // Above the range: the maximum, once.
        rig.state.setParam(0, top + 50);
        QCOMPARE(level.value, top);
        QCOMPARE(rig.session->undo.size(), 1);
        QVERIFY(rig.state.dirty());
        // Cut to the same maximum, the value does not change, and an unchanged value adds no undo
        // step.
        rig.state.setParam(0, top + 50);
        QCOMPARE(rig.session->undo.size(), 1);

        rig.state.toggleBlock();
        rig.state.setType(1);
        QCOMPARE(rig.session->undo.size(), 3);
        rig.advance();
        const Block &onPedal = rig.pedalState().blocks.at(rig.state.selected());
        QCOMPARE(onPedal.params.first().value, top);
        QCOMPARE(onPedal.on, rig.state.block()->on);
        QCOMPARE(onPedal.type, 1);

        // The demo's history keeps a hundred edits.
        for (int i = 0; i < 101; ++i)
            rig.state.setParam(0, i % 2 ? top : level.min);
        QCOMPARE(rig.session->undo.size(), DeviceSession::undoLimit);
        QVERIFY(rig.session->redo.isEmpty());
    }

    // ---- the real pedal ----

    void realPedalParametersReachThePedal()
    {
        PedalRig rig;
        const qint64 amp = indexOf(rig.state.blocks(), kAmp);
        rig.state.select(amp);
        // Selecting also moves the service's focus to the block, without marking the preset as
        // changed.
        QCOMPARE(rig.service->focusPath, kAmp);
        QVERIFY(!rig.state.dirty());

        // The amp's gain is 0..1 on the pedal and 0..10 on the screen.
        rig.state.setParam(0, 8);
        QCOMPARE(rig.state.block()->params.first().value, 8.0);
        rig.advance();
        // The app keeps 8 and the pedal receives 8 / 10. Below, 25 is first cut to 10 and so
        // arrives as 1.0.
        QCOMPARE(rig.pedalValue(kAmp + QStringLiteral("\\gain")), QByteArray("0.8"));
        QVERIFY(rig.state.dirty());
        QVERIFY(rig.state.canEdit());
        rig.state.setParam(0, 25);
        rig.advance();
        QCOMPARE(rig.pedalValue(kAmp + QStringLiteral("\\gain")), QByteArray("1.0"));
        // The real pedal keeps its own history.
        QVERIFY(rig.session->undo.isEmpty());

        rig.state.toggleBlock();
        rig.advance();
        // pedalValue() gives the raw value, in which text carries its quotes. The model below is
        // read through valueText(), which gives the bare text.
        QCOMPARE(rig.pedalValue(kAmp + QStringLiteral("\\on_off")), QByteArray("\"OFF\""));
        QVERIFY(!rig.state.block()->on);

        const QStringList types = rig.state.block()->types;
        QVERIFY(types.size() > 1);
        rig.state.setType(1);
        rig.advance();
        QCOMPARE(json::valueText(rig.pedal.engine->tree().value(kAmp + QStringLiteral("\\model"))), types.at(1));
        QCOMPARE(rig.state.block()->type, 1);

        // Values that are no block parameters, here the cabinet's impulse response from its list;
        // a path the pedal does not offer is ignored.
        rig.mark();
        // rig.mark() sets the point from which writes() counts, so the single entry checked below
        // also shows that the unknown path sent nothing.
        const QString cabinet = rig.pedal.engine->tree().listSlots(QStringLiteral("root\\ir_list")).at(1).name;
        rig.state.setNode(QStringLiteral("root\\app\\ir\\ir"), json::toStd(cabinet));
        rig.state.setNode(kAmp + QStringLiteral("\\nothing"), 1.0);
        rig.advance();
        QCOMPARE(rig.writes(), QStringList{QStringLiteral("root\\app\\ir\\ir=\"%1\"").arg(cabinet)});
        QVERIFY(rig.state.canEdit());
        QVERIFY(!rig.state.notice);
    }

    void realPedalBlockWithoutASwitch()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) { tree.removeNode(QStringLiteral("root\\app\\eq\\on_off")); });
        const qint64 eq = indexOf(rig.state.blocks(), QStringLiteral("root\\app\\eq"));
        // The block must still be in the chain without its switch; otherwise the checks below
        // would be asked about index -1.
        QVERIFY(eq >= 0);
        QVERIFY(!rig.state.canToggleBlock(eq));
        QVERIFY(rig.state.canToggleBlock(indexOf(rig.state.blocks(), kAmp)));
        // An index one past the end is answered with false.
        QVERIFY(!rig.state.canToggleBlock(rig.state.blocks().size()));
        const bool on = rig.state.blocks().at(eq).on;
        rig.state.toggleBlock(eq);
        QCOMPARE(rig.state.blocks().at(eq).on, on);
    }

    void realPedalChainOrder()
    {
        PedalRig rig;
        const QList<Block> &chain = rig.state.blocks();
        const qint64 mod = indexOf(chain, QStringLiteral("root\\app\\mod"));
        const qint64 drive = indexOf(chain, QStringLiteral("root\\app\\drive"));
        QVERIFY(!rig.state.moveBlock(mod, drive));
        // The modulation takes the drive's former index and pushes the drive one further, which is
        // why the drive is addressed as drive + 1 below.
        QCOMPARE(indexOf(rig.state.blocks(), QStringLiteral("root\\app\\mod")), drive);
        QCOMPARE(rig.state.selected(), drive);
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s mod s drive s amp s ir s eq s delay p reverb"));
        QVERIFY(!rig.state.notice);

        // Nothing goes before the pedal's fixed blocks: the pedal's chain comes back.
        const QStringList shown = namesOf(rig.state.blocks());
        rig.mark();
        // A refusal can come in two ways. A message returned by moveBlock() is immediate; here
        // there is none and the app shows the drive in front at first. After advance() the old
        // chain is back, nothing was written, and the reason is in notice.
        QVERIFY(!rig.state.moveBlock(drive + 1, 0));
        QCOMPARE(rig.state.blocks().first().nodePath, QStringLiteral("root\\app\\drive"));
        rig.advance();
        QVERIFY(rig.writes().isEmpty());
        QCOMPARE(namesOf(rig.state.blocks()), shown);
        QVERIFY(rig.state.notice);
        QVERIFY(rig.state.notice->endsWith(QStringLiteral(": not available with this version of the app.")));
    }

    void realPedalPathsReachThePedal()
    {
        PedalRig rig;
        // These are functions because the equalizer's index changes in the course of the test: 5
        // at the start, 3 once it is beside the drive.
        const auto drive = [&rig] { return indexOf(rig.state.blocks(), QStringLiteral("root\\app\\drive")); };
        const auto eq = [&rig] { return indexOf(rig.state.blocks(), QStringLiteral("root\\app\\eq")); };
        const auto shown = [&rig] { return describe(rig.state.blocks().mid(1, 5)); };
        QCOMPARE(shown(), QStringLiteral("Compressor Drive Amp Cabinet Equalizer"));

        // The equalizer on a path of its own beside the drive: one section of two paths.
        QVERIFY(!rig.state.parallelWith(eq(), drive()));
        // The number is 2 because the chain already has a group, the delay and the reverb.
        QCOMPARE(shown(), QStringLiteral("Compressor Drive@2.0 Equalizer@2.1 Amp Cabinet"));
        QCOMPARE(rig.state.selected(), eq());
        QCOMPARE(rig.state.segments().at(2).lanes, (QList<QList<qint64>>{{drive()}, {eq()}}));
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive p eq s amp s ir s mod s delay p reverb"));

        // Both on one path: the section dissolves, the equalizer after the drive.
        rig.state.setPath(0);
        QCOMPARE(shown(), QStringLiteral("Compressor Drive Equalizer Amp Cabinet"));
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive s eq s amp s ir s mod s delay p reverb"));

        // Beside the drive again, then back in series after it.
        rig.state.parallelWith(eq(), drive());
        rig.advance();
        // Words 5 and 6 of the row are the connector after the drive and the block behind it.
        QCOMPARE(routerOf(rig.pedalValue(kRouter)).section(QLatin1Char(' '), 5, 6), QStringLiteral("p eq"));
        rig.state.toSeries();
        QCOMPARE(shown(), QStringLiteral("Compressor Drive Equalizer Amp Cabinet"));
        QCOMPARE(rig.state.selected(), eq());
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive s eq s amp s ir s mod s delay p reverb"));
        QVERIFY(!rig.state.notice);

        // Two orders in quick succession, the second the one the pedal had before the first:
        // the pedal ends with the second.
        rig.state.parallelWith(eq(), drive());
        // There is no advance() between the two orders. If the second were dropped for matching
        // the last chain read from the pedal, the first would win and the blocks would stay in
        // parallel.
        rig.state.toSeries();
        rig.advance();
        QCOMPARE(shown(), QStringLiteral("Compressor Drive Equalizer Amp Cabinet"));
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive s eq s amp s ir s mod s delay p reverb"));
    }

    void realPedalTwoNeighbouringFixedBlocksInParallel()
    {
        // The pedal locks the places of its gate, its compressor and its amp, not the connectors.
        PedalRig rig(lockPlaces({0, 2, 6}));
        const auto firstTwo = [&rig] { return describe(rig.state.blocks().mid(0, 2)); };
        QCOMPARE(firstTwo(), QStringLiteral("Noise Gate! Compressor!"));
        QVERIFY(!rig.state.parallelWith(0, 1));
        // The gate, as the first argument, gets the new path 1 and the compressor path 0, but
        // neither leaves its locked place. The free connector between them is all that changes on
        // the pedal, from "s" to "p". On the demo the same request is refused.
        QCOMPARE(firstTwo(), QStringLiteral("Noise Gate!@2.1 Compressor!@2.0"));
        QCOMPARE(rig.state.selected(), 0);
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)).section(QLatin1Char(' '), 0, 2), QStringLiteral("gate p comp"));
        QVERIFY(!rig.state.notice);
        // Not when they are apart.
        QVERIFY(rig.state.blocks().at(3).fixed);
        QCOMPARE(rig.state.parallelWith(0, 3), QStringLiteral("Two fixed blocks can’t be put in parallel"));
    }

    void realPedalMoveIntoAFullSection()
    {
        // Sections between locked places: gate | comp drive amp | ir | eq mod delay reverb.
        PedalRig rig(lockPlaces({0, 1, 8, 18, 20, 22}));
        const QList<Block> &chain = rig.state.blocks();
        const qint64 eq = indexOf(chain, QStringLiteral("root\\app\\eq"));
        const qint64 comp = indexOf(chain, QStringLiteral("root\\app\\comp"));
        // The returned text is not a refusal here: the move is made and the text reports its side
        // effect. The equalizer goes to index 2, the drive moves on to 3, and the amp, pushed out
        // past the locked cabinet, takes index 5.
        QCOMPARE(rig.state.moveBlock(eq, comp + 1),
                 QStringLiteral("Section full. Amp moves to the former position of Equalizer."));
        QCOMPARE(rig.state.selected(), comp + 1);
        QCOMPARE(rig.state.block()->nodePath, QStringLiteral("root\\app\\eq"));
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s eq s drive s ir s amp s mod s delay p reverb"));
        QVERIFY(!rig.state.notice);
        // Locked places everywhere: no room for a block in series.
        QVERIFY(rig.state.canInsertInSeries(1));
        PedalRig locked(lockPlaces({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
        QVERIFY(!locked.state.canInsertInSeries(1));
    }

    void realPedalAddsAndRemovesBlocks()
    {
        PedalRig rig;
        // The list has to stay alive for the whole test, since chorus is an iterator into it.
        const QList<SpareBlock> spare = rig.service->spareBlocks();
        const auto chorus = std::find_if(spare.cbegin(), spare.cend(), [](const SpareBlock &block) {
            return block.id == QStringLiteral("root\\app\\chorus");
        });
        QVERIFY(chorus != spare.cend());
        rig.state.select(indexOf(rig.state.blocks(), QStringLiteral("root\\app\\delay")));
        rig.state.addPedalBlock(*chorus);
        rig.advance();
        // The selected delay belongs to a parallel section, so the new block goes in series behind
        // the whole section, after the reverb, and not between the two.
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive s amp s ir s eq s mod s delay p reverb s chorus"));
        const qint64 added = indexOf(rig.state.blocks(), chorus->id);
        QVERIFY(added > 0);
        QVERIFY(!rig.state.notice);

        rig.state.select(added);
        rig.state.removeSelected();
        rig.advance();
        QCOMPARE(indexOf(rig.state.blocks(), chorus->id), -1);
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s drive s amp s ir s eq s mod s delay p reverb"));

        // A fixed block stays; blocks of the demo's own are for the demo alone.
        rig.mark();
        rig.state.select(0);
        QVERIFY(rig.state.block()->fixed);
        rig.state.removeSelected();
        // Unlike addPedalBlock() above, this call writes nothing to the pedal and leaves a notice
        // instead.
        rig.state.addBlock(chainOf(QStringLiteral("Chorus")).first());
        rig.advance();
        QVERIFY(rig.writes().isEmpty());
        QCOMPARE(rig.state.notice,
                 QStringLiteral("This function is not available with the pedal yet. The effect controls work."));
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppStateChain)
#include "tst_app_state_chain.moc"
