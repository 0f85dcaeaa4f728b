// The editor's painters: every effect symbol at 96 and 32 px (on, off and bare); the knobs in
// each state (arc knobs at rest, hovered, dragged, typed into, refused and bipolar; hardware
// knobs of both finishes across their sweep); the chain's forks and drop boxes; and every
// hardware picture, the demo pedal's blocks drawn as gear, on and off, at their own size and
// scaled into the editor's gear box.

#include "data/sample_data.h"
#include "gallery.h"
#include "ui/hardware/hardware_views.h"
#include "ui/hardware/knob.h"
#include "ui/play/signal_chain.h"
#include "ui/theme_text.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/effect_symbol.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace {

// Lays out four pages of painted widgets and offers them as gallery entries. The knob page is made
// in two steps: one function builds the knobs and hands back pointers to those that need a state,
// and another shows the page and sends them mouse and key events. The symbol page pairs enum
// values with a table of names by position. The hardware pages take copies of the demo blocks,
// alter them and draw them in boxes of fixed size. The widgets' callbacks do nothing, so no change
// leaves the page.
Param param(const QString &name, double value, double min, double max, qint64 decimals, const QString &unit,
            bool isSigned = false)
{
    Param p;
    p.name = name;
    p.value = value;
    p.min = min;
    p.max = max;
    p.decimals = decimals;
    p.unit = unit;
    p.isSigned = isSigned;
    return p;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    applyTextStyle(label, TextStyles::labelSmall);
    return label;
}

// A widget and the word under it.
QWidget *captioned(QWidget *widget, const QString &text)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addWidget(caption(text), 0, Qt::AlignHCenter);
    return cell;
}

// Sends a mouse event straight to the widget, without a real pointer or hit testing. `button` is
// the one that changed and `held` are those down, so a drag's move has no button but the left one
// held. sendEvent returns after delivery, which is why the event can live on the stack.
void send(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A painter shown at its paint size, with room around it for what it draws beyond its box.
template<typename Painter>
class PainterBox : public QWidget
{
public:
    // The widget is larger than the paint size by the margin on both sides: 18 x 88 becomes 30 x
    // 100.
    PainterBox(Painter painter, QSizeF paintSize) : m_painter(painter), m_paintSize(paintSize)
    {
        setFixedSize((paintSize + QSizeF(2 * margin, 2 * margin)).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Moves the origin inwards, so strokes that leave the painter's box by up to 6 px still
        // fall inside the widget, which clips its painting. The painter is given the paint size,
        // not the widget's.
        painter.translate(margin, margin);
        m_painter.paint(painter, m_paintSize);
    }

private:
    static constexpr double margin = 6;
    Painter m_painter;
    QSizeF m_paintSize;
};

// The page and the knobs to be put into a state after it is shown. The pointers own nothing; the
// knobs belong to the page's widget tree.
struct Scene
{
    QWidget *root;
    ArcKnob *hovered;
    ArcKnob *dragged;
    ArcKnob *typed;
    ArcKnob *refused;
    Knob *turned;
};

// Builds the knobs at rest in a grid of seven columns, with captions spanning the full width.
// States come later, in build, since the events need widgets that are shown and laid out.
Scene knobsPage()
{
    const auto ignore = [](double) {};
    auto *root = new QWidget;
    auto *grid = new QGridLayout(root);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(26);
    grid->setVerticalSpacing(16);

    Scene scene{root, nullptr, nullptr, nullptr, nullptr, nullptr};
    grid->addWidget(caption(QStringLiteral("Arc knobs, 56 px")), 0, 0, 1, 7);
    const Param mix = param(QStringLiteral("Delay · Mix"), 35, 0, 100, 0, QStringLiteral("%"));
    grid->addWidget(captioned(new ArcKnob(mix, ignore, 56), QStringLiteral("rest")), 1, 0);
    scene.hovered = new ArcKnob(mix, ignore, 56);
    grid->addWidget(captioned(scene.hovered, QStringLiteral("hovered")), 1, 1);
    scene.dragged = new ArcKnob(param(QStringLiteral("Time"), 420, 20, 2000, 0, QStringLiteral("ms")), ignore, 56);
    grid->addWidget(captioned(scene.dragged, QStringLiteral("dragged")), 1, 2);
    // The last argument marks the value as signed; the range runs to both sides of zero.
    scene.typed =
        new ArcKnob(param(QStringLiteral("Amp · Treble"), 3.5, -12, 12, 1, QStringLiteral("dB"), true), ignore, 56);
    grid->addWidget(captioned(scene.typed, QStringLiteral("typing")), 1, 3);
    scene.refused = new ArcKnob(param(QStringLiteral("Feedback"), 40, 0, 100, 0, QStringLiteral("%")), ignore, 56);
    grid->addWidget(captioned(scene.refused, QStringLiteral("refused")), 1, 4);
    grid->addWidget(captioned(new ArcKnob(param(QStringLiteral("Pan"), 0, -50, 50, 0, QString(), true), ignore, 56),
                              QStringLiteral("bipolar middle")),
                    1, 5);
    // -9.5 lies 2.5 above the lower end of a range 24 wide, about a tenth of the way up, so the
    // picture shows a value well below the middle.
    grid->addWidget(captioned(new ArcKnob(param(QStringLiteral("EQ · Low shelf gain"), -9.5, -12, 12, 1,
                                                QStringLiteral("dB"), true),
                                          ignore, 72),
                              QStringLiteral("bipolar low, 72 px")),
                    1, 6);

    grid->addWidget(caption(QStringLiteral("Hardware knobs: aluminium 0, 50, 100 and dragged; gold 0, 50, 100")), 2, 0,
                    1, 7);
    auto *hardware = new QHBoxLayout;
    hardware->setSpacing(10);
    const Param level = param(QStringLiteral("Fuzz · Level"), 0, 0, 100, 0, QStringLiteral("%"));
    // Each knob gets its own copy of the parameter with another value: both ends of the range and
    // its middle.
    for (double value : {0.0, 50.0, 100.0}) {
        Param p = level;
        p.value = value;
        hardware->addWidget(new Knob(p, 16, 78, ignore, KnobStyle::aluminum, 0xFF4A4A47, 0xFF2F2F2D));
    }
    Param turned = level;
    // Starts inside the range, so the upward drag in build has room to move it.
    turned.value = 64;
    scene.turned = new Knob(turned, 16, 78, ignore, KnobStyle::aluminum, 0xFF4A4A47, 0xFF2F2F2D);
    hardware->addWidget(scene.turned);
    const Param bass = param(QStringLiteral("Amp · Bass"), 0, 0, 10, 1, QString());
    // This range ends at 10, so 0, 5 and 10 are the 0, 50 and 100 percent positions named in the
    // caption.
    for (double value : {0.0, 5.0, 10.0}) {
        Param p = bass;
        p.value = value;
        hardware->addWidget(new Knob(p, 13, 56, ignore, KnobStyle::gold, std::nullopt, 0xFF3B2604));
    }
    hardware->addStretch();
    auto *hardwareRow = new QWidget;
    hardwareRow->setLayout(hardware);
    // Knob labels are drawn for the gear's metal panels.
    hardwareRow->setObjectName(QStringLiteral("metal-panel"));
    // The selector names this one widget, so the background does not pass on to the knobs inside
    // it.
    hardwareRow->setStyleSheet(QStringLiteral("QWidget#metal-panel { background: #d8d8d4; }"));
    hardwareRow->setAutoFillBackground(true);
    grid->addWidget(hardwareRow, 3, 0, 1, 7);

    grid->addWidget(caption(QStringLiteral("Chain: forks of 1 and 3 lanes, splitting and merging; drop boxes")), 4, 0,
                    1, 7);
    auto *chain = new QHBoxLayout;
    chain->setSpacing(16);
    // Heights follow the lanes at 88 px each: one lane is 88 and three are 264.
    chain->addWidget(new PainterBox(detail::Fork(true, 1), QSizeF(18, 88)));
    chain->addWidget(new PainterBox(detail::Fork(true, 3), QSizeF(18, 264)));
    chain->addWidget(new PainterBox(detail::Fork(false, 3), QSizeF(18, 264)));
    auto *boxes = new QVBoxLayout;
    // The same box without and with a second colour, then squeezed to a height of 5 px.
    boxes->addWidget(new PainterBox(detail::DashedBox(0x8CFF9900, std::nullopt), QSizeF(180, 72)));
    boxes->addWidget(new PainterBox(detail::DashedBox(0xFFFF9900, 0x24FF9900), QSizeF(180, 72)));
    boxes->addWidget(new PainterBox(detail::DashedBox(0xFFFF9900, std::nullopt), QSizeF(180, 5)));
    boxes->addStretch();
    chain->addLayout(boxes);
    chain->addStretch();
    grid->addLayout(chain, 5, 0, 1, 7);
    // The empty row below takes the spare height, so the rows above keep their own size.
    grid->setRowStretch(6, 1);
    return scene;
}

// The page with the knobs put in their states; one knob at a time can be typed into, so
// `refused` picks whether that one holds a valid or a refused number.
void build(GalleryScene &gallery, bool refused)
{
    const Scene scene = knobsPage();
    gallery.show(scene.root);
    GalleryScene::settle();

    // Events go to the inner face, because that child handles the pointer and not the knob around
    // it. The point 28, 28 is the middle of the 56 px knob.
    QWidget *hoveredFace = scene.hovered->findChild<QWidget *>(QStringLiteral("arc-knob-face"));
    QEnterEvent enter({28, 28}, {28, 28}, hoveredFace->mapToGlobal(QPointF(28, 28)));
    QApplication::sendEvent(hoveredFace, &enter);

    QWidget *draggedFace = scene.dragged->findChild<QWidget *>(QStringLiteral("arc-knob-face"));
    // Press and an upward move of 8 px, with no release, so the knob is still being dragged when
    // the picture is taken.
    send(draggedFace, QEvent::MouseButtonPress, {28, 28}, Qt::LeftButton, Qt::LeftButton);
    send(draggedFace, QEvent::MouseMove, {28, 20}, Qt::NoButton, Qt::LeftButton);

    // Pressing the readout opens its text field. The event loop has to run after that, before the
    // field is looked up below.
    ArcKnob *edited = refused ? scene.refused : scene.typed;
    send(edited->findChild<QWidget *>(QStringLiteral("arc-knob-readout")), QEvent::MouseButtonPress, {10, 10},
         Qt::LeftButton, Qt::LeftButton);
    GalleryScene::settle();
    if (refused) {
        auto *field = edited->findChild<QLineEdit *>(QStringLiteral("arc-knob-field"));
        // 140 is above the upper end of 100 this knob was given, and Return enters it, which
        // brings up the refused state.
        field->setText(QStringLiteral("140"));
        QTest::keyClick(field, Qt::Key_Return);
    }

    QWidget *turnedFace = scene.turned->findChild<QWidget *>(QStringLiteral("knob-face"));
    send(turnedFace, QEvent::MouseButtonPress, {24, 24}, Qt::LeftButton, Qt::LeftButton);
    // One pixel upwards and again no release, so the hardware knob stays in its drag.
    send(turnedFace, QEvent::MouseMove, {24, 23}, Qt::NoButton, Qt::LeftButton);
    GalleryScene::settle();
}

const GalleryEntry knobs{{
    .name = QStringLiteral("knobs"),
    .build = [](GalleryScene &scene) { build(scene, false); },
}};

const GalleryEntry knobsRefused{{
    .name = QStringLiteral("knobs-refused"),
    .build = [](GalleryScene &scene) { build(scene, true); },
}};

// The order must match EffectSymbol, as the page uses the enum value as index. A symbol added to
// the enum needs its name at the same position here, or later cells get wrong captions and the
// last index runs past the table.
const char *const symbolNames[] = {
    "gate",          "polyPitch",    "classicPitch", "expression", "volume",  "compressor",
    "dynamicComp",   "modulation",   "drive",        "amp",        "zramp",   "ir",
    "graphicEq",     "parametricEq", "crossover",    "delay",      "reverb",  "vintageFlanger",
    "vintageChorus", "detuneChorus", "rotary",       "pickup",     "unknown",
};

QWidget *symbolCell(EffectSymbol symbol, const char *name)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new EffectIcon(symbol, 96, true, true), 0, Qt::AlignHCenter);
    auto *small = new QHBoxLayout;
    small->setSpacing(6);
    // From left to right on, off and bare: the third argument is the on state, and false as the
    // last one leaves the symbol bare.
    small->addWidget(new EffectIcon(symbol, 32, true, true));
    small->addWidget(new EffectIcon(symbol, 32, false, true));
    small->addWidget(new EffectIcon(symbol, 32, true, false));
    column->addLayout(small);
    column->addWidget(caption(QString::fromLatin1(name)), 0, Qt::AlignHCenter);
    return cell;
}

QWidget *symbolsPage()
{
    auto *root = new QWidget;
    auto *grid = new QGridLayout(root);
    grid->setContentsMargins(24, 20, 24, 20);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(14);
    // Relies on `unknown` being the last enumerator. Nine cells make a row, so the 23 names fill
    // rows of 9, 9 and 5; index 20 lands in row 2, column 2.
    for (int i = 0; i <= int(EffectSymbol::unknown); ++i)
        grid->addWidget(symbolCell(EffectSymbol(i), symbolNames[i]), i / 9, i % 9, Qt::AlignTop);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(9, 1);
    return root;
}

const GalleryEntry effectSymbols{{
    .name = QStringLiteral("effect-symbols"),
    .build = [](GalleryScene &scene) { scene.show(symbolsPage()); },
}};

// Draws a block as gear in a box of the given size, which the view has to fit its picture into.
// Both callbacks are empty, so using the controls changes nothing.
HardwareView *gear(const Block &block, QSize size)
{
    auto *view = new HardwareView(
        block, [](int, double) {}, [] {});
    view->setFixedSize(size);
    return view;
}

// Gives a copy of the demo block with that name, switched on or off as asked, whatever its own
// state was. An unknown name yields a default-made block instead of an error.
Block demoBlock(const QString &name, bool on = true)
{
    for (const Block &block : buildBlocks()) {
        if (block.name == name) {
            Block found = block;
            found.on = on;
            return found;
        }
    }
    return {};
}

// The ten demo pedals; Comp and Delay bypassed.
QWidget *pedals()
{
    auto *root = new QWidget;
    auto *grid = new QGridLayout(root);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(24);
    // Counts the pedals placed, not the blocks visited, so blocks of other kinds leave no gap.
    // With five in a row, the sixth pedal has i = 5 and goes to row 1, column 0.
    int i = 0;
    // A copy, so switching a pedal off below touches just this page.
    for (Block block : buildBlocks()) {
        if (block.kind != BlockKind::pedal)
            continue;
        if (block.name == QLatin1String("Comp") || block.name == QLatin1String("Delay"))
            block.on = false;
        grid->addWidget(gear(block, {200, 322}), i / 5, i % 5);
        ++i;
    }
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(5, 1);
    return root;
}

// The amplifier and the cabinet on and off, and pedals with no and with seven parameters, in the
// editor's gear box.
QWidget *amplifierAndCabinet()
{
    auto *root = new QWidget;
    auto *grid = new QGridLayout(root);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setSpacing(22);
    grid->addWidget(captioned(gear(demoBlock(QStringLiteral("Amp")), {320, 224}), QStringLiteral("amp on")), 0, 0);
    grid->addWidget(captioned(gear(demoBlock(QStringLiteral("Amp"), false), {320, 224}), QStringLiteral("amp off")), 0,
                    1);
    grid->addWidget(captioned(gear(demoBlock(QStringLiteral("IR")), {250, 250}), QStringLiteral("cabinet on")), 0, 2);
    grid->addWidget(captioned(gear(demoBlock(QStringLiteral("IR"), false), {250, 250}), QStringLiteral("cabinet off")),
                    0, 3);

    // Keeps the kind and look data of Reverb but takes another name and loses its parameters,
    // which leaves a pedal with no knobs to draw.
    Block bare = demoBlock(QStringLiteral("Reverb"));
    bare.name = QStringLiteral("Rotary");
    bare.params.clear();
    grid->addWidget(captioned(gear(bare, {200, 322}), QStringLiteral("no parameters")), 1, 0);
    Block many = demoBlock(QStringLiteral("Gate"));
    // Repeats the first parameter until there are seven. The block must bring at least one, since
    // constFirst may not be called on an empty list.
    while (many.params.size() < 7)
        many.params.append(many.params.constFirst());
    grid->addWidget(captioned(gear(many, {200, 322}), QStringLiteral("seven parameters: four knobs")), 1, 1);
    // The same filling up for the amplifier, in a narrower and taller box than the 320 x 224 used
    // above.
    Block ampMany = demoBlock(QStringLiteral("Amp"));
    while (ampMany.params.size() < 7)
        ampMany.params.append(ampMany.params.constFirst());
    grid->addWidget(captioned(gear(ampMany, {288, 322}), QStringLiteral("amp in a 288 x 322 box: five knobs")), 1, 2, 1,
                    2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(4, 1);
    return root;
}

const GalleryEntry hardwarePedals{{
    .name = QStringLiteral("hardware-pedals"),
    .build = [](GalleryScene &scene) { scene.show(pedals()); },
}};

const GalleryEntry hardwareGear{{
    .name = QStringLiteral("hardware-gear"),
    .build = [](GalleryScene &scene) { scene.show(amplifierAndCabinet()); },
}};

} // namespace
