#pragma once

#include <QPointF>
#include <QRgb>
#include <QSizeF>

class QPainter;

namespace detail {

// The arc knob's graphic: a 270-degree track from the lower left over the top to the lower right,
// an amber value arc along it, and a dark knob with a pointer.
class ArcKnobPainter
{
public:
    ArcKnobPainter(double value, bool bipolar, bool highlight, QRgb trackColour)
        : m_value(value), m_bipolar(bipolar), m_highlight(highlight), m_trackColour(trackColour)
    { }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const ArcKnobPainter &previous) const;

private:
    // Scale ticks, shadow, body, knurling and cap.
    static void drawKnob(QPainter &painter, QPointF centre, double trackRadius, double knobRadius, double capRadius);

    double m_value;
    bool m_bipolar;
    bool m_highlight;
    QRgb m_trackColour;
};

} // namespace detail
