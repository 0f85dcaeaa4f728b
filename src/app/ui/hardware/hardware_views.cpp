#include "ui/hardware/hardware_views.h"

#include "l10n/l10n.h"
#include "ui/hardware/paint_kit.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"

#include <QPainter>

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
