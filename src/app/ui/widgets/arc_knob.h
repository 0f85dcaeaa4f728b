#pragma once

#include "models.h"
#include "ui/widgets/knob_gestures.h"

#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPainter;
class FitLabel;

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

// The knob with which the editor sets one numeric parameter: its short name above, a knob in a
// 270-degree arc, and its value below. Turned by a vertical drag (Shift for fine steps), the wheel
// and the accessibility actions; a double click gives the default value; a click on the value
// types one. Every new value goes to the change handler: the owner writes it and shows the
// updated parameter with setParam.
class ArcKnob : public QWidget, public SteppedControl
{
    Q_OBJECT

public:
    ArcKnob(Param param, std::function<void(double)> onChanged, double size, QWidget *parent = nullptr);
    ~ArcKnob() override;

    void setParam(Param param);
    const Param &shownParam() const override { return m_param; }
    void handOver(double value) override;

    // Dragged, hovered or being typed into.
    bool isActive() const;
    bool isEditing() const { return m_editing; }
    bool isInvalid() const { return m_invalid; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Readout;
    class Field;

    void beginEdit();
    void commit(bool cancelIfInvalid);
    void cancel();
    void clearInvalid();
    void refresh();
    // The knob graphic for the parameter, the pointer and the theme as they are now.
    detail::ArcKnobPainter currentPainter() const;

    Param m_param;
    std::function<void(double)> m_onChanged;
    double m_size;
    bool m_editing = false;
    bool m_invalid = false;
    detail::ArcKnobPainter m_painter{0, false, false, 0};
    // What the readout shows: the value's text, and whether the knob is hovered and dragged.
    struct ReadoutLook
    {
        QString text;
        bool hovered = false;
        bool dragging = false;
        bool operator==(const ReadoutLook &) const = default;
    };
    std::optional<ReadoutLook> m_readoutLook;
    FitLabel *m_name;
    KnobFace *m_face;
    Readout *m_readout;
    QWidget *m_fieldBox;
    Field *m_field;
    QLabel *m_unit;
};
