#include "await_task.h"
#include "fake_clock.h"
#include "services/async.h"
#include "services/observable.h"

#include <QTest>
#include <QThread>

namespace {

// A job that records its start, waits until released, then records its end or fails.
QCoro::Task<int> step(QStringList *log, QString name, Completion<> release, bool fail)
{
    log->append(name + QStringLiteral(" start"));
    co_await release;
    log->append(name + QStringLiteral(" end"));
    if (fail)
        throw StateError(name + QStringLiteral(" failed"));
    co_return int(log->size());
}

QCoro::Task<int> afterDelay(Clock *clock, int ms, int value)
{
    co_await clock->delay(ms);
    co_return value;
}

QCoro::Task<QStringList> runThree(SerialChain *chain, QStringList *log, Completion<> a, Completion<> b, Completion<> c)
{
    auto first = chain->run([=] { return step(log, QStringLiteral("a"), a, false); });
    auto second = chain->run([=] { return step(log, QStringLiteral("b"), b, true); });
    auto third = chain->run([=] { return step(log, QStringLiteral("c"), c, false); });
    QStringList results;
    results << QString::number(co_await first);
    try {
        co_await second;
    } catch (const StateError &e) {
        results << e.message();
    }
    results << QString::number(co_await third);
    co_return results;
}

} // namespace

class TestAsync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serialChainKeepsOrderAndSurvivesFailures()
    {
        SerialChain chain;
        QStringList log;
        Completion<> a, b, c;
        auto all = runThree(&chain, &log, a, b, c);
        // Nothing runs inside the call that queues.
        QVERIFY(log.isEmpty());
        QVERIFY(!chain.idle());
        // Release in reverse order: each job still waits for the one before it.
        c.complete();
        b.complete();
        QTest::qWait(5);
        QCOMPARE(log, QStringList{QStringLiteral("a start")});
        a.complete();
        const auto outcome = awaitTask(std::move(all));
        QVERIFY(outcome.ok());
        QCOMPARE(log, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
        QCOMPARE(*outcome.value, (QStringList{"2", "b failed", "6"}));
        QVERIFY(chain.idle());
    }

    void serialChainIdleJobStillWaitsOneTurn()
    {
        SerialChain chain;
        QStringList log;
        Completion<> done;
        done.complete();
        auto task = chain.run([&] { return step(&log, QStringLiteral("only"), done, false); });
        QVERIFY(log.isEmpty());
        QVERIFY(awaitTask(std::move(task)).ok());
        QCOMPARE(log.size(), 2);
    }

    void withTimeoutGivesResultInTime()
    {
        FakeClock clock;
        auto task = withTimeout(afterDelay(&clock, 100, 7), 200, QStringLiteral("slow"), &clock);
        clock.advance(150);
        const auto outcome = awaitTask(std::move(task));
        QVERIFY(outcome.ok());
        QCOMPARE(*outcome.value, 7);
    }

    void withTimeoutDropsLateResult()
    {
        FakeClock clock;
        Completion<int> late;
        auto wrapped = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c; };
        auto task = withTimeout(wrapped(late), 200, QStringLiteral("No answer"), &clock);
        clock.advance(200);
        late.complete(5);
        const auto outcome = awaitTask(std::move(task));
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("No answer"));
    }

    void withTimeoutPassesErrorsOn()
    {
        Completion<int> failing;
        failing.fail(FormatError(QStringLiteral("damaged")));
        auto wrapped = [](Completion<int> c) -> QCoro::Task<int> { co_return co_await c; };
        const auto outcome = awaitTask(withTimeout(wrapped(failing), 1000));
        QVERIFY(outcome.failedWith<FormatError>());
    }

    void runOnWorkerUsesAnotherThread()
    {
        const auto outcome = awaitTask(runOnWorker([] { return QThread::currentThread(); }));
        QVERIFY(outcome.ok());
        QVERIFY(*outcome.value != QThread::currentThread());
    }

    void runOnWorkerPassesExceptionsOn()
    {
        const auto outcome = awaitTask(runOnWorker([]() -> int { throw ArgumentError(QStringLiteral("bad port")); }));
        QVERIFY(outcome.failedWith<ArgumentError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("bad port"));
    }

    void fakeClockFiresInOrder()
    {
        FakeClock clock;
        QStringList fired;
        std::unique_ptr<Timer> slow(clock.createTimer());
        std::unique_ptr<Timer> fast(clock.createTimer());
        connect(slow.get(), &Timer::timeout, this,
                [&] { fired << QStringLiteral("slow@") + QString::number(clock.nowMs() % 1000); });
        connect(fast.get(), &Timer::timeout, this,
                [&] { fired << QStringLiteral("fast@") + QString::number(clock.nowMs() % 1000); });
        slow->setSingleShot(true);
        slow->start(250);
        fast->start(100);
        clock.advance(320);
        QCOMPARE(fired, (QStringList{"fast@100", "fast@200", "slow@250", "fast@300"}));
    }

    void observableNotifiesChangesOnly()
    {
        Observable<int> value(1);
        int notified = 0;
        QObject listener;
        connect(&value, &ObservableBase::changed, &listener, [&] { ++notified; });
        value.set(1);
        value.set(2);
        value.set(2);
        value.set(3);
        QCOMPARE(notified, 2);
        QCOMPARE(value.value(), 3);
    }

    void observableTracksListeners()
    {
        Observable<double> value;
        QList<bool> seen;
        connect(&value, &ObservableBase::listenersChanged, this, [&](bool has) { seen << has; });
        QVERIFY(!value.hasListeners());
        {
            QObject first;
            QObject second;
            connect(&value, &ObservableBase::changed, &first, [] {});
            connect(&value, &ObservableBase::changed, &second, [] {});
            QVERIFY(value.hasListeners());
        }
        QVERIFY(!value.hasListeners());
        QVERIFY(seen.isEmpty()); // told on the next turn of the event loop
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QList<bool>{true, false}));
    }

    void observableListenerLeavingByItsConnection()
    {
        // Qt calls disconnectNotify with the connection lock held here: the news must wait.
        Observable<double> value;
        QList<bool> seen;
        connect(&value, &ObservableBase::listenersChanged, this, [&](bool has) { seen << has; });
        QObject listener;
        const QMetaObject::Connection connection = connect(&value, &ObservableBase::changed, &listener, [] {});
        QCoreApplication::processEvents();
        QCOMPARE(seen, QList<bool>{true});
        QVERIFY(disconnect(connection));
        QVERIFY(!value.hasListeners());
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QList<bool>{true, false}));
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
