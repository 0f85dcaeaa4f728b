#pragma once

#include "models.h"

#include <QWidget>
#include <functional>

class QWheelEvent;

// What the knobs of the editor share: a parameter's step, steps by wheel and keys, the vertical
// drag that turns them, and their accessible form.

// The part of a parameter's name after its last " · " (the whole name without one).
QString shortName(const QString &name);
// 10 to the power of minus the parameter's decimals: 1, 0.1, 0.01 ...
double stepOf(const Param &param);
// The parameter's value moved by `steps` steps and clamped to its range, not snapped to the steps.
double steppedValue(const Param &param, int steps);
// Steps of one scroll event: +1 for a scroll away from the user, -1 for any other movement
// (sideways too), 0 for events that carry no movement (the toolkit's scroll phases).
int wheelSteps(const QWheelEvent &event);

// A vertical drag: 300 pixels up cross the whole range, 3000 with fine steps. Positions are
// measured from where the drag began over the whole travel, so switching to fine steps in the
// middle of a drag rescales the travel so far.
class KnobDrag
{
public:
    void begin(const Param &param);
    // The value after a movement of `dy` pixels (downwards positive), on the step grid and in range.
    double move(const Param &param, double dy, bool fine);
    void end() { m_active = false; }
    bool active() const { return m_active; }

private:
    bool m_active = false;
    double m_start = 0;
    double m_travel = 0;
};

// A control that shows one parameter and steps it: exposed to assistive technology as a slider
// named after the parameter, with its display text as value and increase and decrease actions.
class SteppedControl
{
public:
    virtual ~SteppedControl() = default;
    virtual const Param &shownParam() const = 0;
    // Shows `value` at once and hands it to the owner's change handler. The control goes on from
    // the value it shows, so steps that follow each other quickly (the wheel) add up before the
    // owner shows the parameter anew.
    virtual void handOver(double value) = 0;
    // The shown value moved by `steps` steps, handed over.
    void stepBy(int steps) { handOver(steppedValue(shownParam(), steps)); }
};

// Lets assistive technology see every widget that is a SteppedControl as that slider; controls
// call it from their constructors.
void exposeSteppedControls();

// The square of a knob: the vertical-resize pointer, vertical drags (Shift for fine steps) from
// the control's parameter, the wheel and double clicks. It paints nothing: the control paints
// the knob under it, so that glows and shadows may reach beyond the square. The wheel turns the
// knob whenever the pointer is over it, focused or not.
class KnobFace : public QWidget
{
public:
    // Drags and the wheel hand their values to the control.
    KnobFace(SteppedControl *control, QWidget *parent);

    bool isDragging() const { return m_drag.active(); }
    bool isHovered() const { return m_hovered; }
    // Called when a drag starts or ends and when the pointer comes or goes.
    std::function<void()> onStateChanged;
    std::function<void()> onDoubleClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void stateChanged();

    SteppedControl *m_control;
    KnobDrag m_drag;
    double m_lastY = 0;
    bool m_hovered = false;
};
