#include "ui/hardware/hardware_views.h"

#include "l10n/l10n.h"
#include "ui/hardware/effect_display.h"
#include "ui/hardware/knob.h"
#include "ui/hardware/paint_kit.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/widgets/brand.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>

using namespace paint_kit;

namespace {

void fill(QPainter &painter, const QPainterPath &shape, const QBrush &brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(shape);
}

void hairline(QPainter &painter, const QPainterPath &shape, QRgb colour)
{
    QPen pen(argb(colour), 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void fillDisc(QPainter &painter, QPointF centre, double radius, const PaintGradient &gradient)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(shaderPaint(gradient, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius)));
    painter.drawEllipse(centre, radius, radius);
}

QRectF edges(double left, double top, double right, double bottom)
{
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void drawSpeaker(QPainter &painter, QPointF centre)
{
    fillDisc(painter, centre, 46,
             PaintGradient::radial(
                 {0, 0}, 0.5, stopsAt({{0, 0xFF494742}, {0.31, 0xFF1B1C1F}, {0.85, 0xFF4A4945}, {1, 0xFF18191A}})));
    painter.setPen(QPen(argb(0xFF57534D), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 40.0, 40.0);
    fillDisc(painter, centre, 13,
             PaintGradient::radial({-0.3, -0.4}, 0.9, evenStops({0xFF625D55, 0xFF262629, 0xFF141414})));
}

} // namespace

namespace detail {

// The art reaches beyond its box by its soft shadow.
void PedalPainter::paint(QPainter &painter, const QSizeF &) const
{
    const QString key = QStringLiteral("pedal %1 %2 %3 %4")
                            .arg(m_block.face)
                            .arg(panelHeight(m_block.params.size()))
                            .arg(isDrive(m_block))
                            .arg(m_on);
    drawCached(painter, QRectF(-40, -10, 280, 380), key, [this](QPainter &p) { draw(p); });
}

void AmpPainter::paint(QPainter &painter, const QSizeF &) const
{
    const QString label = l10n::tr("On");
    drawCached(painter, QRectF(-40, -10, 400, 290), QStringLiteral("amp %1 %2").arg(m_on).arg(label),
               [this, &label](QPainter &p) { draw(p, label); });
}

void CabPainter::paint(QPainter &painter, const QSizeF &) const
{
    drawCached(painter, QRectF(-40, -10, 330, 310), QStringLiteral("cab %1").arg(m_on),
               [this](QPainter &p) { draw(p); });
}

bool isDrive(const Block &block)
{
    return block.nodePath.endsWith(QLatin1String("\\drive")) || block.name.toLower() == QLatin1String("drive");
}

void PedalPainter::draw(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRgb face = m_block.face;
    const RoundRect body{edges(0, 8, 200, 312), 16};

    for (double x : {34.0, 166.0}) {
        const QRectF jack(x - 13, 0, 26, 16);
        fill(painter, RoundRect{jack, 2}.path(), shaderPaint(chromeGradient(), jack));
    }
    fill(painter, RoundRect{edges(87, 1, 113, 15), 2}.path(), argb(0xFF151514));
    drawSoftShadow(painter, body, {0, 14}, 11);
    fill(painter, body.translated({0, 7}).path(), argb(shade(face, -0.5)));
    const QPainterPath enamel = body.path();
    fill(painter, enamel,
         shaderPaint(PaintGradient::linear(alignment::topLeft, alignment::bottomRight,
                                           evenStops({shade(face, 0.16), face, shade(face, -0.3)})),
                     body.rect));

    painter.save();
    painter.setClipPath(enamel, Qt::IntersectClip);
    drawSpeckle(painter, body.rect, op(0xFF000000, 0.18));
    painter.restore();
    fill(painter, enamel,
         shaderPaint(PaintGradient::linear(alignment::topCenter, alignment::bottomCenter,
                                           stopsAt({{0, op(0xFFFFFFFF, 0.16)},
                                                    {0.22, op(0xFFFFFFFF, 0.03)},
                                                    {0.7, op(0xFF000000, 0)},
                                                    {1, op(0xFF000000, 0.22)}})),
                     body.rect));
    hairline(painter, body.deflated(0.6).path(), op(0xFFFFFFFF, 0.22));

    const double height = panelHeight(m_block.params.size());
    const RoundRect panel{edges(13, 21, 187, 21 + height), 9};
    fill(painter, panel.translated({0, 2}).path(), argb(op(0xFF000000, 0.4)));
    const PaintGradient metal =
        isDrive(m_block)
            ? PaintGradient::linear(alignment::topLeft, alignment::bottomRight,
                                    evenStops({0xFFD49B72, 0xFFF0C8A7, 0xFFCF9269}))
            : PaintGradient::linear(
                alignment::centerLeft, alignment::centerRight,
                stopsAt({{0, 0xFFC3C3BE}, {0.3, 0xFFECECE8}, {0.6, 0xFFBCBCB7}, {0.85, 0xFFE4E4E0}, {1, 0xFFC0C0BB}}));
    const QPainterPath panelShape = panel.path();
    fill(painter, panelShape, shaderPaint(metal, panel.rect));
    painter.save();
    painter.setClipPath(panelShape, Qt::IntersectClip);
    drawBrushing(painter, panel.rect);
    painter.restore();
    hairline(painter, panel.deflated(0.5).path(), op(0xFFFFFFFF, 0.7));

    for (QPointF screw : {QPointF(20, 28), QPointF(180, 28), QPointF(20, 14 + height), QPointF(180, 14 + height)})
        drawScrew(painter, screw, 2.6);
    drawLed(painter, {100, 236}, m_on, 4);
    drawFootswitch(painter);
    painter.restore();
}

void AmpPainter::draw(QPainter &painter, const QString &label) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF handle = edges(118, 0, 202, 15);
    fill(painter, RoundRect{handle, 7.5}.path(),
         shaderPaint(PaintGradient::linear(alignment::topCenter, alignment::bottomCenter,
                                           evenStops({0xFF4A3C2E, 0xFF241B13, 0xFF0E0A07})),
                     handle));
    for (const QRectF &bracket : {edges(112, 4, 124, 15), edges(196, 4, 208, 15)})
        fill(painter, RoundRect{bracket, 2}.path(), shaderPaint(chromeGradient(), bracket));

    const QRectF box = edges(0, 8, 320, 217);
    drawTolexBox(painter, {box, 12});
    drawGrille(painter);
    const QRectF cloth = edges(17, 25, 303, 115);
    drawVignette(painter, cloth);
    painter.fillRect(edges(17, 25, 303, 32), argb(op(0xFF000000, 0.35)));
    drawLogoPlate(painter, edges(94, 95, 226, 110));

    const QRectF controls = edges(14, 120, 306, 202);
    painter.fillRect(controls, shaderPaint(goldGradient(), controls));
    painter.fillRect(
        controls,
        shaderPaint(PaintGradient::linear(
                        alignment::topCenter, alignment::bottomCenter,
                        stopsAt({{0, op(0xFFFFFFFF, 0.35)}, {0.35, op(0xFFFFFFFF, 0)}, {1, op(0xFF000000, 0.3)}})),
                    controls));
    QPainterPath controlsEdge;
    controlsEdge.addRect(controls);
    hairline(painter, controlsEdge, op(0xFF000000, 0.45));
    for (QPointF screw : {QPointF(20, 127), QPointF(300, 127), QPointF(20, 195), QPointF(300, 195)})
        drawScrew(painter, screw);

    const QPointF pivot(40, 65);
    fillDisc(painter, pivot, 8, chromeDomeGradient());
    const QPointF tip(40, m_on ? 53 : 77);
    painter.setPen(QPen(argb(0xFFD8D8D4), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(pivot, tip);
    fillDisc(painter, tip, 3.5, chromeDomeGradient());

    drawLabel(painter, label);
    drawLed(painter, {278, 65}, m_on, 6.5);
    drawChromeCorners(painter, box);
    painter.restore();
}

void CabPainter::draw(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = edges(0, 0, 250, 244);
    const QRectF baffle = edges(17, 17, 233, 227);
    drawTolexBox(painter, {box, 12});
    painter.fillRect(baffle, argb(0xFF202025));
    for (QPointF centre : {QPointF(72, 72), QPointF(178, 72), QPointF(72, 164), QPointF(178, 164)})
        drawSpeaker(painter, centre);
    drawGrilleMesh(painter);
    if (!m_on)
        painter.fillRect(baffle, argb(op(0xFF000000, 0.3)));
    drawVignette(painter, baffle);
    painter.fillRect(edges(17, 17, 233, 24), argb(op(0xFF000000, 0.35)));
    drawLogoPlate(painter, edges(68, 195, 182, 221));
    drawChromeCorners(painter, box);
    painter.restore();
}

} // namespace detail

namespace detail {

QList<QPointF> pedalKnobCenters(qsizetype parameterCount)
{
    switch (parameterCount) {
    case 0:
        return {};
    case 1:
        return {{100, 65}};
    case 2:
        return {{58, 65}, {142, 65}};
    case 3:
        return {{58, 55}, {142, 55}, {100, 127}};
    default:
        return {{58, 55}, {142, 55}, {58, 127}, {142, 127}};
    }
}

} // namespace detail

namespace {

QString toggleTip(bool on)
{
    return on ? l10n::tr("Turn off") : l10n::tr("Turn on");
}

// A transparent switch over the painted one.
class ClickArea : public QAbstractButton
{
public:
    ClickArea(const QString &key, std::function<void()> onTap, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }

    void setOn(bool on)
    {
        setToolTip(toggleTip(on));
        setAccessibleName(toggleTip(on));
    }

protected:
    void paintEvent(QPaintEvent *) override { }
};

// One piece of gear: art painted in fixed units, with parts laid over it, scaled as a whole to
// fit the view and centred in it.
class GearView : public QWidget
{
public:
    GearView(QSizeF designSize, QWidget *parent) : QWidget(parent), m_designSize(designSize) { }

    QSizeF designSize() const { return m_designSize; }
    virtual void setBlock(const Block &block) = 0;

protected:
    double scale() const { return std::min(width() / m_designSize.width(), height() / m_designSize.height()); }

    QPointF toPixels(QPointF units) const
    {
        const double s = scale();
        return QPointF((width() - m_designSize.width() * s) / 2, (height() - m_designSize.height() * s) / 2)
               + units * s;
    }

    QRect toPixels(const QRectF &units) const
    {
        return QRectF(toPixels(units.topLeft()), units.size() * scale()).toRect();
    }

    void placeKnob(Knob *knob, QPointF topLeft) const
    {
        knob->setScale(scale());
        knob->move(toPixels(topLeft).toPoint());
    }

    void placeDisplay(EffectDisplay *display, const QRectF &units) const
    {
        display->place(units.size(), scale());
        display->move(toPixels(units.topLeft()).toPoint());
    }

    // The maker's logo `height` units high, centred in `band`, made anew for the scale.
    void placeLogo(double height, QRgb colour, const QRectF &band)
    {
        delete m_logo;
        m_logo = new BrevadoLogo(height * scale(), BrevadoMark::compact, colour, this);
        m_logo->setObjectName(QStringLiteral("gear-logo"));
        const QSize size = m_logo->sizeHint();
        const QRect area = toPixels(band);
        m_logo->setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        m_logo->show();
        m_logo->lower();
    }

    virtual void paintArt(QPainter &painter) const = 0;
    virtual void layoutParts() = 0;

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.translate(toPixels(QPointF(0, 0)));
        painter.scale(scale(), scale());
        paintArt(painter);
    }

    void resizeEvent(QResizeEvent *) override { layoutParts(); }

private:
    QSizeF m_designSize;
    QPointer<BrevadoLogo> m_logo;
};

// Knobs for the first `count` parameters; knob i turns parameter i.
template<typename MakeKnob>
QList<Knob *> makeKnobs(const Block &block, qsizetype count, const std::function<void(int, double)> &onParam,
                        MakeKnob make)
{
    QList<Knob *> knobs;
    for (int i = 0; i < std::min(count, block.params.size()); ++i) {
        Knob *knob = make(block.params.at(i), [onParam, i](double value) { onParam(i, value); });
        knob->setObjectName(QStringLiteral("gear-knob-%1").arg(i));
        knob->show();
        knobs.append(knob);
    }
    return knobs;
}

// Shows the block's parameters on the knobs, making them anew only when their number changes.
template<typename MakeKnobs>
void updateKnobs(QList<Knob *> &knobs, const Block &block, qsizetype limit, MakeKnobs remake)
{
    if (knobs.size() == std::min(limit, block.params.size())) {
        for (qsizetype i = 0; i < knobs.size(); ++i)
            knobs.at(i)->setParam(block.params.at(i));
        return;
    }
    qDeleteAll(knobs);
    knobs = remake();
}

class PedalView : public GearView
{
public:
    PedalView(const Block &block, std::function<void(int, double)> onParam, std::function<void()> onToggle,
              QWidget *parent)
        : GearView(detail::PedalPainter::designSize, parent),
          m_block(block),
          m_onParam(std::move(onParam)),
          m_art(block, block.on, block.type),
          m_display(new EffectDisplay(block, this)),
          m_footswitch(new ClickArea(QStringLiteral("pedal-footswitch"), std::move(onToggle), this))
    {
        m_knobs = knobs();
        m_footswitch->setOn(block.on);
    }

    void setBlock(const Block &block) override
    {
        const bool inkChanged = block.ink != m_block.ink;
        const bool rowsChanged = block.params.size() != m_block.params.size();
        m_block = block;
        const detail::PedalPainter art(block, block.on, block.type);
        if (art.shouldRepaint(m_art))
            update();
        m_art = art;
        m_display->setBlock(block);
        m_footswitch->setOn(block.on);
        updateKnobs(m_knobs, block, 4, [this] { return knobs(); });
        if (inkChanged || rowsChanged)
            layoutParts();
    }

protected:
    void paintArt(QPainter &painter) const override { m_art.paint(painter, designSize()); }

    void layoutParts() override
    {
        const QList<QPointF> centres = detail::pedalKnobCenters(m_block.params.size());
        for (qsizetype i = 0; i < m_knobs.size(); ++i)
            placeKnob(m_knobs.at(i), centres.at(i) - QPointF(39, 24));
        const bool oneRow = m_block.params.size() < 3;
        placeDisplay(m_display, oneRow ? QRectF(QPointF(16, 154), QPointF(184, 222))
                                       : QRectF(QPointF(16, 184), QPointF(184, 229)));
        placeLogo(9.5, m_block.ink, QRectF(0, 295, 200, 12));
        m_footswitch->setGeometry(toPixels(QRectF(74, 241, 52, 52)));
    }

private:
    QList<Knob *> knobs()
    {
        QList<Knob *> made = makeKnobs(m_block, 4, m_onParam, [this](const Param &param, auto onChanged) {
            return new Knob(param, 16, 78, onChanged, KnobStyle::aluminum, 0xFF4A4A47, 0xFF2F2F2D, this);
        });
        return made;
    }

    Block m_block;
    std::function<void(int, double)> m_onParam;
    detail::PedalPainter m_art;
    EffectDisplay *m_display;
    ClickArea *m_footswitch;
    QList<Knob *> m_knobs;
};

class AmpView : public GearView
{
public:
    AmpView(const Block &block, std::function<void(int, double)> onParam, std::function<void()> onToggle,
            QWidget *parent)
        : GearView(detail::AmpPainter::designSize, parent),
          m_block(block),
          m_onParam(std::move(onParam)),
          m_art(block.on),
          m_display(new EffectDisplay(block, this)),
          m_power(new ClickArea(QStringLiteral("amp-power-switch"), std::move(onToggle), this))
    {
        m_knobs = knobs();
        m_power->setOn(block.on);
    }

    void setBlock(const Block &block) override
    {
        const bool knobsChanged = std::min<qsizetype>(block.params.size(), 5) != m_knobs.size();
        m_block = block;
        const detail::AmpPainter art(block.on);
        if (art.shouldRepaint(m_art))
            update();
        m_art = art;
        m_display->setBlock(block);
        m_power->setOn(block.on);
        updateKnobs(m_knobs, block, 5, [this] { return knobs(); });
        if (knobsChanged)
            layoutParts();
    }

protected:
    void paintArt(QPainter &painter) const override { m_art.paint(painter, designSize()); }

    void layoutParts() override
    {
        placeDisplay(m_display, QRectF(QPointF(77, 34), QPointF(243, 88)));
        placeLogo(8, 0xFF151514, QRectF(QPointF(94, 95), QPointF(226, 110)));
        for (qsizetype i = 0; i < m_knobs.size(); ++i)
            placeKnob(m_knobs.at(i), QPointF(18 + 57.0 * i, 126));
        m_power->setGeometry(toPixels(QRectF(22, 47, 36, 36)));
    }

private:
    QList<Knob *> knobs()
    {
        return makeKnobs(m_block, 5, m_onParam, [this](const Param &param, auto onChanged) {
            return new Knob(param, 13, 56, onChanged, KnobStyle::gold, std::nullopt, 0xFF3B2604, this);
        });
    }

    Block m_block;
    std::function<void(int, double)> m_onParam;
    detail::AmpPainter m_art;
    EffectDisplay *m_display;
    ClickArea *m_power;
    QList<Knob *> m_knobs;
};

class CabView : public GearView
{
public:
    CabView(const Block &block, QWidget *parent)
        : GearView(detail::CabPainter::designSize, parent), m_art(block.on), m_display(new EffectDisplay(block, this))
    { }

    void setBlock(const Block &block) override
    {
        const detail::CabPainter art(block.on);
        if (art.shouldRepaint(m_art))
            update();
        m_art = art;
        m_display->setBlock(block);
    }

protected:
    void paintArt(QPainter &painter) const override { m_art.paint(painter, designSize()); }

    void layoutParts() override
    {
        placeDisplay(m_display, QRectF(QPointF(50, 97), QPointF(200, 147)));
        placeLogo(11, 0xFF151514, QRectF(QPointF(68, 195), QPointF(182, 221)));
    }

private:
    detail::CabPainter m_art;
    EffectDisplay *m_display;
};

QSizeF designSizeOf(BlockKind kind)
{
    switch (kind) {
    case BlockKind::amp:
        return detail::AmpPainter::designSize;
    case BlockKind::cab:
        return detail::CabPainter::designSize;
    case BlockKind::pedal:
        break;
    }
    return detail::PedalPainter::designSize;
}

} // namespace

HardwareView::HardwareView(Block block, std::function<void(int, double)> onParam, std::function<void()> onToggle,
                           QWidget *parent)
    : QWidget(parent), m_block(std::move(block)), m_onParam(std::move(onParam)), m_onToggle(std::move(onToggle))
{
    setObjectName(QStringLiteral("hardware-view"));
    build();
}

HardwareView::~HardwareView() = default;

void HardwareView::setBlock(Block block)
{
    const bool sameKind = block.kind == m_block.kind;
    m_block = std::move(block);
    if (sameKind)
        static_cast<GearView *>(m_gear)->setBlock(m_block);
    else
        build();
}

QSize HardwareView::sizeHint() const
{
    return designSizeOf(m_block.kind).toSize();
}

void HardwareView::resizeEvent(QResizeEvent *)
{
    m_gear->setGeometry(rect());
}

void HardwareView::build()
{
    delete m_gear;
    switch (m_block.kind) {
    case BlockKind::pedal:
        m_gear = new PedalView(m_block, m_onParam, m_onToggle, this);
        break;
    case BlockKind::amp:
        m_gear = new AmpView(m_block, m_onParam, m_onToggle, this);
        break;
    case BlockKind::cab:
        m_gear = new CabView(m_block, this);
        break;
    }
    m_gear->setGeometry(rect());
    m_gear->show();
}
