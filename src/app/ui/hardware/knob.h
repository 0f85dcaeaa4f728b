#pragma once

#include "models.h"
#include "ui/widgets/knob_gestures.h"

#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QWidget>
#include <functional>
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

// A knob on the drawn pedal or amplifier: a skirted knob over its label, turned by a vertical drag
// (Shift for fine steps), the wheel and the accessibility actions. It reports new values to its
// change handler and shows whatever its parameter holds when the owner passes it again. Sizes are
// in the picture's units; the picture's scale turns them into pixels.
class Knob : public QWidget, public SteppedControl
{
    Q_OBJECT

public:
    Knob(Param param, double radius, double width, std::function<void(double)> onChanged, KnobStyle style,
         std::optional<QRgb> dotColour, QRgb labelColour, QWidget *parent = nullptr);
    ~Knob() override;

    void setParam(Param param);
    const Param &shownParam() const override { return m_param; }
    void handOver(double value) override;

    // The control's size in units: its width by 2 x radius + 42.
    QSizeF unitSize() const { return {m_width, 2 * m_radius + 42}; }
    // Pixels per unit; the control resizes to match.
    void setScale(double scale);
    bool isDragging() const { return m_face->isDragging(); }
    // The value's display text while dragged, else the parameter's short name.
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF labelRect() const;

    Param m_param;
    double m_radius;
    double m_width;
    std::function<void(double)> m_onChanged;
    KnobStyle m_style;
    std::optional<QRgb> m_dotColour;
    QRgb m_labelColour;
    double m_scale = 1;
    KnobPainter m_painter{0, 0, KnobStyle::aluminum, std::nullopt};
    KnobFace *m_face;
};
