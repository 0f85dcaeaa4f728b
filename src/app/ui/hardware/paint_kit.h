#pragma once

#include <QBrush>
#include <QGradientStops>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <initializer_list>

class QPainter;

// A rectangle with one corner radius for all four corners.
struct RoundRect
{
    QRectF rect;
    double radius = 0;

    RoundRect translated(QPointF offset) const { return {rect.translated(offset), radius}; }
    // Shrunk by `amount` on every side, the corners with it.
    RoundRect deflated(double amount) const;
    QPainterPath path() const;
};

// A gradient described apart from the rectangle it fills. Linear gradients run between two
// alignments of the rectangle (-1 is its left or top edge, 1 its right or bottom edge); radial ones
// have their centre at an alignment and a radius as a fraction of the rectangle's shorter side.
struct PaintGradient
{
    enum class Kind { linear, radial };

    Kind kind = Kind::linear;
    QPointF from;
    QPointF to;
    double radius = 0.5;
    QGradientStops stops;

    static PaintGradient linear(QPointF from, QPointF to, QGradientStops stops);
    static PaintGradient radial(QPointF centre, double radius, QGradientStops stops);
};

// Colours spread evenly from 0 to 1.
QGradientStops evenStops(std::initializer_list<QRgb> colours);
QGradientStops stopsAt(std::initializer_list<std::pair<double, QRgb>> stops);

namespace alignment {
inline constexpr QPointF topCenter{0, -1};
inline constexpr QPointF bottomCenter{0, 1};
inline constexpr QPointF centerLeft{-1, 0};
inline constexpr QPointF centerRight{1, 0};
inline constexpr QPointF topLeft{-1, -1};
inline constexpr QPointF bottomRight{1, 1};
} // namespace alignment

// The drawing steps that the hardware pictures and knobs share. Every step draws in the caller's
// units; the pictures are designed in fixed units and scaled as a whole.
namespace paint_kit {

const PaintGradient &chromeGradient();
const PaintGradient &chromeDomeGradient();
const PaintGradient &goldGradient();

// A fill with the gradient created for `rect`.
QBrush shaderPaint(const PaintGradient &gradient, const QRectF &rect);

void drawSoftShadow(QPainter &painter, const RoundRect &shape, QPointF offset, double sigma, double opacity = 0.6);
// The body of the amplifier and the cabinet.
void drawTolexBox(QPainter &painter, const RoundRect &shape);
// The fixed speckle pattern stretched over `rect`.
void drawSpeckle(QPainter &painter, const QRectF &rect, QRgb colour);
// Faint brushed-metal lines.
void drawBrushing(QPainter &painter, const QRectF &rect);
void drawChromeCorners(QPainter &painter, const QRectF &rect);
void drawLogoPlate(QPainter &painter, const QRectF &rect);
// Clear in the middle, darkening towards the edges.
void drawVignette(QPainter &painter, const QRectF &rect);
void drawScrew(QPainter &painter, QPointF centre, double radius = 3.6);
// A red indicator lamp; lit, it glows to 2.4 times its radius.
void drawLed(QPainter &painter, QPointF centre, bool on, double radius);
// The pedal's footswitch, at its place on the pedal picture.
void drawFootswitch(QPainter &painter);
// The amplifier's power label, at its place on the amplifier picture.
void drawLabel(QPainter &painter, const QString &text);
// The amplifier's grille cloth.
void drawGrille(QPainter &painter);
// The cabinet's grille mesh.
void drawGrilleMesh(QPainter &painter);

} // namespace paint_kit
