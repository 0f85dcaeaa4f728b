#include "app_state_rigs.h"
#include "pointer_events.h"
#include "../screen_host.h"
#include "ui/play/signal_chain.h"
#include "ui/widgets/message_host.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace simtest;

namespace {

const QString kRouter = QStringLiteral("root\\app\\router");

// The chain view of `state` in a window of `size`.
struct ChainScreen
{
    explicit ChainScreen(AppState &state, QSize size = {1280, 400}, bool fit = false)
        : host(state, size), chain(host.show(new SignalChain(fit)))
    {
        settleRow();
    }

    // Lets the queued rebuild run.
    void settleRow() const
    {
        ScreenHost::settle();
        QTest::qWait(1);
        ScreenHost::settle();
    }

    QWidget *find(const QString &key) const { return host.find(key); }

    // Presses on the tile of `tileKey`, moves the pointer onto the target of `targetKey` once it
    // has opened, and lets go there.
    void drag(const QString &tileKey, const QString &targetKey, bool longPress = false) const
    {
        QWidget *tile = find(QStringLiteral("chain-face-") + tileKey);
        QVERIFY2(tile, qPrintable(tileKey));
        const QPointF from(44, 30);
        pointer::mouse(tile, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        if (longPress) {
            QVERIFY(!chain->draggedIndex());
            QTRY_VERIFY_WITH_TIMEOUT(chain->draggedIndex(), SignalChain::longPressMs + 5000);
        }
        pointer::mouse(tile, QEvent::MouseMove, from + QPointF(3, 0), Qt::NoButton, Qt::LeftButton);
        QVERIFY(chain->draggedIndex());
        QWidget *target = find(targetKey);
        QVERIFY2(target, qPrintable(targetKey));
        QTRY_VERIFY(target->height() >= 20);
        const QPointF at = tile->mapFromGlobal(target->mapToGlobal(QRectF(target->rect()).center()));
        pointer::mouse(tile, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        pointer::mouse(tile, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        settleRow();
    }

    ScreenHost host;
    SignalChain *chain;
};

} // namespace

class TestSignalChainView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aDragMovesADemoBlock()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        const QStringList before = namesOf(rig.state.blocks());
        QCOMPARE(before.mid(0, 4), (QStringList{"Gate", "Pitch", "Expr", "Comp"}));
        screen.drag(QStringLiteral("Comp"), QStringLiteral("chain-gap-1"));
        QCOMPARE(namesOf(rig.state.blocks()).mid(0, 4), (QStringList{"Gate", "Comp", "Pitch", "Expr"}));
        QCOMPARE(rig.state.selected(), 1);
        QVERIFY(!rig.state.dragging);
        QVERIFY(!screen.chain->draggedIndex());
        // The row shows the new chain, and the slots have closed.
        QVERIFY(screen.find(QStringLiteral("chain-face-Comp")));
        QTRY_COMPARE(screen.find(QStringLiteral("chain-parallel-Comp"))->height(), 0);
    }

    void aDropOnAnotherBlocksSlotMakesASection()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        screen.drag(QStringLiteral("Pitch"), QStringLiteral("chain-parallel-Comp"));
        const QList<Block> &blocks = rig.state.blocks();
        const auto at = [&blocks](const QString &name) {
            for (const Block &block : blocks)
                if (block.name == name)
                    return block;
            return Block{};
        };
        QVERIFY(at("Comp").group != 0);
        QCOMPARE(at("Pitch").group, at("Comp").group);
        QCOMPARE(at("Comp").path, 0);
        QCOMPARE(at("Pitch").path, 1);
        // The section shows its lanes and, during a drag, the slot for a third one.
        QVERIFY(screen.find(QStringLiteral("chain-new-path-%1").arg(at("Comp").group)));
    }

    void refusedDropsChangeNothing()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        const QStringList before = namesOf(rig.state.blocks());
        // A series block on its own "Parallel" slot; the fixed gate cannot be dragged at all.
        screen.drag(QStringLiteral("Comp"), QStringLiteral("chain-parallel-Comp"));
        QCOMPARE(namesOf(rig.state.blocks()), before);
        QVERIFY(!rig.state.dragging);
        QWidget *gate = screen.find(QStringLiteral("chain-face-Gate"));
        pointer::mouse(gate, QEvent::MouseButtonPress, {44, 30}, Qt::LeftButton, Qt::LeftButton);
        pointer::mouse(gate, QEvent::MouseMove, {80, 30}, Qt::NoButton, Qt::LeftButton);
        QVERIFY(!screen.chain->draggedIndex());
        pointer::mouse(gate, QEvent::MouseButtonRelease, {80, 30}, Qt::LeftButton, Qt::NoButton);
        // The gap before the fixed first block takes no drops.
        QVERIFY(!screen.find(QStringLiteral("chain-gap-0")));
    }

    void aDragOnTheRealPedalWritesTheRouter()
    {
        PedalRig rig;
        ChainScreen screen(rig.state);
        const QList<Block> &chain = rig.state.blocks();
        qint64 drive = -1;
        for (qint64 i = 0; i < chain.size(); ++i)
            if (chain.at(i).nodePath == QStringLiteral("root\\app\\drive"))
                drive = i;
        QVERIFY(drive > 0);
        screen.drag(QStringLiteral("root\\app\\mod"), QStringLiteral("chain-gap-%1").arg(drive));
        rig.advance();
        QCOMPARE(routerOf(rig.pedalValue(kRouter)),
                 QStringLiteral("gate s comp s mod s drive s amp s ir s eq s delay p reverb"));
        QVERIFY(!rig.state.notice);
        screen.settleRow();
        QVERIFY(screen.find(QStringLiteral("chain-face-root\\app\\mod")));
    }

    void theStripSelectsFirstThenSwitches()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        const qint64 comp = 3;
        QVERIFY(rig.state.selected() != comp);
        const bool on = rig.state.blocks().at(comp).on;
        QWidget *strip = screen.find(QStringLiteral("chain-bypass-Comp"));
        QCOMPARE(strip->toolTip(), QStringLiteral("Select this block first"));
        QTest::mouseClick(strip, Qt::LeftButton);
        QCOMPARE(rig.state.selected(), comp);
        QCOMPARE(rig.state.blocks().at(comp).on, on);
        screen.settleRow();
        strip = screen.find(QStringLiteral("chain-bypass-Comp"));
        QCOMPARE(strip->toolTip(), on ? QStringLiteral("Turn off") : QStringLiteral("Turn on"));
        QTest::mouseClick(strip, Qt::LeftButton);
        QCOMPARE(rig.state.blocks().at(comp).on, !on);
    }

    void tapsSelectBlocksAndPorts()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        QTest::mouseClick(screen.find(QStringLiteral("chain-face-Expr")), Qt::LeftButton, {}, {44, 30});
        QCOMPARE(rig.state.selected(), 2);
        QTest::mouseClick(screen.find(QStringLiteral("chain-jack-out")), Qt::LeftButton);
        QCOMPARE(rig.state.io(), std::optional<IoPort>(IoPort::output));
        QTest::mouseClick(screen.find(QStringLiteral("chain-jack-in")), Qt::LeftButton);
        QCOMPARE(rig.state.io(), std::optional<IoPort>(IoPort::input));
    }

    void theJacksShowGainAndVolume_data()
    {
        QTest::addColumn<qint64>("gain");
        QTest::addColumn<QString>("in");
        QTest::newRow("0 dB") << 0LL << "0 dB";
        QTest::newRow("+5 dB") << 5LL << "+5 dB";
    }

    void theJacksShowGainAndVolume()
    {
        QFETCH(qint64, gain);
        QFETCH(QString, in);
        DemoRig rig;
        rig.state.setInputGain(gain);
        rig.state.setMasterVolume(80);
        ChainScreen screen(rig.state);
        QCOMPARE(screen.find(QStringLiteral("chain-jack-in"))->accessibleDescription(), in);
        QCOMPARE(screen.find(QStringLiteral("chain-jack-out"))->accessibleDescription(), QStringLiteral("80"));
        QCOMPARE(screen.find(QStringLiteral("chain-jack-in"))->accessibleName(), QStringLiteral("IN"));
    }

    void theWindowWidthDecidesHowDragsStart_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tooltip");
        QTest::newRow("839") << 839 << false;
        QTest::newRow("840") << 840 << true;
    }

    void theWindowWidthDecidesHowDragsStart()
    {
        QFETCH(int, width);
        QFETCH(bool, tooltip);
        DemoRig rig;
        ChainScreen screen(rig.state, {width, 400});
        QWidget *tile = screen.find(QStringLiteral("chain-face-Comp"));
        QCOMPARE(!tile->toolTip().isEmpty(), tooltip);
        if (tooltip)
            QVERIFY(tile->toolTip().endsWith(QStringLiteral("\nDrag to move")));
        pointer::mouse(tile, QEvent::MouseButtonPress, {44, 30}, Qt::LeftButton, Qt::LeftButton);
        pointer::mouse(tile, QEvent::MouseMove, {50, 30}, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(bool(screen.chain->draggedIndex()), tooltip);
        pointer::mouse(tile, QEvent::MouseButtonRelease, {50, 30}, Qt::LeftButton, Qt::NoButton);
        screen.settleRow();
        if (!tooltip)
            screen.drag(QStringLiteral("Comp"), QStringLiteral("chain-gap-1"), true);
        QCOMPARE(namesOf(rig.state.blocks()).at(1), tooltip ? QStringLiteral("Pitch") : QStringLiteral("Comp"));
    }

    void aFixedBlockSaysSo()
    {
        DemoRig rig;
        ChainScreen screen(rig.state);
        const QString tip = screen.find(QStringLiteral("chain-face-Gate"))->toolTip();
        QVERIFY2(tip.endsWith(QStringLiteral("\nFixed block")), qPrintable(tip));
        QVERIFY(
            screen.find(QStringLiteral("chain-face-Gate"))->accessibleName().contains(QStringLiteral("Fixed block")));
    }

    void fittedOrScrolled()
    {
        DemoRig rig;
        ChainScreen scrolled(rig.state, {600, 300});
        auto *area = scrolled.host.find<QScrollArea>(QStringLiteral("signal-chain-large-scroll"));
        QVERIFY(area->isVisible());
        QVERIFY(area->horizontalScrollBar()->isVisible());
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(scrolled.find(QStringLiteral("signal-chain-content"))->height(), 177); // two lanes at full size

        ChainScreen fitted(rig.state, {600, 300}, true);
        QWidget *row = fitted.find(QStringLiteral("signal-chain-content"));
        QVERIFY(fitted.find(QStringLiteral("signal-chain-fit-viewport"))->isVisible());
        QVERIFY(row->width() <= 600 - 24 + 1);
        QVERIFY(row->height() < 177);
        // Taps still reach the scaled tiles.
        QWidget *tile = fitted.find(QStringLiteral("chain-face-Expr"));
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() / 3));
        QCOMPARE(rig.state.selected(), 2);
    }

    // The demo puts a new block before the delay, out of sight at the right of a narrow chain.
    void anAddedBlockIsScrolledIntoView_data()
    {
        QTest::addColumn<int>("startAt"); // the scroll position before: 0 left, 1 right
        QTest::newRow("chain scrolled to the left") << 0;
        QTest::newRow("chain scrolled to the right") << 1;
    }

    void anAddedBlockIsScrolledIntoView()
    {
        QFETCH(int, startAt);
        DemoRig rig;
        ChainScreen screen(rig.state, {600, 300});
        auto *area = screen.host.find<QScrollArea>(QStringLiteral("signal-chain-large-scroll"));
        QScrollBar *across = area->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        across->setValue(startAt == 0 ? 0 : across->maximum());
        const auto inView = [area](const QString &key) {
            QWidget *tile = area->findChild<QWidget *>(QStringLiteral("chain-face-") + key);
            return tile
                   && area->viewport()->rect().contains(QRect(tile->mapTo(area->viewport(), QPoint()), tile->size()));
        };
        const QString first = startAt == 0 ? QStringLiteral("Gate") : QStringLiteral("Delay");
        QVERIFY(inView(first));

        rig.state.addBlock(chainOf(QStringLiteral("Chorus")).first());
        screen.settleRow();
        QCOMPARE(rig.state.block()->name, QStringLiteral("Chorus"));
        QVERIFY(inView(QStringLiteral("Chorus")));

        // Scrolled away by the user, the selection stays where the user left it.
        const int left = startAt == 0 ? 0 : across->maximum();
        across->setValue(left);
        rig.state.toggleBlock(rig.state.selected());
        screen.settleRow();
        QCOMPARE(across->value(), left);
    }

    void theScrollBarsLeaveTheirCornerBlank()
    {
        DemoRig rig;
        ChainScreen scrolled(rig.state, {600, 300});
        auto *area = scrolled.host.find<QScrollArea>(QStringLiteral("signal-chain-large-scroll"));
        QScrollBar *across = area->horizontalScrollBar();
        QScrollBar *down = area->verticalScrollBar();
        QVERIFY(across->isVisible() && down->isVisible());
        const QImage shot = area->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRect corner(down->mapTo(area, QPoint()).x(), across->mapTo(area, QPoint()).y(), down->width(),
                           across->height());
        const QPoint below = area->viewport()->geometry().bottomRight();
        const QRgb blank = shot.pixel(below * ratio);
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                QCOMPARE(shot.pixel(QPoint(x, y) * ratio), blank);
    }
};

QTEST_MAIN(TestSignalChainView)
#include "tst_signal_chain_view.moc"
