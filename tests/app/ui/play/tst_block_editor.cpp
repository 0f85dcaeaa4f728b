#include "../screen_host.h"
#include "app_state_rigs.h"
#include "pointer_events.h"
#include "ui/play/block_editor.h"
#include "ui/play/block_editor_header.h"
#include "ui/play/io_editor.h"
#include "ui/play/usb_block_editor.h"
#include "ui/theme_text.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/flow_layout.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace simtest;

namespace {

qint64 indexOf(const AppState &state, const QString &name)
{
    for (qint64 i = 0; i < state.blocks().size(); ++i)
        if (state.blocks().at(i).name == name || state.blocks().at(i).nodePath == name)
            return i;
    return -1;
}

QStringList texts(const QMenu *menu)
{
    QStringList shown;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            shown.append(action->text());
    return shown;
}

const QMenu *submenu(const QMenu *menu, const QString &key)
{
    return menu->findChild<QMenu *>(key);
}

} // namespace

class TestBlockEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knobGrid_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("params");
        QTest::addColumn<int>("perRow");
        QTest::addColumn<double>("size");
        QTest::newRow("800, 8") << 800.0 << 8 << 4 << 104.0;
        QTest::newRow("500, 12") << 500.0 << 12 << 6 << 58.0;
        QTest::newRow("700, 5") << 700.0 << 5 << 5 << 95.2;
        QTest::newRow("none") << 300.0 << 0 << 1 << 104.0;
        QTest::newRow("1000 keeps 8 in a row") << 1000.0 << 8 << 8 << 85.0;
    }

    void knobGrid()
    {
        QFETCH(double, width);
        QFETCH(int, params);
        QFETCH(int, perRow);
        QFETCH(double, size);
        const block_frame::KnobGrid grid = block_frame::knobGrid(width, params);
        QCOMPARE(grid.perRow, perRow);
        QCOMPARE(grid.size, size);
    }

    // Widths at which four knobs fill the row exactly, their size a fraction of a pixel.
    void fourKnobsShareOneRowAtAnExactFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("62.25") << 441;
        QTest::newRow("84.5") << 530;
        QTest::newRow("103.75") << 607;
        QTest::newRow("77, whole") << 500;
    }

    void fourKnobsShareOneRowAtAnExactFit()
    {
        QFETCH(int, width);
        const block_frame::KnobGrid grid = block_frame::knobGrid(width, 4);
        QCOMPARE(grid.perRow, 4);
        // The grid's row: 16 px between knobs, 24 px of padding at each side.
        QWidget row;
        auto *flow = new FlowLayout(&row, 16);
        for (int i = 0; i < 4; ++i)
            flow->addWidget(new ArcKnob(
                Param{}, [](double) {}, grid.size));
        const int knobHeight = flow->itemAt(0)->sizeHint().height();
        QCOMPARE(flow->heightForWidth(width - 2 * 24), knobHeight);
    }

    void layouts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("bounded");
        QTest::addColumn<bool>("split");
        QTest::newRow("600 x 260") << 600 << 260 << true << true;
        QTest::newRow("600 x 259") << 600 << 259 << true << false;
        QTest::newRow("599 x 400") << 599 << 400 << true << false;
        QTest::newRow("in a scrolling page") << 900 << 600 << false << false;
    }

    void layouts()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, bounded);
        QFETCH(bool, split);
        QCOMPARE(block_frame::splitLayout(width, height, bounded), split);
        DemoRig rig;
        ScreenHost host(rig.state, {width, height});
        host.show(new BlockEditor(bounded));
        QCOMPARE(bool(host.find(QStringLiteral("editor-split"))), split);
        // The picture is the split view's left pane, or a box 164 px high.
        QVERIFY(host.find(split ? QStringLiteral("editor-preview") : QStringLiteral("gear-view")));
        if (!split)
            QCOMPARE(host.find(QStringLiteral("gear-view"))->height(), 164);
    }

    void anEmptyChainAndThePorts()
    {
        DemoRig rig;
        rig.session->blocks.clear();
        rig.state.notifyListeners();
        ScreenHost host(rig.state, {900, 600});
        host.show(new BlockEditor(true));
        QCOMPARE(host.find<QLabel>(QStringLiteral("block-editor-empty"))->text(), QStringLiteral("Add a block"));
        QVERIFY(!host.find(QStringLiteral("block-editor-header")));
        rig.state.selectIo(IoPort::input);
        ScreenHost::settle();
        QVERIFY(host.find<IoEditor>(QStringLiteral("io-editor-input")));
        QVERIFY(!host.find(QStringLiteral("block-editor-empty")));
    }

    void theHeaderNarrowsUnder760_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("type");
        QTest::newRow("759") << 759 << 260 << 180;
        QTest::newRow("760") << 760 << 340 << 220;
    }

    void theHeaderNarrowsUnder760()
    {
        QFETCH(int, width);
        QFETCH(int, title);
        QFETCH(int, type);
        DemoRig rig;
        rig.state.select(indexOf(rig.state, QStringLiteral("Comp")));
        ScreenHost host(rig.state, {width, 600});
        host.show(new BlockEditor(true));
        QCOMPARE(host.find(QStringLiteral("block-name"))->parentWidget()->maximumWidth(), title);
        QComboBox *types = nullptr;
        for (QComboBox *box : host.window->findChildren<QComboBox *>())
            if (box->objectName().startsWith(QStringLiteral("type-")))
                types = box;
        QVERIFY(types);
        QCOMPARE(types->width(), type);
        types->setCurrentIndex(1);
        Q_EMIT types->activated(1);
        QCOMPARE(rig.state.block()->type, 1);
    }

    void aFixedBlockOffersNoMoves()
    {
        DemoRig rig;
        rig.state.select(0);
        QVERIFY(rig.state.block()->fixed);
        ScreenHost host(rig.state, {1000, 600});
        host.show(new BlockEditor(true));
        QVERIFY(host.find(QStringLiteral("block-fixed"))->isVisible());
        QCOMPARE(host.find(QStringLiteral("block-fixed"))->toolTip(), QStringLiteral("Fixed block"));
        QVERIFY(!host.find(QStringLiteral("block-remove")));
        QVERIFY(!host.find(QStringLiteral("block-replace")));
        auto *routing = host.find<RoutingButton>(QStringLiteral("block-routing"));
        QCOMPARE(routing->text(), QStringLiteral("Series"));
        routing->fillMenu();
        QVERIFY(!submenu(routing->menu(), QStringLiteral("routing-move-before")));
        // On the demo no other fixed block is offered in parallel with a fixed one.
        const QStringList offered = texts(submenu(routing->menu(), QStringLiteral("routing-parallel")));
        for (const Block &block : rig.state.blocks())
            if (block.fixed)
                QVERIFY2(!offered.contains(block.name), qPrintable(block.name));
        QVERIFY(offered.contains(QStringLiteral("Pitch")));
    }

    void theRoutingMenuMovesAndGroups()
    {
        DemoRig rig;
        rig.session->blocks = chainOf("A B C@1.0 D@1.1 E");
        rig.state.select(0);
        ScreenHost host(rig.state, {1000, 600});
        host.show(new BlockEditor(true));
        auto *routing = host.find<RoutingButton>(QStringLiteral("block-routing"));
        routing->fillMenu();
        const QMenu *before = submenu(routing->menu(), QStringLiteral("routing-move-before"));
        QCOMPARE(texts(before), (QStringList{"B", "C / D", "E", "OUT"}));
        QCOMPARE(texts(submenu(routing->menu(), QStringLiteral("routing-parallel"))),
                 (QStringList{"B", "C  (adds a path to its section)", "D  (adds a path to its section)", "E"}));
        before->actions().at(3)->trigger();
        QCOMPARE(describe(rig.state.blocks()), QStringLiteral("B C@1.0 D@1.1 E A"));

        // A block in a section: its path and the ways out of it.
        rig.state.select(indexOf(rig.state, QStringLiteral("D")));
        ScreenHost::settle();
        routing = host.find<RoutingButton>(QStringLiteral("block-routing"));
        QCOMPARE(routing->text(), QStringLiteral("Path B of 2"));
        routing->fillMenu();
        const QStringList items = texts(routing->menu());
        QVERIFY(items.contains(QStringLiteral("Move to path A")));
        QVERIFY(items.contains(QStringLiteral("Own path (C)")));
        QVERIFY(items.contains(QStringLiteral("Back in series")));
        QVERIFY(!texts(submenu(routing->menu(), QStringLiteral("routing-parallel")))
                     .contains(QStringLiteral("C  (adds a path to its section)")));
    }

    void theBypassSwitchAndTheKnobs()
    {
        DemoRig rig;
        const qint64 comp = indexOf(rig.state, QStringLiteral("Comp"));
        rig.state.select(comp);
        ScreenHost host(rig.state, {1000, 600});
        host.show(new BlockEditor(true));
        auto *bypass = host.find<BypassSwitch>(QStringLiteral("block-bypass"));
        const bool on = rig.state.block()->on;
        QCOMPARE(bypass->on(), on);
        QTest::mouseClick(bypass, Qt::LeftButton);
        QCOMPARE(rig.state.block()->on, !on);
        ScreenHost::settle();
        QCOMPARE(bypass->on(), !on);
        // One knob per parameter; turning one sets that parameter.
        QCOMPARE(host.window->findChildren<ArcKnob *>().size(), rig.state.block()->params.size());
        auto *first = host.find<ArcKnob>(QStringLiteral("knob-0"));
        const double before = rig.state.block()->params.at(0).value;
        first->stepBy(1);
        QVERIFY(rig.state.block()->params.at(0).value != before);
        QCOMPARE(host.find<ArcKnob>(QStringLiteral("knob-0")), first);
        // The tuner takes the parameter area.
        rig.state.toggleTuner();
        ScreenHost::settle();
        QVERIFY(host.find(QStringLiteral("tuner")));
        QVERIFY(!host.find(QStringLiteral("knob-0")));
    }

    void eachNotchOfTheWheelStepsAKnob_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("notches");
        QTest::newRow("knobs that fit") << QSize(1000, 600) << false << 8;
        QTest::newRow("knobs in a scrolling area") << QSize(600, 260) << true << 8;
        QTest::newRow("down") << QSize(600, 260) << true << -5;
    }

    void eachNotchOfTheWheelStepsAKnob()
    {
        QFETCH(QSize, size);
        QFETCH(bool, scrolls);
        QFETCH(int, notches);
        DemoRig rig;
        rig.state.select(indexOf(rig.state, QStringLiteral("Comp")));
        ScreenHost host(rig.state, size);
        host.show(new BlockEditor(true));
        auto *area = host.window->findChild<QScrollArea *>(QStringLiteral("knob-scroll"));
        if (!area)
            area = host.window->findChild<QScrollArea *>(QStringLiteral("block-editor-scroll"));
        QVERIFY(area);
        QCOMPARE(area->verticalScrollBar()->maximum() > 0, scrolls);
        auto *knob = host.find<ArcKnob>(QStringLiteral("knob-0"));
        QWidget *face = knob->findChild<QWidget *>(QStringLiteral("arc-knob-face"));
        // The pointer rests on the knob, without focus, while the wheel turns.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), face->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(face, &enter);
        const Param before = rig.state.block()->params.at(0);
        const QPoint centre = face->mapTo(host.window.get(), face->rect().center());
        for (int i = 0; i < std::abs(notches); ++i) {
            pointer::wheelAt(host.window.get(), centre, {0, notches > 0 ? 120 : -120});
            ScreenHost::settle();
        }
        QCOMPARE(rig.state.block()->params.at(0).value, before.value + notches * stepOf(before));
        QCOMPARE(knob->shownParam().value, before.value + notches * stepOf(before));
        QCOMPARE(area->verticalScrollBar()->value(), 0);
    }

    // "BYPASS" fits its pill at every text scale, also after the window grew into a larger one.
    void theBypassPillFitsItsLabel_data()
    {
        QTest::addColumn<int>("startWidth");
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280 << 1280;
        QTest::newRow("1920") << 1920 << 1920;
        QTest::newRow("1280, then 1920") << 1280 << 1920;
        QTest::newRow("2200, then 1280") << 2200 << 1280;
    }

    void theBypassPillFitsItsLabel()
    {
        QFETCH(int, startWidth);
        QFETCH(int, width);
        DemoRig rig;
        const qint64 pitch = indexOf(rig.state, QStringLiteral("Pitch"));
        rig.state.select(pitch);
        if (rig.state.block()->on)
            rig.state.toggleBlock(pitch);
        ScreenHost host(rig.state, {startWidth, 800});
        host.show(new BlockEditor(true));
        host.resize(width, 800);
        auto *bypass = host.find<BypassSwitch>(QStringLiteral("block-bypass"));
        QVERIFY(!bypass->on());
        const QFont font = fontFor(bypass, TextStyle{12, 700, 0, true});
        const double label = QFontMetricsF(font).horizontalAdvance(QStringLiteral("BYPASS"));
        // 12 px of padding, the 8-px lamp and 8 px of space before the label, 12 px after it.
        QVERIFY2(bypass->width() >= 12 + 8 + 8 + label + 12,
                 qPrintable(QStringLiteral("%1 for a label %2 wide, hint %3")
                                .arg(bypass->width())
                                .arg(label)
                                .arg(bypass->sizeHint().width())));
    }

    void theRealPedalsBlockEditor()
    {
        PedalRig rig;
        rig.state.select(indexOf(rig.state, QStringLiteral("root\\app\\delay")));
        ScreenHost host(rig.state, {1200, 700});
        host.show(new BlockEditor(true));
        QVERIFY(host.window->findChild<UsbBlockEditor *>());
        QVERIFY(host.find(QStringLiteral("block-replace")));
        QVERIFY(!host.find(QStringLiteral("knob-0")));
    }

    // Two pedals with the same blocks and different values: when the current pedal changes, the
    // editor shows the other pedal's values at once, without leaving the page.
    void theEditorFollowsTheCurrentPedal_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("the user switches") << false;
        QTest::newRow("the edited pedal's link drops") << true;
    }
    void theEditorFollowsTheCurrentPedal()
    {
        QFETCH(bool, dropped);
        const QString gainPath = QStringLiteral("root\\app\\amp\\gain");
        PedalRig rig;
        const DeviceSessionPtr first = rig.session;
        rig.state.select(indexOf(rig.state, QStringLiteral("root\\app\\amp")));
        NetworkPedal other(realisticTree([&](pedalsim::PedalTree &tree) { tree.setValue(gainPath, 0.7533); }));
        const DeviceSessionPtr second = rig.connectAlso(other);
        QCOMPARE(rig.state.session, second);
        rig.state.select(indexOf(rig.state, QStringLiteral("root\\app\\amp")));
        ScreenHost host(rig.state, {1200, 700});
        host.show(new BlockEditor(true));
        const auto gain = [&] { return host.window->findChild<ArcKnob *>(gainPath); };
        QVERIFY(gain());
        QCOMPARE(gain()->shownParam().value, 7.533);

        if (dropped) {
            other.front.disconnectAll();
            // The session finds the link gone at its next poll.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    rig.clock.advance(20);
                    return second->linkLost;
                },
                10000));
            rig.clock.advance(AppState::reconnectDelayMs);
        } else {
            rig.state.switchTo(first);
        }
        QVERIFY(LiveSession::waitFor([&] { return rig.state.session == first; }));
        ScreenHost::settle();
        QVERIFY(gain());
        QCOMPARE(gain()->shownParam().value, 5.5);
        // The knob writes to the pedal it shows.
        rig.mark();
        gain()->stepBy(100);
        rig.advance(100);
        QCOMPARE(rig.writes(), QStringList{gainPath + QStringLiteral("=0.56")});
    }
};

QTEST_MAIN(TestBlockEditor)
#include "tst_block_editor.moc"
