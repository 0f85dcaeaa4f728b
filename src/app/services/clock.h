#pragma once

#include <QObject>
#include <QPointer>
#include <qcorotask.h>
#include <memory>

class Timer;

// The time source and timer factory of the services. Production code uses Clock::system();
// tests inject a clock whose time only moves when they say so, so that intervals of seconds or
// minutes run without waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 nowMs() const = 0;
    // A new stopped timer, owned by `parent` when one is given.
    virtual Timer *createTimer(QObject *parent = nullptr) = 0;

    // Resumes after `ms` milliseconds of this clock's time.
    QCoro::Task<> delay(int ms);

    static Clock *system();
};

// A timer of a Clock: single-shot or repeating, with QTimer's meaning.
class Timer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

Q_SIGNALS:
    void timeout();

private:
    bool m_singleShot = false;
};
