#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

// Pointer input sent straight to a widget, with the buttons and modifiers held during a drag.
namespace pointer {

inline void mouse(QWidget *widget, QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, held, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A press at `from`, moves by each vertical distance in turn, and the release.
inline void dragVertically(QWidget *widget, QPointF from, std::initializer_list<double> moves,
                           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    QPointF at = from;
    for (double dy : moves) {
        at += QPointF(0, dy);
        mouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, modifiers);
    }
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

inline void wheel(QWidget *widget, QPoint angleDelta, QPoint pixelDelta = {})
{
    const QPointF centre = QRectF(widget->rect()).center();
    QWheelEvent event(centre, widget->mapToGlobal(centre), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A notch of the wheel at `position` in `window`, delivered as the window system's wheel events
// are: to the widget under the point, then to each parent in turn while the event is ignored.
inline void wheelAt(QWidget *window, QPoint position, QPoint angleDelta = {0, 120})
{
    QWidget *under = window->childAt(position);
    for (QWidget *widget = under ? under : window; widget; widget = widget->parentWidget()) {
        QWheelEvent event(widget->mapFrom(window, QPointF(position)), window->mapToGlobal(QPointF(position)), QPoint(),
                          angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(widget, &event);
        if (event.isAccepted() || widget == window)
            return;
    }
}

} // namespace pointer
