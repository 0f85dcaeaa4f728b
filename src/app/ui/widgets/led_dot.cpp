#include "ui/widgets/led_dot.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/blur.h"
#include "ui/offscreen_paint.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Room for the glow around the dot: three standard deviations of the blur.
int glowRoom()
{
    return int(std::ceil(blurSigma(LedDot::glowBlur) * 3));
}

} // namespace

LedDot::LedDot(const QColor &colour, double diameter, QWidget *parent)
    : QWidget(parent), m_colour(colour), m_diameter(diameter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LedDot::setColour(const QColor &colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

QSize LedDot::sizeHint() const
{
    const int side = int(std::ceil(m_diameter)) + 2 * glowRoom();
    return {side, side};
}

void LedDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dot;
    dot.addEllipse(QRectF(rect()).center(), m_diameter / 2, m_diameter / 2);
    const QColor glow = op(m_colour, glowOpacity);
    drawBlurred(painter, dot.boundingRect(), blurSigma(glowBlur), [&dot, glow](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawPath(dot);
    });
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawPath(dot);
}

ColorSwatchButton::ColorSwatchButton(const QColor &colour, bool selected, QWidget *parent)
    : QAbstractButton(parent), m_colour(colour)
{
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(l10n::tr("Color"));
}

void ColorSwatchButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, 28, 28);
    if (underMouse() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(c.onSurface, hasFocus() ? 0.12 : 0.08)));
        painter.drawRoundedRect(box, 4, 4);
    }
    if (isChecked()) {
        painter.setPen(QPen(argb(c.onSurface), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), 3, 3);
}
