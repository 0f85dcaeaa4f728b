/*
 * Checks how a chain of blocks is laid out as a row of elements, which drops those elements
 * accept, and how far the row is shrunk to fit. Chains are written as short strings that chainOf
 * turns into blocks: "!" marks a fixed block and "@1.0" puts one in section 1, lane 0. The layout
 * is flattened back into text by words, so order and indices can be compared in one line, while
 * positions and sizes are checked separately.
 */
#include "app_state_rigs.h"
#include "ui/play/signal_chain.h"

#include <QTest>

using namespace simtest;
using Kind = chain::Element::Kind;

namespace {

// The row as words: IN and OUT, g<i> for a series gap (- when it takes no drops), T<i> a tile,
// P<i> a "Parallel" slot, N<i> a new-path slot, < and > the forks, a badge by its letter,
// l<lane>:<i> a lane gap and ~ a cable.
QString words(const chain::Layout &layout)
{
    QStringList shown;
    for (const chain::Element &e : layout.elements) {
        switch (e.kind) {
        case Kind::inJack:
            shown << "IN";
            break;
        case Kind::outJack:
            shown << "OUT";
            break;
        case Kind::seriesGap:
            shown << QStringLiteral("g%1").arg(e.index);
            break;
        case Kind::cable:
            // Group 0 means a plain cable in the series, drawn where nothing may be inserted;
            // other groups are the cables that end a section's lanes.
            shown << (e.group == 0 ? QStringLiteral("-") : QStringLiteral("~"));
            break;
        case Kind::tile:
            shown << QStringLiteral("T%1").arg(e.index);
            break;
        case Kind::parallelSlot:
            shown << QStringLiteral("P%1").arg(e.index);
            break;
        case Kind::newPathSlot:
            shown << QStringLiteral("N%1").arg(e.index);
            break;
        case Kind::split:
            shown << "<";
            break;
        case Kind::merge:
            shown << ">";
            break;
        case Kind::badge:
            shown << pathName(e.lane);
            break;
        case Kind::laneGap:
            shown << QStringLiteral("l%1:%2").arg(e.lane).arg(e.index);
            break;
        }
    }
    return shown.join(' ');
}

} // namespace

class TestSignalChainLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowOfTheChain_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<double>("slot");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("empty") << "" << 0.0 << "IN g0 OUT" << QSizeF(148, 88);
        // The bare row is 148 wide and each series block adds 108 for its tile and gap, so two
        // blocks give 364.
        QTest::newRow("series") << "A B" << 0.0 << "IN g0 T0 P0 g1 T1 P1 g2 OUT" << QSizeF(364, 88);
        // An open slot adds its height once below the row: 88 + 40 = 128.
        QTest::newRow("slots open") << "A B" << 40.0 << "IN g0 T0 P0 g1 T1 P1 g2 OUT" << QSizeF(364, 128);
        QTest::newRow("fixed first") << "Gate! B" << 0.0 << "IN - T0 P0 g1 T1 P1 g2 OUT" << QSizeF(364, 88);
        // Gap indices are positions in the whole chain, not within a lane, so l0:2 and l1:2 share
        // an index and only the lane tells them apart. The new-path slot N1 carries the index of
        // the section's first block. In width, a section counts its longest lane and 92 more: 148
        // + 4 * 108 + 92 = 672.
        QTest::newRow("lanes of two lengths")
            << "A B@1.0 C@1.1 D@1.1 E" << 0.0
            << "IN g0 T0 P0 g1 < A l0:1 T1 l0:2 ~ B l1:2 T2 l1:3 T3 l1:4 ~ > N1 g4 T4 P4 g5 OUT" << QSizeF(672, 176);
        QTest::newRow("three lanes, slot open")
            << "A@1.0 B@1.1 C@1.2" << 40.0 << "IN g0 < A l0:0 T0 l0:1 ~ B l1:1 T1 l1:2 ~ C l2:2 T2 l2:3 ~ > N0 g3 OUT"
            << QSizeF(348, 304);
    }

    void rowOfTheChain()
    {
        QFETCH(QString, chain);
        QFETCH(double, slot);
        QFETCH(QString, row);
        QFETCH(QSizeF, size);
        DemoRig rig;
        rig.session->blocks = chainOf(chain);
        const chain::Layout layout = chain::layOut(
            rig.state.segments(), rig.state.blocks().size(),
            [&rig](qint64 index) { return rig.state.canInsertInSeries(index); }, slot);
        QCOMPARE(words(layout), row);
        QCOMPARE(layout.size, size);
    }

    void lanesReachTheMerge()
    {
        DemoRig rig;
        rig.session->blocks = chainOf("A B@1.0 C@1.1 D@1.1");
        const chain::Layout layout = chain::layOut(
            rig.state.segments(), 4, [](qint64) { return true; }, 0);
        QList<QRectF> cables;
        QRectF merge;
        for (const chain::Element &e : layout.elements) {
            // Section 1's cables arrive in lane order, so cables[0] belongs to the lane with B and
            // cables[1] to the one with C and D.
            if (e.kind == Kind::cable && e.group == 1)
                cables << e.rect;
            if (e.kind == Kind::merge)
                merge = e.rect;
        }
        QCOMPARE(cables.size(), 2);
        // The shorter lane's cable stretches over one tile and gap; the longer one's is empty.
        QCOMPARE(cables[0].right(), merge.left());
        QCOMPARE(cables[1].right(), merge.left());
        QCOMPARE(cables[0].width(), 108.0);
        QCOMPARE(cables[1].width(), 0.0);
        // The second lane starts one lane height down, and the merge spans both: 2 * 88 = 176.
        QCOMPARE(cables[1].top(), 88.0);
        QCOMPARE(merge.height(), 176.0);
    }

    void dropRules_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<qint64>("dragged");
        QTest::addColumn<bool>("accepted");
        // The kind is stored as an int, which needs no meta-type declaration, and the test casts
        // it back.
        const int series = int(Kind::seriesGap), lane = int(Kind::laneGap), parallel = int(Kind::parallelSlot),
                  newPath = int(Kind::newPathSlot);
        QTest::newRow("series gap") << "A B C" << series << 0LL << true << 2LL << true;
        // This differs from the row above in the enabled flag alone, so the flag by itself must be
        // enough to refuse the drop.
        QTest::newRow("disabled series gap") << "A B C" << series << 0LL << false << 2LL << false;
        // Index 3 is the gap after the last of the three blocks. A fixed block may not be moved
        // even there.
        QTest::newRow("fixed block on a gap") << "A! B C" << series << 3LL << true << 0LL << false;
        QTest::newRow("lane gap") << "A B@1.0 C@1.1" << lane << 2LL << true << 0LL << true;
        QTest::newRow("fixed block on a lane gap") << "A! B@1.0 C@1.1" << lane << 2LL << true << 0LL << false;
        QTest::newRow("series block on its own slot") << "A B" << parallel << 0LL << true << 0LL << false;
        QTest::newRow("series block on another's slot") << "A B" << parallel << 1LL << true << 0LL << true;
        // A series block can't go beside itself, but a block already in a section may be dropped
        // on that section's slot, even when the slot carries its own index.
        QTest::newRow("first block of a section on its slot") << "A@1.0 B@1.1" << newPath << 0LL << true << 0LL << true;
        QTest::newRow("lane B on its section's slot") << "A@1.0 B@1.1" << newPath << 0LL << true << 1LL << true;
        // A fixed block may stand beside a free one, and a free one beside it, but two fixed
        // blocks can't be made parallel.
        QTest::newRow("fixed beside free") << "A! B" << parallel << 1LL << true << 0LL << true;
        QTest::newRow("fixed beside fixed") << "A! B!" << parallel << 1LL << true << 0LL << false;
        QTest::newRow("free beside fixed") << "A! B" << parallel << 0LL << true << 1LL << true;
        QTest::newRow("a tile takes nothing") << "A B" << int(Kind::tile) << 0LL << true << 1LL << false;
    }

    void dropRules()
    {
        QFETCH(QString, chain);
        QFETCH(int, kind);
        QFETCH(qint64, target);
        QFETCH(bool, enabled);
        QFETCH(qint64, dragged);
        QFETCH(bool, accepted);
        // Only these three fields are filled in, so the verdict has to come from them, the chain
        // and the dragged block's index.
        chain::Element element;
        element.kind = Kind(kind);
        element.index = target;
        element.enabled = enabled;
        QCOMPARE(chain::accepts(element, chainOf(chain), dragged), accepted);
    }

    void fitScale_data()
    {
        QTest::addColumn<QSizeF>("content");
        QTest::addColumn<QSizeF>("room");
        QTest::addColumn<double>("scale");
        QTest::newRow("fits: never enlarged") << QSizeF(364, 88) << QSizeF(1000, 400) << 1.0;
        // The results agree with a margin of 24 in width and 12 in height taken off the room
        // first: (524 - 24) / 1000 = 0.5 here and (112 - 12) / 200 = 0.5 below. The tighter
        // direction decides, and the scale stops at 1.
        QTest::newRow("too wide") << QSizeF(1000, 88) << QSizeF(524, 400) << 0.5;
        QTest::newRow("too high") << QSizeF(300, 200) << QSizeF(1000, 112) << 0.5;
    }

    void fitScale()
    {
        QFETCH(QSizeF, content);
        QFETCH(QSizeF, room);
        QFETCH(double, scale);
        QCOMPARE(chain::fitScale(content, room), scale);
    }
};

QTEST_MAIN(TestSignalChainLayout)
#include "tst_signal_chain_layout.moc"
