#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

// Keyboard shortcuts bound on a frame: they fire whenever the keyboard focus lies anywhere inside
// the frame and no modal layer is open over it. A binding needs exactly its modifiers (no others
// held) and fires again on key repeat. Digits of the keypad are other keys than those of the main
// keyboard; the arrows match wherever they are. A widget that wants the key for itself (a text
// field's own undo) keeps it, as with Qt's shortcuts. When the widget holding the focus in the
// frame's window goes (destroyed or hidden) and leaves the focus nowhere, the frame takes it, so
// that the shortcuts keep working without a click.
class FrameShortcuts : public QObject
{
    Q_OBJECT
public:
    struct Binding
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> action;
    };

    // Listens while `frame` lives.
    explicit FrameShortcuts(QWidget *frame);

    void add(Qt::Key key, Qt::KeyboardModifiers modifiers, std::function<void()> action);
    // The binding `event` fires, or nothing.
    const Binding *bindingFor(const QKeyEvent &event) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The receiver takes the key for itself (it accepts the shortcut override).
    bool _claimed(QObject *receiver, const QKeyEvent &event);
    void _focusLeft(QWidget *old, QWidget *now);
    void _reclaimFocus();

    QPointer<QWidget> m_frame;
    QList<Binding> m_bindings;
    bool m_asking = false;
};
