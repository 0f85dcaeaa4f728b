#pragma once

#include "services/clock.h"

#include <QList>
#include <QPointer>

// A clock whose time moves only through advance(): due timers fire in time order, and the
// event loop runs after each one so that the coroutines they wake go on before the next.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override;
    Timer *createTimer(QObject *parent = nullptr) override;

    void advance(qint64 ms);
    // How many timers the clock has made so far (tests wait for code that starts one).
    int timersMade() const { return m_made; }
    // Runs pending events without moving the time.
    static void settle();
    // Stands for the clock's destruction: from now on every use of the clock or of its timers
    // (reading the time, making a timer, starting one) is counted instead.
    void retire() { m_retired = true; }
    int usesAfterRetirement() const { return m_usesAfterRetirement; }

private:
    class FakeTimer;
    friend class FakeTimer;

    void noteUse() const;

    qint64 m_now;
    int m_made = 0;
    bool m_retired = false;
    mutable int m_usesAfterRetirement = 0;
    QList<QPointer<FakeTimer>> m_timers;
};
