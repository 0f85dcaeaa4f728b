#include "ui/widgets/knob_gestures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace {

constexpr double coarseTravel = 300;
constexpr double fineTravel = 3000;
class SteppedControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    SteppedControlAccessible(QWidget *widget, SteppedControl *control)
        : QAccessibleWidget(widget, QAccessible::Slider), m_control(control)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        const Param &param = m_control->shownParam();
        if (t == QAccessible::Name)
            return param.name;
        if (t == QAccessible::Value)
            return param.display();
        if (t == QAccessible::Description)
            return QString();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }

    void doAction(const QString &action) override
    {
        if (action == increaseAction())
            m_control->stepBy(1);
        else if (action == decreaseAction())
            m_control->stepBy(-1);
    }

    QVariant currentValue() const override { return m_control->shownParam().value; }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return m_control->shownParam().max; }
    QVariant minimumValue() const override { return m_control->shownParam().min; }
    QVariant minimumStepSize() const override { return stepOf(m_control->shownParam()); }

private:
    SteppedControl *m_control;
};

QAccessibleInterface *accessibleFor(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto *control = dynamic_cast<SteppedControl *>(object))
        return new SteppedControlAccessible(static_cast<QWidget *>(object), control);
    return nullptr;
}

} // namespace

QString shortName(const QString &name)
{
    const qsizetype separator = name.lastIndexOf(QStringLiteral(" · "));
    return separator < 0 ? name : name.mid(separator + 3);
}

double stepOf(const Param &param)
{
    return std::pow(10.0, -double(param.decimals));
}

double steppedValue(const Param &param, int steps)
{
    return param.clampValue(param.value + steps * stepOf(param));
}

int wheelSteps(const QWheelEvent &event)
{
    const QPoint movement = event.pixelDelta().isNull() ? event.angleDelta() : event.pixelDelta();
    if (movement.isNull())
        return 0;
    return movement.y() > 0 ? 1 : -1;
}

void KnobDrag::begin(const Param &param)
{
    m_active = true;
    m_start = param.normalized();
    m_travel = 0;
}

double KnobDrag::move(const Param &param, double dy, bool fine)
{
    m_travel -= dy;
    const double t = std::clamp(m_start + m_travel / (fine ? fineTravel : coarseTravel), 0.0, 1.0);
    const double steps = std::pow(10.0, double(param.decimals));
    return param.clampValue(std::round(param.fromNormalized(t) * steps) / steps);
}

void exposeSteppedControls()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

KnobFace::KnobFace(SteppedControl *control, QWidget *parent) : QWidget(parent), m_control(control)
{
    setCursor(Qt::SizeVerCursor);
}

void KnobFace::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_lastY = event->position().y();
}

void KnobFace::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (!m_drag.active()) {
        m_drag.begin(m_control->shownParam());
        stateChanged();
    }
    const double y = event->position().y();
    const double dy = y - m_lastY;
    m_lastY = y;
    m_control->handOver(m_drag.move(m_control->shownParam(), dy, event->modifiers() & Qt::ShiftModifier));
}

void KnobFace::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_drag.active())
        return;
    m_drag.end();
    stateChanged();
}

void KnobFace::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

void KnobFace::wheelEvent(QWheelEvent *event)
{
    if (const int steps = wheelSteps(*event))
        m_control->stepBy(steps);
    event->accept();
}

void KnobFace::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    stateChanged();
}

void KnobFace::leaveEvent(QEvent *)
{
    m_hovered = false;
    stateChanged();
}

void KnobFace::stateChanged()
{
    if (onStateChanged)
        onStateChanged();
}
