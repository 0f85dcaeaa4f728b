#include "ui/widgets/knob_gestures.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
