#include "ui/widgets/arc_knob.h"

#include "ui/offscreen_paint.h"
#include "ui/theme.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb amber = Theme::fixedAccent;
constexpr double trackStart = 135;
constexpr double trackSweep = 270;

// The point at `radius` from `centre` in the direction `degrees`, clockwise from 3 o'clock.
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return centre + radius * QPointF(std::cos(angle), std::sin(angle));
}

// An arc from `start` sweeping `sweep` degrees, both clockwise on screen.
QPainterPath arc(const QRectF &box, double start, double sweep)
{
    QPainterPath path;
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
    return path;
}

void strokeArc(QPainter &painter, const QPainterPath &path, const QBrush &brush, double width)
{
    painter.setPen(QPen(brush, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void radialLine(QPainter &painter, QPointF centre, double degrees, double from, double to)
{
    painter.drawLine(polar(centre, from, degrees), polar(centre, to, degrees));
}

} // namespace

namespace detail {

void ArcKnobPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const double width = size.width();
    const QPointF c(size.width() / 2, size.height() / 2);
    const double r = width / 2 - 3;
    const double knob = r - 9;
    const double cap = 0.74 * knob;
    if (!(knob > 0))
        return;
    const double v = std::isnan(m_value) ? 0.0 : std::clamp(m_value, 0.0, 1.0);
    const QRectF track(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // The track and the knob stay the same while the value changes: they are kept as pixels, and
    // the value arc and the pointer are drawn between and over them.
    const QRectF reach = QRectF(QPointF(0, 0), size).adjusted(-4, -4, 4, 4);
    const QString geometry = QStringLiteral("%1 %2").arg(size.width()).arg(size.height());

    drawCached(painter, reach, QStringLiteral("arc-knob-track %1 %2").arg(geometry).arg(m_trackColour),
               [&](QPainter &p) { strokeArc(p, arc(track, trackStart, trackSweep), argb(m_trackColour), 4); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double sweep = m_bipolar ? (v - 0.5) * trackSweep : v * trackSweep;
    const double start = m_bipolar ? 270 : trackStart;
    if (std::abs(qDegreesToRadians(sweep)) > 0.001) {
        const QPainterPath value = arc(track, start, sweep);
        const QColor glow = argb(op(amber, m_highlight ? 0.55 : 0.35));
        const QRectF glowReach = value.boundingRect().adjusted(-4, -4, 4, 4);
        drawBlurred(painter, glowReach, 5, [&](QPainter &p) { strokeArc(p, value, glow, 7); });
        // The gradient turns clockwise from the track's start: Qt's conical gradient turns the
        // other way, so its stops are mirrored.
        QConicalGradient sweepGradient(c, -trackStart);
        sweepGradient.setStops({{0, argb(0xFFFFD180)}, {0.4, argb(0xFFFF9900)}, {1, argb(0xFFB36B00)}});
        strokeArc(painter, value, sweepGradient, 4);
    }
    painter.restore();

    drawCached(painter, reach, QStringLiteral("arc-knob-body %1").arg(geometry),
               [&](QPainter &p) { drawKnob(p, c, r, knob, cap); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(m_highlight ? 0xFFFFFFFF : 0xFFE6E6E6), 2.6, Qt::SolidLine, Qt::RoundCap));
    radialLine(painter, c, trackStart + v * trackSweep, 0.25 * cap, knob - 2);
    painter.restore();
}

void ArcKnobPainter::drawKnob(QPainter &painter, QPointF c, double r, double knob, double cap)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.25)), 1.2, Qt::SolidLine, Qt::FlatCap));
    for (double tick : {135.0, 270.0, 45.0})
        radialLine(painter, c, tick, r + 3.5, r + 6);

    const QPointF shadowCentre = c + QPointF(0, 3);
    drawBlurred(painter, QRectF(shadowCentre.x() - knob, shadowCentre.y() - knob, 2 * knob, 2 * knob), 4,
                [&](QPainter &p) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(argb(op(0xFF000000, 0.6)));
                    p.drawEllipse(shadowCentre, knob, knob);
                });

    QLinearGradient body(c.x(), c.y() - knob, c.x(), c.y() + knob);
    body.setStops({{0, argb(0xFF3B3E44)}, {1, argb(0xFF15171A)}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(c, knob, knob);

    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.07)), 1, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 48; ++i)
        radialLine(painter, c, i * 360.0 / 48, knob - 3, knob);

    QRadialGradient capGradient(c + QPointF(-0.3 * cap, -0.45 * cap), 2 * cap);
    capGradient.setStops({{0, argb(0xFF55585E)}, {0.55, argb(0xFF2A2C31)}, {1, argb(0xFF1C1E22)}});
    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.12)), 0.8));
    painter.setBrush(capGradient);
    painter.drawEllipse(c, cap, cap);
}

bool ArcKnobPainter::shouldRepaint(const ArcKnobPainter &previous) const
{
    // A value that is not a number never equals the previous one.
    return !(m_value == previous.m_value) || m_highlight != previous.m_highlight || m_bipolar != previous.m_bipolar
           || m_trackColour != previous.m_trackColour;
}

} // namespace detail
