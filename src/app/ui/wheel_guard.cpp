#include "ui/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QVariant>
#include <QWheelEvent>

namespace {

const char keepsWheel[] = "brevadoKeepsWheel";

// A control whose value the wheel changes; scroll bars move what they scroll and keep it.
bool changesValueByWheel(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object)
           || (qobject_cast<const QAbstractSlider *>(object) && !qobject_cast<const QScrollBar *>(object));
}

class WheelGuard : public QObject
{
public:
    explicit WheelGuard(QObject *parent) : QObject(parent) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && changesValueByWheel(watched)) {
            auto *control = static_cast<QWidget *>(watched);
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !changesValueByWheel(watched))
            return false;
        auto *control = static_cast<QWidget *>(watched);
        if (control->hasFocus() || control->property(keepsWheel).toBool())
            return false;
        passOn(control, *static_cast<QWheelEvent *>(event));
        return true;
    }

private:
    // Hands the event to the control's parents in turn, as the toolkit does with an event a widget
    // ignores, until one takes it: the page scrolls.
    static void passOn(QWidget *control, const QWheelEvent &wheel)
    {
        for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            QWheelEvent copy(control->mapTo(parent, wheel.position()), wheel.globalPosition(), wheel.pixelDelta(),
                             wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                             wheel.source(), wheel.pointingDevice());
            QApplication::sendEvent(parent, &copy);
            if (copy.isAccepted() || parent->isWindow() || parent->testAttribute(Qt::WA_NoMousePropagation))
                return;
        }
    }
};

} // namespace

namespace wheel_guard {

void install()
{
    static const bool installed = [] {
        qApp->installEventFilter(new WheelGuard(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

void keepWheel(QWidget *control)
{
    control->setProperty(keepsWheel, true);
}

} // namespace wheel_guard
