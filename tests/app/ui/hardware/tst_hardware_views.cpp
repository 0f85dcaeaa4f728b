/*
 * Checks the pictures of pedals, amps and cabinets, and how HardwareView places knobs, display and
 * switch on them. The painters are tested in two ways: as a recorded list of paint calls where
 * exact geometry matters, and as a rendered image where colours are compared at chosen pixels.
 * View tests build a Block, hand it to a ViewOwner and read back widget positions or the handler
 * calls it recorded. Positions are in the units of the pictures, 200 by 322 for a pedal, 320 by
 * 224 for an amp and 250 by 250 for a cabinet, so a view of that size needs no scaling.
 */
#include "painter_image.h"
#include "pointer_events.h"
#include "recording_paint_device.h"
#include "ui/hardware/effect_display.h"
#include "ui/hardware/hardware_views.h"
#include "ui/hardware/knob.h"

#include <QAbstractButton>
#include <QTest>

using namespace detail;

namespace {

// With the default path and name the block is no drive, so it gets the plain aluminium panel.
Block pedal(qsizetype parameters, const QString &path = {}, const QString &name = QStringLiteral("Chorus"))
{
    Block block;
    block.kind = BlockKind::pedal;
    block.nodePath = path;
    block.name = name;
    block.face = 0xFF2E6FB2;
    // The parameters keep their default values, so only their number matters here. withKind()
    // fills them in for tests that use knobs.
    block.params.resize(parameters);
    block.on = true;
    return block;
}

// Centres of the discs of the given radius.
QList<QPointF> discs(const QList<PaintCall> &calls, double radius)
{
    // The centres keep the order of painting, and the screw test compares the whole list in that
    // order.
    QList<QPointF> centres;
    for (const PaintCall &call : calls)
        if (call.kind == PaintCall::Kind::ellipse && qFuzzyCompare(call.rect.width(), 2 * radius))
            centres.append(call.rect.center());
    return centres;
}

// Sum of the differences in red, green and blue, from 0 to 765; alpha is ignored. For example,
// 0x101010 and 0x303030 differ by 3 * 32 = 96.
int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Each parameter stands at 5 with a maximum of 10, so a knob has room to turn up.
Block withKind(BlockKind kind, qsizetype parameters)
{
    Block block = pedal(parameters);
    block.kind = kind;
    for (qsizetype i = 0; i < parameters; ++i) {
        block.params[i].name = QStringLiteral("P%1").arg(i);
        block.params[i].max = 10;
        block.params[i].value = 5;
    }
    return block;
}

// A view with its handlers recorded.
struct ViewOwner
{
    // The handlers capture this and write into the members below. The widget member keeps the
    // struct from being copied, so the captured pointer stays right.
    explicit ViewOwner(const Block &block, QSize size)
        : view(
            block,
            [this](int index, double value) {
                turned.append({index, value});
            },
            [this] { ++toggles; })
    {
        // The size is set before showing, so the children are already placed for it when a test
        // measures them.
        view.resize(size);
        view.show();
    }

    // Looks for gear-knob-0, gear-knob-1 and so on, and stops at the first number with no knob.
    // The position in the list is therefore the knob's number.
    QList<Knob *> knobs() const
    {
        QList<Knob *> found;
        for (int i = 0;; ++i) {
            auto *knob = view.findChild<Knob *>(QStringLiteral("gear-knob-%1").arg(i));
            if (!knob)
                return found;
            found.append(knob);
        }
    }

    // Works for a child at any depth, as long as the view is among its parents.
    QRect inView(QWidget *child) const { return QRect(child->mapTo(&view, QPoint(0, 0)), child->size()); }

    // Declared before the view, so the recorders exist before the view can call a handler and
    // outlive it on destruction.
    QList<std::pair<int, double>> turned;
    int toggles = 0;
    HardwareView view;
};

} // namespace

class TestHardwareViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls a _data function before the test of the same name and then runs that test once
    // per row. The rows pin down the rule: the last part of the path must be exactly “drive” in
    // lower case, or the whole name must be “drive” in any case.
    void driveTest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("drive");
        QTest::newRow("path ends in drive") << "root\\app\\drive"
                                            << "Fuzz" << true;
        // A number at the end rules out both the path and the name, so neither is matched by its
        // beginning.
        QTest::newRow("path drive2, name Drive 2") << "root\\app\\drive2"
                                                   << "Drive 2" << false;
        QTest::newRow("name in capitals") << "root\\app\\fx1"
                                          << "DRIVE" << true;
        // Containing the word isn't enough; the whole name has to match.
        QTest::newRow("overdrive") << ""
                                   << "Overdrive" << false;
        QTest::newRow("path compared by case") << "root\\app\\Drive"
                                               << "Fuzz" << false;
    }

    void driveTest()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, drive);
        QCOMPARE(isDrive(pedal(1, path, name)), drive);
    }

    void driveGetsTheCopperPanel()
    {
        // Inside the panel, away from screws and brushing's darkest lines: copper is warm,
        // aluminium grey.
        const QImage copper = paintedImage(PedalPainter(pedal(2, "root\\app\\drive"), true, 0), QSize(200, 322));
        const QImage aluminium = paintedImage(PedalPainter(pedal(2), true, 0), QSize(200, 322));
        const QRgb warm = copper.pixel(100, 60);
        const QRgb grey = aluminium.pixel(100, 60);
        // Copper must have at least 49 more red than blue at this point, while on aluminium the
        // two stay less than 16 apart.
        QVERIFY(qRed(warm) > qBlue(warm) + 0x30);
        QVERIFY(std::abs(qRed(grey) - qBlue(grey)) < 0x10);
    }

    void panelHeightFollowsTheParameterCount_data()
    {
        QTest::addColumn<int>("parameters");
        QTest::addColumn<double>("lowerScrews");
        // The panel has two heights. Up to two parameters fit in one row of knobs, and from three
        // on there are two rows, which puts the lower screws 56 units further down. Seven
        // parameters add no third row.
        QTest::newRow("none") << 0 << 116.0;
        QTest::newRow("two") << 2 << 116.0;
        QTest::newRow("three") << 3 << 172.0;
        QTest::newRow("seven") << 7 << 172.0;
    }

    void panelHeightFollowsTheParameterCount()
    {
        QFETCH(int, parameters);
        QFETCH(double, lowerScrews);
        const QList<QPointF> screws = discs(recordedPaint(PedalPainter(pedal(parameters), true, 0), {200, 322}), 2.6);
        // The radius of 2.6 picks out the screws. The list is compared as a whole, so an extra
        // disc of that size or another painting order fails too.
        QCOMPARE(screws, (QList<QPointF>{{20, 28}, {180, 28}, {20, lowerScrews}, {180, lowerScrews}}));
        // The panel's bottom edge lies 7 below the lower screws.
        const QImage image = paintedImage(PedalPainter(pedal(parameters), true, 0), QSize(200, 322));
        // With the screws at 116 the edge is at 123, and the samples at 121 and 128 lie on either
        // side of it.
        QVERIFY(difference(image.pixel(100, int(lowerScrews) + 5), image.pixel(100, int(lowerScrews) + 12)) > 60);
    }

    void pedalRepaints()
    {
        const Block block = pedal(2);
        const PedalPainter painter(block, true, 0);
        // The argument is the earlier painter. Equal inputs need no repaint, and each check below
        // changes just one input.
        QVERIFY(!PedalPainter(block, true, 0).shouldRepaint(painter));
        QVERIFY(PedalPainter(block, false, 0).shouldRepaint(painter));
        QVERIFY(PedalPainter(block, true, 1).shouldRepaint(painter));
        QVERIFY(PedalPainter(pedal(3), true, 0).shouldRepaint(painter));
    }

    void pedalLedLitWhenOn()
    {
        const QImage on = paintedImage(PedalPainter(pedal(1), true, 0), QSize(200, 322));
        const QImage off = paintedImage(PedalPainter(pedal(1), false, 0), QSize(200, 322));
        // The same pixel of the LED is nearly full red when lit and clearly darker when off.
        QVERIFY(qRed(on.pixel(99, 235)) > 0xF0);
        QVERIFY(qRed(off.pixel(99, 235)) < 0x90);
        // The footswitch is the same.
        QCOMPARE(on.pixel(100, 267), off.pixel(100, 267));
    }

    void ampPowerToggle_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QPointF>("tip");
        // The lever turns about (40, 65), and its tip lies 12 units above or below that point.
        QTest::newRow("on points up") << true << QPointF(40, 53);
        QTest::newRow("off points down") << false << QPointF(40, 77);
    }

    void ampPowerToggle()
    {
        QFETCH(bool, on);
        QFETCH(QPointF, tip);
        const QList<PaintCall> calls = recordedPaint(AmpPainter(on), {320, 224});
        QList<QLineF> levers;
        // The lever is recognised by its pen width of 4. All lines of that width are collected, so
        // a second one would make the comparison fail.
        for (const PaintCall &call : calls)
            if (call.kind == PaintCall::Kind::lines && call.pen.widthF() == 4)
                levers += call.lines;
        QCOMPARE(levers, QList<QLineF>{QLineF(QPointF(40, 65), tip)});
        // A disc caps the lever, so it has to move together with the tip.
        QVERIFY(discs(calls, 3.5).contains(tip));
    }

    void ampOffChangesOnlyLeverAndLamp()
    {
        const QImage on = paintedImage(AmpPainter(true), QSize(320, 224));
        const QImage off = paintedImage(AmpPainter(false), QSize(320, 224));
        QVERIFY(qRed(on.pixel(277, 64)) > 0xF0);
        QVERIFY(qRed(off.pixel(277, 64)) < 0x90);
        // These points lie away from the lever near x = 40 and the lamp at (277, 64), so switching
        // off must leave them as they are.
        for (QPoint unchanged : {QPoint(160, 160), QPoint(160, 60), QPoint(5, 20), QPoint(160, 102)})
            QCOMPARE(on.pixel(unchanged), off.pixel(unchanged));
        QVERIFY(AmpPainter(false).shouldRepaint(AmpPainter(true)));
        QVERIFY(!AmpPainter(true).shouldRepaint(AmpPainter(true)));
    }

    void cabinetOffDimsTheBaffle()
    {
        const QImage on = paintedImage(CabPainter(true), QSize(250, 250));
        const QImage off = paintedImage(CabPainter(false), QSize(250, 250));
        const QRgb speakerOn = on.pixel(72, 100);
        const QRgb speakerOff = off.pixel(72, 100);
        // Comparing one channel is enough to see the speaker get darker.
        QVERIFY(qGreen(speakerOff) < qGreen(speakerOn));
        // The logo plate, the tolex and the chrome corners stay.
        for (QPoint unchanged : {QPoint(125, 205), QPoint(8, 120), QPoint(5, 5)})
            QCOMPARE(on.pixel(unchanged), off.pixel(unchanged));
        QVERIFY(CabPainter(false).shouldRepaint(CabPainter(true)));
    }

    void picturesKeepTheirUnits()
    {
        const QImage fitted = paintedImage(AmpPainter(true), QSize(320, 224));
        const QImage larger = paintedImage(AmpPainter(true), QSize(500, 400));
        // A larger area doesn't stretch the picture. It stays at the top left in its own units,
        // and the rest, such as (450, 350), stays transparent.
        QCOMPARE(larger.copy(0, 0, 320, 224), fitted);
        QCOMPARE(qAlpha(larger.pixel(450, 350)), 0);
    }

    void pedalKnobCentres_data()
    {
        QTest::addColumn<int>("parameters");
        QTest::addColumn<QList<QPointF>>("centres");
        QTest::newRow("0") << 0 << QList<QPointF>{};
        QTest::newRow("1") << 1 << QList<QPointF>{{100, 65}};
        // Columns lie 42 units to each side of the middle at x = 100.
        QTest::newRow("2") << 2 << QList<QPointF>{{58, 65}, {142, 65}};
        // Two rows lie at 55 and 127 instead of one at 65. A knob left alone in its row moves to
        // the middle.
        QTest::newRow("3") << 3 << QList<QPointF>{{58, 55}, {142, 55}, {100, 127}};
        // Only the first four parameters get a knob on a pedal.
        QTest::newRow("7") << 7 << QList<QPointF>{{58, 55}, {142, 55}, {58, 127}, {142, 127}};
    }

    void pedalKnobCentres()
    {
        QFETCH(int, parameters);
        QFETCH(QList<QPointF>, centres);
        QCOMPARE(pedalKnobCenters(parameters), centres);
        ViewOwner owner(withKind(BlockKind::pedal, parameters), {200, 322});
        const QList<Knob *> knobs = owner.knobs();
        // Has to come before the loop, which uses the index of a knob to read its centre.
        QCOMPARE(knobs.size(), centres.size());
        for (qsizetype i = 0; i < knobs.size(); ++i)
            QCOMPARE(owner.inView(knobs[i]), QRect((centres[i] - QPointF(39, 24)).toPoint(), QSize(78, 74)));
    }

    void displayAndSwitchPlaces_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("parameters");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("display");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QRect>("toggleArea");
        // The kind travels through the table as an int and is cast back in the test.
        QTest::newRow("pedal, one row") << int(BlockKind::pedal) << 2 << QSize(200, 322) << QRect(16, 154, 168, 68)
                                        << "pedal-footswitch" << QRect(74, 241, 52, 52);
        // The second row of knobs pushes the display down by 30 units and makes it 23 lower in
        // height, while the footswitch stays where it was.
        QTest::newRow("pedal, two rows") << int(BlockKind::pedal) << 3 << QSize(200, 322) << QRect(16, 184, 168, 45)
                                         << "pedal-footswitch" << QRect(74, 241, 52, 52);
        // Twice the picture's size in both directions, so each number is double that of the row
        // above.
        QTest::newRow("pedal scaled twice") << int(BlockKind::pedal) << 3 << QSize(400, 644) << QRect(32, 368, 336, 90)
                                            << "pedal-footswitch" << QRect(148, 482, 104, 104);
        // The box is 100 units wider than the picture, which leaves 50 on each side: the display
        // moves from 16 to 66 and the footswitch from 74 to 124.
        QTest::newRow("pedal centred in a wide box")
            << int(BlockKind::pedal) << 0 << QSize(300, 322) << QRect(66, 154, 168, 68) << "pedal-footswitch"
            << QRect(124, 241, 52, 52);
        QTest::newRow("amp") << int(BlockKind::amp) << 2 << QSize(320, 224) << QRect(77, 34, 166, 54)
                             << "amp-power-switch" << QRect(22, 47, 36, 36);
        // A cabinet has no switch. The empty name makes the test check for that and return early.
        QTest::newRow("cabinet") << int(BlockKind::cab) << 2 << QSize(250, 250) << QRect(50, 97, 150, 50) << ""
                                 << QRect();
    }

    void displayAndSwitchPlaces()
    {
        QFETCH(int, kind);
        QFETCH(int, parameters);
        QFETCH(QSize, size);
        QFETCH(QRect, display);
        QFETCH(QString, toggle);
        QFETCH(QRect, toggleArea);
        ViewOwner owner(withKind(BlockKind(kind), parameters), size);
        QCOMPARE(owner.inView(owner.view.findChild<EffectDisplay *>()), display);
        const QList<QAbstractButton *> switches = owner.view.findChildren<QAbstractButton *>();
        if (toggle.isEmpty()) {
            QVERIFY(switches.isEmpty());
            return;
        }
        // The pedals and the amp in the table have knobs or room for them, but the switch is the
        // only button.
        QCOMPARE(switches.size(), 1);
        QCOMPARE(switches[0]->objectName(), toggle);
        QCOMPARE(owner.inView(switches[0]), toggleArea);
        // The tooltip names what a click will do, and the block is on.
        QCOMPARE(switches[0]->toolTip(), QStringLiteral("Turn off"));
        QTest::mouseClick(switches[0], Qt::LeftButton);
        QCOMPARE(owner.toggles, 1);
    }

    void ampKnobsInARow()
    {
        ViewOwner owner(withKind(BlockKind::amp, 7), {320, 224});
        const QList<Knob *> knobs = owner.knobs();
        // An amp has room for five knobs; further parameters get none. Each is 56 wide with a gap
        // of 1, so the fifth starts at 18 + 4 * 57 = 246 and ends 18 before the right edge, the
        // same margin as on the left.
        QCOMPARE(knobs.size(), 5);
        for (qsizetype i = 0; i < knobs.size(); ++i)
            QCOMPARE(owner.inView(knobs[i]), QRect(18 + 57 * int(i), 126, 56, 68));
        // A cabinet shows no knobs even when its block has parameters.
        ViewOwner cabinet(withKind(BlockKind::cab, 3), {250, 250});
        QVERIFY(cabinet.knobs().isEmpty());
    }

    void knobsTurnTheirParameter()
    {
        ViewOwner owner(withKind(BlockKind::pedal, 3), {200, 322});
        QWidget *face = owner.knobs().at(2)->findChild<QWidget *>(QStringLiteral("knob-face"));
        // 120 is one notch of a mouse wheel. It turns the value from 5 to 6, and the handler must
        // be called once, with the number of this knob.
        pointer::wheel(face, {0, 120});
        QCOMPARE(owner.turned, (QList<std::pair<int, double>>{{2, 6}}));
    }

    void changedBlockKeepsItsKnobs()
    {
        Block block = withKind(BlockKind::pedal, 3);
        ViewOwner owner(block, {200, 322});
        Knob *first = owner.knobs().at(0);
        block.params[0].value = 8;
        block.on = false;
        owner.view.setBlock(block);
        // Compares pointers: a new value or state must update the existing knob, not replace it.
        QCOMPARE(owner.knobs().at(0), first);
        QCOMPARE(first->shownParam().value, 8.0);
        QCOMPARE(owner.view.findChild<QAbstractButton *>()->toolTip(), QStringLiteral("Turn on"));

        // A new kind, unlike a new value, changes the switch and the preferred size of the view.
        block.kind = BlockKind::amp;
        owner.view.setBlock(block);
        QVERIFY(owner.view.findChild<QAbstractButton *>(QStringLiteral("amp-power-switch")));
        QCOMPARE(owner.view.sizeHint(), QSize(320, 224));
    }

    void displayTooltipAndName()
    {
        Block block = withKind(BlockKind::pedal, 1);
        block.name = QStringLiteral("Fuzz");
        EffectDisplay display(block);
        QCOMPARE(display.toolTip(), QStringLiteral("Fuzz"));
        QCOMPARE(display.accessibleName(), QStringLiteral("Fuzz"));
        block.caption = QStringLiteral("Tight & bright");
        display.setBlock(block);
        // The caption follows the name after a dot. Qt can read a tooltip as rich text, so the
        // ampersand has to be escaped to show up as typed.
        QCOMPARE(display.toolTip(), QStringLiteral("Fuzz · Tight &amp; bright"));
    }
};

QTEST_MAIN(TestHardwareViews)
#include "tst_hardware_views.moc"
