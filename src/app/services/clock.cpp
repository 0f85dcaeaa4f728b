#include "services/clock.h"

#include <QDateTime>
#include <QTimer>
#include <qcorosignal.h>

namespace {

class SystemTimer final : public Timer
{
public:
    explicit SystemTimer(QObject *parent) : Timer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }
    void start(int ms) override
    {
        m_timer.setSingleShot(isSingleShot());
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    Timer *createTimer(QObject *parent) override { return new SystemTimer(parent); }
};

} // namespace

Clock *Clock::system()
{
    static SystemClock clock;
    return &clock;
}

QCoro::Task<> Clock::delay(int ms)
{
    std::unique_ptr<Timer> timer(createTimer());
    timer->setSingleShot(true);
    timer->start(ms);
    co_await qCoro(timer.get(), &Timer::timeout);
}
