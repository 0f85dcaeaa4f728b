#pragma once

#include "services/errors.h"

#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <optional>
#include <qcorotask.h>
#include <type_traits>
#include <variant>

// Runs the event loop until a task ends and hands back its value or its exception
// (QCoro::waitFor does not rethrow).
template<typename T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool timedOut = false;

    bool ok() const { return value.has_value(); }
    // The exception's text, empty when the task succeeded.
    QString errorText() const { return error ? ::errorText(error) : QString(); }
    // True when the task failed with an exception of type E.
    template<typename E>
    bool failedWith() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace await_detail {

template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QPointer<QEventLoop> loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    if (loop)
        loop->quit();
}

} // namespace await_detail

template<typename T>
Outcome<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 15000)
{
    auto outcome = std::make_shared<Outcome<T>>();
    QEventLoop loop;
    await_detail::capture(std::move(task), outcome, QPointer<QEventLoop>(&loop));
    if (!outcome->value && !outcome->error) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    outcome->timedOut = !outcome->value && !outcome->error;
    return *outcome;
}

// A task that runs on while the test looks at it.
template<typename T>
struct Running
{
    std::shared_ptr<Outcome<T>> outcome = std::make_shared<Outcome<T>>();
    bool done() const { return outcome->value || outcome->error; }
    // Runs the event loop until the task ends or `timeoutMs` pass, and hands back what it has.
    Outcome<T> wait(int timeoutMs = 15000)
    {
        (void)QTest::qWaitFor([this]() { return done(); }, timeoutMs);
        return *outcome;
    }
};

template<typename T>
Running<T> startTask(QCoro::Task<T> task)
{
    Running<T> running;
    await_detail::capture(std::move(task), running.outcome, QPointer<QEventLoop>());
    return running;
}
