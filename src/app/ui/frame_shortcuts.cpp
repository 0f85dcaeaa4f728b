#include "ui/frame_shortcuts.h"

#include "ui/widgets/modal_host.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

bool isDigit(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

constexpr Qt::KeyboardModifiers kHeld =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;

} // namespace

FrameShortcuts::FrameShortcuts(QWidget *frame) : QObject(frame), m_frame(frame)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FrameShortcuts::_focusLeft);
}

void FrameShortcuts::add(Qt::Key key, Qt::KeyboardModifiers modifiers, std::function<void()> action)
{
    m_bindings.append({key, modifiers, std::move(action)});
}

const FrameShortcuts::Binding *FrameShortcuts::bindingFor(const QKeyEvent &event) const
{
    // A keypad digit is a key of its own; other keys (the arrows on some platforms) carry the
    // keypad flag as well and still match.
    if (isDigit(event.key()) && event.modifiers().testFlag(Qt::KeypadModifier))
        return nullptr;
    const Qt::KeyboardModifiers held = event.modifiers() & kHeld;
    for (const Binding &binding : m_bindings)
        if (binding.key == event.key() && binding.modifiers == held)
            return &binding;
    return nullptr;
}

bool FrameShortcuts::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_asking || !m_frame || !m_frame->isVisible())
        return false;
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver || (receiver != m_frame && !m_frame->isAncestorOf(receiver)))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Binding *binding = bindingFor(*key);
    if (!binding || ModalHost::of(m_frame).isOpen() || _claimed(receiver, *key))
        return false;
    // The action may end the frame and this object with it.
    const std::function<void()> action = binding->action;
    action();
    return true;
}

bool FrameShortcuts::_claimed(QObject *receiver, const QKeyEvent &event)
{
    QKeyEvent asked(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.text(), event.isAutoRepeat(),
                    ushort(event.count()));
    asked.ignore();
    m_asking = true;
    QCoreApplication::sendEvent(receiver, &asked);
    m_asking = false;
    return asked.isAccepted();
}

void FrameShortcuts::_focusLeft(QWidget *old, QWidget *now)
{
    if (now || !old || !m_frame || old->window() != m_frame->window())
        return;
    // The widget may be in its destructor: look again once it has gone.
    QMetaObject::invokeMethod(this, &FrameShortcuts::_reclaimFocus, Qt::QueuedConnection);
}

void FrameShortcuts::_reclaimFocus()
{
    // Focus that left with the window (another window became active) stays where it went.
    if (!m_frame || QApplication::focusWidget() || !m_frame->isVisible() || !m_frame->isActiveWindow()
        || ModalHost::of(m_frame).isOpen())
        return;
    m_frame->setFocus(Qt::OtherFocusReason);
}
