#pragma once

#include "services/clock.h"
#include "services/errors.h"

#include <QCoreApplication>
#include <QThread>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <type_traits>
#include <variant>

// The asynchronous building blocks of the services, all on the one event loop:
// Completion (a one-shot result to await), SerialChain (one job after the other),
// withTimeout (a result in time or a TimeoutError) and runOnWorker (a blocking call on a
// short-lived thread).

namespace async_detail {

// Resumes a suspended coroutine on the next turn of the main event loop, never inside the
// caller, so that whoever completes a result is never re-entered by the awaiting code.
void resumeLater(std::coroutine_handle<> handle);

// Suspends until the next turn of the event loop.
struct NextTurn
{
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) { resumeLater(handle); }
    void await_resume() const { }
};

template<typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template<typename T>
struct TaskValue
{
    using type = void;
};
template<typename T>
struct TaskValue<QCoro::Task<T>>
{
    using type = T;
};

} // namespace async_detail

// A result that arrives later: one side completes it once, one coroutine awaits it.
// Copies share the same result. Main-thread only.
template<typename T = void>
class Completion
{
    struct State
    {
        std::optional<async_detail::Stored<T>> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : m_state(std::make_shared<State>()) { }

    bool isDone() const { return m_state->value || m_state->error; }

    template<typename... V>
    void complete(V &&...value)
    {
        if (isDone())
            return;
        if constexpr (std::is_void_v<T>)
            m_state->value.emplace();
        else
            m_state->value.emplace(std::forward<V>(value)...);
        wake();
    }

    void fail(std::exception_ptr error)
    {
        if (isDone())
            return;
        m_state->error = std::move(error);
        wake();
    }

    template<typename E>
    void fail(E error)
    {
        fail(std::make_exception_ptr(std::move(error)));
    }

    auto operator co_await() const
    {
        struct Awaiter
        {
            std::shared_ptr<State> state;
            bool await_ready() const { return state->value || state->error; }
            void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
            T await_resume()
            {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(*state->value);
            }
        };
        return Awaiter{m_state};
    }

private:
    void wake()
    {
        if (auto waiter = std::exchange(m_state->waiter, nullptr))
            async_detail::resumeLater(waiter);
    }

    std::shared_ptr<State> m_state;
};

// A chain of pending operations: each job starts after the previous one has ended, whatever its
// outcome, and never inside the call that queues it.
class SerialChain
{
public:
    SerialChain();

    // Queues `job` (a callable returning QCoro::Task<T>) and gives its result.
    template<typename Job>
    auto run(Job job) -> QCoro::Task<typename async_detail::TaskValue<std::invoke_result_t<Job>>::type>
    {
        using T = typename async_detail::TaskValue<std::invoke_result_t<Job>>::type;
        return runQueued<T>(m_queue, std::function<QCoro::Task<T>()>(std::move(job)));
    }

    // True when no job runs and none waits.
    bool idle() const;

private:
    struct Queue
    {
        bool running = false;
        std::deque<Completion<>> waiting;
        void release();
    };

    struct Turn
    {
        std::shared_ptr<Queue> queue;
        ~Turn() { queue->release(); }
    };

    static Completion<> enqueue(const std::shared_ptr<Queue> &queue);

    template<typename T>
    static QCoro::Task<T> runQueued(std::shared_ptr<Queue> queue, std::function<QCoro::Task<T>()> job)
    {
        Completion<> place = enqueue(queue);
        co_await async_detail::NextTurn{};
        co_await place;
        Turn turn{queue};
        co_return co_await job();
    }

    std::shared_ptr<Queue> m_queue;
};

namespace async_detail {

template<typename T>
QCoro::Task<> forward(QCoro::Task<T> task, Completion<T> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            done.complete();
        } else {
            done.complete(co_await task);
        }
    } catch (...) {
        done.fail(std::current_exception());
    }
}

void failOnTimeout(Timer *timer, std::function<void()> fail);

} // namespace async_detail

// Lets a task run on with nobody waiting: its result and any error are dropped, so that
// nothing escapes into the event loop. For tasks that report their own failures.
template<typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}

// The task's result when it arrives within `ms` of the clock's time, else a TimeoutError with
// `message`. A late result is dropped; the task itself runs on (there is no cancellation).
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, int ms, QString message = QStringLiteral("Timed out"),
                           Clock *clock = Clock::system())
{
    Completion<T> done;
    async_detail::forward(std::move(task), done);
    Timer *timer = clock->createTimer();
    async_detail::failOnTimeout(timer, [done, message]() mutable { done.fail(TimeoutError(message)); });
    timer->start(ms);
    struct DeleteLater
    {
        Timer *timer;
        ~DeleteLater() { timer->deleteLater(); }
    } cleanup{timer};
    co_return co_await done;
}

namespace async_detail {

void startWorker(std::function<void()> work, std::function<void()> finished);

} // namespace async_detail

// Runs a blocking call on a thread of its own and gives its result (or its exception) back on
// the event loop.
template<typename Fn>
auto runOnWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using T = std::invoke_result_t<Fn>;
    struct Outcome
    {
        std::optional<async_detail::Stored<T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completion<T> done;
    async_detail::startWorker(
        [outcome, fn = std::move(fn)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(fn());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [outcome, done]() mutable {
            if (outcome->error)
                done.fail(outcome->error);
            else if constexpr (std::is_void_v<T>)
                done.complete();
            else
                done.complete(std::move(*outcome->value));
        });
    co_return co_await done;
}
