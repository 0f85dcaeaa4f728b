#include "ui/play/signal_chain.h"

#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace detail {

void Fork::paint(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double stem = m_splitting ? 0 : w;
    const double lane = m_splitting ? w : 0;
    const double middle = w / 2;
    const double centre = laneHeight / 2;
    const QColor wire = argb(0xFF5A5F67);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(wire, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < m_lanes; ++i) {
        const double y = centre + laneHeight * i;
        QPainterPath curve({stem, centre});
        curve.cubicTo({middle, centre}, {middle, y}, {lane, y});
        painter.drawPath(curve);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(wire);
    painter.drawEllipse(QPointF(stem, centre), 4, 4);
    painter.setBrush(argb(0xFF0C0D0F));
    painter.drawEllipse(QPointF(stem, centre), 1.8, 1.8);
    painter.restore();
}

void DashedBox::paint(QPainter &painter, const QSizeF &size) const
{
    if (size.height() < 6)
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size), 7, 7);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill)
        painter.fillPath(outline, argb(*m_fill));
    // Dashes of 5 and gaps of 4 along the outline from where its path begins; the pen's pattern
    // counts in pen widths.
    constexpr double width = 1.2;
    QPen dashes(argb(m_stroke), width, Qt::CustomDashLine, Qt::FlatCap);
    dashes.setDashPattern({5 / width, 4 / width});
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

} // namespace detail
