#include "ui/hardware/knob.h"

#include "ui/hardware/paint_kit.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/widgets/fitted_text.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace {

// The point at `distance` from `centre` in the direction `degrees`, clockwise from straight up.
QPointF towards(QPointF centre, double distance, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return centre + distance * QPointF(std::sin(angle), -std::cos(angle));
}

QRectF circleBox(QPointF centre, double radius)
{
    return {centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius};
}

const PaintGradient &aluminumCap()
{
    static const PaintGradient gradient = PaintGradient::radial(
        {-0.25, -0.35}, 0.9, stopsAt({{0, 0xFFFFFFFF}, {0.35, 0xFFDCDCD8}, {0.75, 0xFF9E9E99}, {1, 0xFF626260}}));
    return gradient;
}

} // namespace

void KnobPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const QPointF c(size.width() / 2, size.height() / 2);
    const double a = m_radius;
    const bool gold = m_style == KnobStyle::gold;
    // Everything but the pointer stays the same while the knob turns.
    const QString key = QStringLiteral("knob %1 %2 %3 %4 %5")
                            .arg(a)
                            .arg(int(m_style))
                            .arg(m_dotColour ? qint64(*m_dotColour) : -1)
                            .arg(c.x())
                            .arg(c.y());
    drawCached(painter, QRectF(QPointF(0, 0), size).adjusted(-12, -12, 12, 12), key,
               [&](QPainter &p) { drawBody(p, c); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double angle = 2.7 * m_percent - 135;
    painter.setPen(QPen(argb(gold ? 0xFFFBFAF6 : Theme::fixedAccent), 2.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(towards(c, 0.2 * a, angle), towards(c, a - 1.5, angle));
    painter.restore();
}

void KnobPainter::drawBody(QPainter &painter, QPointF c) const
{
    const double a = m_radius;
    const bool gold = m_style == KnobStyle::gold;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_dotColour) {
        painter.setBrush(argb(*m_dotColour));
        for (int i = 0; i <= 10; ++i)
            painter.drawEllipse(towards(c, a + 6, 27.0 * i - 135), 1.0, 1.0);
    }

    const QPointF shadowCentre = c + QPointF(1.2, 3);
    drawBlurred(painter, circleBox(shadowCentre, a), 2.5, [&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(op(0xFF000000, 0.55)));
        p.drawEllipse(shadowCentre, a, a);
    });

    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(gold ? 0xFF0B0B0B : 0xFF1D1D1C));
    painter.drawEllipse(c, a, a);

    painter.setPen(QPen(argb(gold ? 0xFF3A3A38 : 0xFFA5A5A0), 1, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 64; ++i) {
        const double angle = 360.0 * i / 64;
        painter.drawLine(towards(c, a - 2.8, angle), towards(c, a - 0.4, angle));
    }

    const double b = 0.72 * a;
    painter.setPen(Qt::NoPen);
    painter.setBrush(paint_kit::shaderPaint(gold ? paint_kit::goldGradient() : aluminumCap(), circleBox(c, b)));
    painter.drawEllipse(c, b, b);

    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.45)), 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, 0.68 * b, 0.68 * b);
}

bool KnobPainter::shouldRepaint(const KnobPainter &previous) const
{
    return !(m_percent == previous.m_percent) || m_style != previous.m_style || m_radius != previous.m_radius
           || m_dotColour != previous.m_dotColour;
}

namespace {

constexpr TextStyle labelStyle{12, 600, 0};

} // namespace

Knob::Knob(Param param, double radius, double width, std::function<void(double)> onChanged, KnobStyle style,
           std::optional<QRgb> dotColour, QRgb labelColour, QWidget *parent)
    : QWidget(parent),
      m_param(std::move(param)),
      m_radius(radius),
      m_width(width),
      m_onChanged(std::move(onChanged)),
      m_style(style),
      m_dotColour(dotColour),
      m_labelColour(labelColour),
      m_face(new KnobFace(this, this))
{
    exposeSteppedControls();
    m_face->setObjectName(QStringLiteral("knob-face"));
    m_face->onStateChanged = [this] { update(); };
    setParam(m_param);
    setScale(1);
}

Knob::~Knob() = default;

void Knob::setParam(Param param)
{
    m_param = std::move(param);
    m_painter = KnobPainter(m_param.normalized() * 100, m_radius, m_style, m_dotColour);
    update();
}

void Knob::handOver(double value)
{
    Param shown = m_param;
    shown.value = shown.clampValue(value);
    setParam(std::move(shown));
    // The owner may replace the knob.
    const std::function<void(double)> onChanged = m_onChanged;
    onChanged(value);
}

void Knob::setScale(double scale)
{
    m_scale = scale;
    const QSizeF size = unitSize() * scale;
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    const double side = 2 * m_radius + 16;
    m_face->setGeometry(QRectF((m_width - side) / 2 * scale, 0, side * scale, side * scale).toRect());
    update();
}

QString Knob::labelText() const
{
    return isDragging() ? m_param.display() : shortName(m_param.name);
}

QRectF Knob::labelRect() const
{
    return {2, 2 * m_radius + 16, m_width - 4, 25};
}

void Knob::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.scale(m_scale, m_scale);
    const double side = 2 * m_radius + 16;
    painter.save();
    painter.translate((m_width - side) / 2, 0);
    m_painter.paint(painter, {side, side});
    painter.restore();
    const FittedText label{labelText(), labelStyle, 2, 7, Qt::AlignHCenter | Qt::AlignTop};
    label.paint(painter, labelRect(), argb(m_labelColour), this);
}

bool Knob::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QRectF label(labelRect().topLeft() * m_scale, labelRect().size() * m_scale);
        if (label.contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                               (m_param.name + QStringLiteral(" · ") + m_param.display()).toHtmlEscaped(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
