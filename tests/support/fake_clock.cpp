#include "fake_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <limits>

class FakeClock::FakeTimer final : public Timer
{
public:
    FakeTimer(FakeClock *clock, QObject *parent) : Timer(parent), m_clock(clock) { }

    void start(int ms) override
    {
        m_clock->noteUse();
        m_interval = std::max(ms, 0);
        m_due = m_clock->m_now + m_interval;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    qint64 due() const { return m_due; }
    void fire()
    {
        if (isSingleShot())
            m_active = false;
        else
            m_due += std::max(m_interval, 1);
        Q_EMIT timeout();
    }

private:
    FakeClock *m_clock;
    int m_interval = 0;
    qint64 m_due = 0;
    bool m_active = false;
};

FakeClock::FakeClock(qint64 startMs) : m_now(startMs) { }

FakeClock::~FakeClock()
{
    for (const QPointer<FakeTimer> &timer : std::as_const(m_timers))
        if (timer)
            timer->stop();
}

qint64 FakeClock::nowMs() const
{
    noteUse();
    return m_now;
}

void FakeClock::noteUse() const
{
    if (m_retired)
        ++m_usesAfterRetirement;
}

Timer *FakeClock::createTimer(QObject *parent)
{
    noteUse();
    auto *timer = new FakeTimer(this, parent);
    m_timers.append(timer);
    ++m_made;
    return timer;
}

void FakeClock::settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FakeClock::advance(qint64 ms)
{
    const qint64 end = m_now + ms;
    settle();
    for (;;) {
        m_timers.removeIf([](const QPointer<FakeTimer> &timer) { return timer.isNull(); });
        FakeTimer *next = nullptr;
        qint64 due = std::numeric_limits<qint64>::max();
        for (const QPointer<FakeTimer> &timer : std::as_const(m_timers)) {
            if (timer && timer->isActive() && timer->due() < due) {
                due = timer->due();
                next = timer;
            }
        }
        if (!next || due > end)
            break;
        m_now = std::max(m_now, due);
        next->fire();
        settle();
    }
    m_now = end;
    settle();
}
