#include "services/observable.h"

#include <QMetaMethod>

bool ObservableBase::hasListeners() const
{
    return m_listeners > 0;
}

// Qt reports each connection and each disconnection of changed(), including those of receivers
// that are being destroyed; the count follows them.
void ObservableBase::connectNotify(const QMetaMethod &signal)
{
    if (signal != QMetaMethod::fromSignal(&ObservableBase::changed))
        return;
    if (++m_listeners == 1)
        _announce(true);
}

void ObservableBase::disconnectNotify(const QMetaMethod &signal)
{
    const bool everything = !signal.isValid();
    if (!everything && signal != QMetaMethod::fromSignal(&ObservableBase::changed))
        return;
    const int before = m_listeners;
    m_listeners = everything ? (isSignalConnected(QMetaMethod::fromSignal(&ObservableBase::changed)) ? 1 : 0)
                             : std::max(0, m_listeners - 1);
    if (before > 0 && m_listeners == 0)
        _announce(false);
}

void ObservableBase::_announce(bool hasListeners)
{
    QMetaObject::invokeMethod(
        this, [this, hasListeners] { Q_EMIT listenersChanged(hasListeners); }, Qt::QueuedConnection);
}
