#pragma once

#include <QObject>
#include <concepts>

// A single value that tells its listeners of every new value. Listeners connect to changed();
// owners that only work while someone listens (meters) follow listenersChanged(), which arrives
// on the next turn of the event loop, once per change of hasListeners(), in order.
class ObservableBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasListeners() const;

Q_SIGNALS:
    void changed();
    void listenersChanged(bool hasListeners);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // Qt may call the notify functions with the object's connection lock held, so the signal
    // goes out later, outside it.
    void _announce(bool hasListeners);

    int m_listeners = 0;
};

template<typename T>
class Observable : public ObservableBase
{
public:
    explicit Observable(T initial = T{}, QObject *parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial))
    { }

    const T &value() const { return m_value; }

    // Stores the value and notifies, unless it equals the current one.
    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value)
                return;
        }
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};
