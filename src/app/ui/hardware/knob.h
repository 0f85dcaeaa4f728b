#pragma once

#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <optional>

class QPainter;

enum class KnobStyle { aluminum, gold };

// A skirted hardware knob with knurling, a metal cap and a pointer turning over 270 degrees.
class KnobPainter
{
public:
    KnobPainter(double percent, double radius, KnobStyle style, std::optional<QRgb> dotColour)
        : m_percent(percent), m_radius(radius), m_style(style), m_dotColour(dotColour)
    { }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const KnobPainter &previous) const;

private:
    void drawBody(QPainter &painter, QPointF centre) const;

    double m_percent;
    double m_radius;
    KnobStyle m_style;
    std::optional<QRgb> m_dotColour;
};
