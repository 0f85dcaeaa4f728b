#include "services/async.h"

#include <QPointer>
#include <QTimer>

namespace async_detail {

void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
}

void failOnTimeout(Timer *timer, std::function<void()> fail)
{
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, timer, std::move(fail));
}

void startWorker(std::function<void()> work, std::function<void()> finished)
{
    QThread *thread = QThread::create(std::move(work));
    // The finished handler runs on the main thread, after the worker has stored its outcome.
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), std::move(finished));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace async_detail

SerialChain::SerialChain() : m_queue(std::make_shared<Queue>()) { }

bool SerialChain::idle() const
{
    return !m_queue->running && m_queue->waiting.empty();
}

Completion<> SerialChain::enqueue(const std::shared_ptr<Queue> &queue)
{
    Completion<> turn;
    queue->waiting.push_back(turn);
    if (!queue->running) {
        queue->running = true;
        queue->waiting.front().complete();
        queue->waiting.pop_front();
    }
    return turn;
}

void SerialChain::Queue::release()
{
    running = false;
    if (waiting.empty())
        return;
    running = true;
    Completion<> next = waiting.front();
    waiting.pop_front();
    next.complete();
}
