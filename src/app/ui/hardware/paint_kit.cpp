#include "ui/hardware/paint_kit.h"

#include "ui/offscreen_paint.h"
#include "ui/seeded_random.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <array>

namespace {

constexpr int speckleCount = 2500;

// Points (u, v) of fractions 0..1, drawn once per run from the seed 4, so every speckled surface
// shows the same pattern.
const std::array<QPointF, speckleCount> &speckleTable()
{
    static const std::array<QPointF, speckleCount> table = [] {
        std::array<QPointF, speckleCount> points{};
        SeededRandom random(4);
        for (QPointF &point : points) {
            const double u = random.nextDouble();
            const double v = random.nextDouble();
            point = QPointF(u, v);
        }
        return points;
    }();
    return table;
}

QPointF at(const QRectF &rect, QPointF alignment)
{
    return {rect.center().x() + alignment.x() * rect.width() / 2,
            rect.center().y() + alignment.y() * rect.height() / 2};
}

QRectF circleBox(QPointF centre, double radius)
{
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

QString shapeKey(const QRectF &rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void fillDisc(QPainter &painter, QPointF centre, double radius, const QBrush &brush)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawEllipse(centre, radius, radius);
}

void strokeShape(QPainter &painter, const QPainterPath &shape, QRgb colour, double width)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(argb(colour), width));
    painter.drawPath(shape);
}

// The canvas's elevation shadow of an opaque shape: a soft dark copy a little below it.
void drawElevationShadow(QPainter &painter, const QPainterPath &shape, double elevation, const QString &key)
{
    const QPointF offset(0, elevation / 2);
    drawBlurred(
        painter, shape.boundingRect().translated(offset), elevation * 0.65,
        [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(op(0xFF000000, 0.32)));
            p.drawPath(shape.translated(offset));
        },
        key);
}

} // namespace

RoundRect RoundRect::deflated(double amount) const
{
    return {rect.adjusted(amount, amount, -amount, -amount), std::max(0.0, radius - amount)};
}

QPainterPath RoundRect::path() const
{
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    return shape;
}

PaintGradient PaintGradient::linear(QPointF from, QPointF to, QGradientStops stops)
{
    return {Kind::linear, from, to, 0.5, std::move(stops)};
}

PaintGradient PaintGradient::radial(QPointF centre, double radius, QGradientStops stops)
{
    return {Kind::radial, centre, centre, radius, std::move(stops)};
}

QGradientStops evenStops(std::initializer_list<QRgb> colours)
{
    QGradientStops stops;
    const qsizetype last = qsizetype(colours.size()) - 1;
    qsizetype i = 0;
    for (QRgb colour : colours)
        stops.append({last > 0 ? double(i++) / double(last) : 0.0, argb(colour)});
    return stops;
}

QGradientStops stopsAt(std::initializer_list<std::pair<double, QRgb>> stops)
{
    QGradientStops result;
    for (const auto &[position, colour] : stops)
        result.append({position, argb(colour)});
    return result;
}

namespace paint_kit {

const PaintGradient &chromeGradient()
{
    static const PaintGradient gradient =
        PaintGradient::linear(alignment::topCenter, alignment::bottomCenter,
                              stopsAt({{0, 0xFFF7F7F5}, {0.45, 0xFF9A9A96}, {0.55, 0xFFD8D8D4}, {1, 0xFF55544F}}));
    return gradient;
}

const PaintGradient &chromeDomeGradient()
{
    static const PaintGradient gradient = PaintGradient::radial(
        {-0.24, -0.36}, 0.8,
        stopsAt({{0, 0xFFFFFFFF}, {0.25, 0xFFE2E2DE}, {0.6, 0xFF8A8A86}, {0.85, 0xFF3D3D3A}, {1, 0xFFB4B2A9}}));
    return gradient;
}

const PaintGradient &goldGradient()
{
    static const PaintGradient gradient = PaintGradient::linear(alignment::centerLeft, alignment::centerRight,
                                                                stopsAt({{0, 0xFFA8822F},
                                                                         {0.18, 0xFFEAD18C},
                                                                         {0.38, 0xFFC49A45},
                                                                         {0.55, 0xFFF2DFA3},
                                                                         {0.78, 0xFFB38B3A},
                                                                         {1, 0xFFDCBC66}}));
    return gradient;
}

QBrush shaderPaint(const PaintGradient &gradient, const QRectF &rect)
{
    if (gradient.kind == PaintGradient::Kind::radial) {
        QRadialGradient radial(at(rect, gradient.from), gradient.radius * std::min(rect.width(), rect.height()));
        radial.setStops(gradient.stops);
        return radial;
    }
    QLinearGradient linear(at(rect, gradient.from), at(rect, gradient.to));
    linear.setStops(gradient.stops);
    return linear;
}

void drawSoftShadow(QPainter &painter, const RoundRect &shape, QPointF offset, double sigma, double opacity)
{
    const RoundRect moved = shape.translated(offset);
    drawBlurred(
        painter, moved.rect, sigma,
        [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(op(0xFF000000, opacity)));
            p.drawPath(moved.path());
        },
        QStringLiteral("soft-shadow %1 %2 %3").arg(shapeKey(moved.rect)).arg(moved.radius).arg(opacity));
}

void drawTolexBox(QPainter &painter, const RoundRect &shape)
{
    drawSoftShadow(painter, shape, {0, 12}, 10, 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(0xFF080808));
    painter.drawPath(shape.translated({0, 5}).path());
    painter.setBrush(argb(0xFF1E1E1D));
    const QPainterPath body = shape.path();
    painter.drawPath(body);

    painter.save();
    painter.setClipPath(body, Qt::IntersectClip);
    drawSpeckle(painter, shape.rect, op(0xFFFFFFFF, 0.12));
    painter.restore();
    // The sheen filled through the outline itself, which keeps its edge smooth.
    painter.setPen(Qt::NoPen);
    painter.setBrush(shaderPaint(PaintGradient::linear(alignment::topCenter, alignment::bottomCenter,
                                                       stopsAt({{0, op(0xFFFFFFFF, 0.18)},
                                                                {0.3, op(0xFFFFFFFF, 0.03)},
                                                                {0.65, op(0xFFFFFFFF, 0)},
                                                                {1, op(0xFF000000, 0.12)}})),
                                 shape.rect));
    painter.drawPath(body);

    const RoundRect piping{shape.rect.adjusted(9, 9, -9, -9), 8};
    strokeShape(painter, piping.path(), op(0xFFE4E2D8, 0.85), 2);
}

void drawSpeckle(QPainter &painter, const QRectF &rect, QRgb colour)
{
    QPolygonF points;
    points.reserve(speckleCount);
    for (const QPointF &uv : speckleTable())
        points.append({rect.left() + uv.x() * rect.width(), rect.top() + uv.y() * rect.height()});
    painter.setPen(QPen(argb(colour), 0.9));
    painter.drawPoints(points);
}

void drawBrushing(QPainter &painter, const QRectF &rect)
{
    SeededRandom random(7);
    for (int i = 0;; ++i) {
        const double y = rect.top() + 0.7 * i;
        if (!(y < rect.bottom()))
            break;
        const bool dark = random.nextInt(2) == 1;
        const int alpha = random.nextInt(20);
        // A horizontal line 0.5 wide with flat ends, filled as the strip it covers.
        const int level = dark ? 0 : 255;
        painter.fillRect(QRectF(rect.left(), y - 0.25, rect.width(), 0.5), QColor(level, level, level, alpha));
    }
}

void drawChromeCorners(QPainter &painter, const QRectF &rect)
{
    for (QPointF corner :
         {QPointF(rect.left() - 2, rect.top() - 2), QPointF(rect.right() - 22, rect.top() - 2),
          QPointF(rect.left() - 2, rect.bottom() - 22), QPointF(rect.right() - 22, rect.bottom() - 22)}) {
        const RoundRect square{QRectF(corner, QSizeF(24, 24)), 7};
        painter.setPen(QPen(argb(0xFF1A1A19), 0.6));
        painter.setBrush(shaderPaint(chromeGradient(), square.rect));
        painter.drawPath(square.path());
    }
}

void drawLogoPlate(QPainter &painter, const QRectF &rect)
{
    const RoundRect plate{rect, 4};
    drawSoftShadow(painter, plate, {0, 2}, 2, 0.45);
    painter.setPen(QPen(argb(0xFF2C2C2A), 0.6));
    painter.setBrush(shaderPaint(chromeGradient(), rect));
    painter.drawPath(plate.path());
}

void drawVignette(QPainter &painter, const QRectF &rect)
{
    painter.fillRect(rect,
                     shaderPaint(PaintGradient::radial({0, -0.1}, 0.75,
                                                       stopsAt({{0.5, op(0xFF000000, 0)}, {1, op(0xFF000000, 0.6)}})),
                                 rect));
}

void drawScrew(QPainter &painter, QPointF centre, double radius)
{
    const QColor dark = argb(0xFF3D3D3A);
    painter.setPen(QPen(dark, 0.6));
    painter.setBrush(shaderPaint(chromeDomeGradient(), circleBox(centre, radius)));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(dark, 0.8));
    painter.drawLine(centre + QPointF(-0.65 * radius, -0.25 * radius), centre + QPointF(0.65 * radius, 0.25 * radius));
}

void drawLed(QPainter &painter, QPointF centre, bool on, double radius)
{
    if (on) {
        const double glow = 2.4 * radius;
        drawBlurred(
            painter, circleBox(centre, glow), 4,
            [&](QPainter &p) { fillDisc(p, centre, glow, argb(op(0xFFFF4A48, 0.55))); },
            QStringLiteral("led-glow %1 %2 %3").arg(centre.x()).arg(centre.y()).arg(radius));
    }
    fillDisc(painter, centre, radius + 2.2, shaderPaint(chromeDomeGradient(), circleBox(centre, radius + 2.2)));
    const QGradientStops lens = on ? stopsAt({{0, 0xFFFFFFFF}, {0.25, 0xFFFF7A78}, {0.6, 0xFFE24B4A}, {1, 0xFF6B1515}})
                                   : stopsAt({{0, 0xFFB08A8A}, {0.25, 0xFF5A2626}, {0.6, 0xFF2A0F0F}, {1, 0xFF2A0F0F}});
    fillDisc(painter, centre, radius,
             shaderPaint(PaintGradient::radial({-0.2, -0.3}, 0.7, lens), circleBox(centre, radius)));
}

void drawFootswitch(QPainter &painter)
{
    const QPointF centre(100, 267);
    QPolygonF hexagon;
    for (int i = 0; i < 6; ++i) {
        const double angle = qDegreesToRadians(30.0 + 60.0 * i);
        hexagon.append(centre + 23 * QPointF(std::cos(angle), std::sin(angle)));
    }
    QPainterPath outline;
    outline.addPolygon(hexagon);
    outline.closeSubpath();
    drawElevationShadow(painter, outline, 3, QStringLiteral("footswitch"));
    painter.setPen(QPen(argb(0xFF2C2C2A), 0.8));
    painter.setBrush(shaderPaint(chromeGradient(), outline.boundingRect()));
    painter.drawPath(outline);
    for (double radius : {17.0, 11.0}) {
        painter.setPen(QPen(argb(0xFF444441), 0.8));
        painter.setBrush(shaderPaint(chromeDomeGradient(), circleBox(centre, radius)));
        painter.drawEllipse(centre, radius, radius);
    }
}

void drawLabel(QPainter &painter, const QString &text)
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Roboto"), QStringLiteral("Arial")});
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    font.setStyle(QFont::StyleNormal);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text);
    const QPointF topLeft(40 - width / 2, 94 - metrics.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(topLeft + QPointF(0, metrics.ascent()), text);
}

void drawGrille(QPainter &painter)
{
    const QRectF cloth(QPointF(17, 25), QPointF(303, 115));
    painter.save();
    painter.setClipRect(cloth, Qt::IntersectClip);
    painter.fillRect(cloth, argb(0xFF5E4E31));
    for (double x = 17; x < 303; x += 4)
        painter.fillRect(QRectF(QPointF(x, 25), QPointF(x + 2, 115)), argb(0xFFA8916A));
    const QColor thread = argb(op(0xFF8B764D, 0.7));
    for (double y = 25; y < 115; y += 4)
        painter.fillRect(QRectF(QPointF(17, y), QPointF(303, y + 1)), thread);
    painter.restore();
}

void drawGrilleMesh(QPainter &painter)
{
    QList<QLineF> lines;
    for (double x = 17; x < 233; x += 5)
        lines.append(QLineF(x, 17, x, 227));
    for (double y = 17; y < 227; y += 5)
        lines.append(QLineF(17, y, 233, y));
    painter.setPen(QPen(argb(0x407E7A70), 0.7));
    painter.drawLines(lines);
}

} // namespace paint_kit
