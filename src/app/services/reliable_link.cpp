#include "services/reliable_link.h"

#include <algorithm>

ReliableLink::ReliableLink(SendFunction send, std::function<void()> onGiveUp, Clock *clock, QObject *parent)
    : QObject(parent),
      m_send(std::move(send)),
      m_onGiveUp(std::move(onGiveUp)),
      m_clock(clock),
      m_flushTimer(clock->createTimer(this))
{
    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &Timer::timeout, this, &ReliableLink::_flush);
}

ReliableLink::~ReliableLink()
{
    // Commands still waiting must not wait forever on a link that is gone.
    dispose();
}

void ReliableLink::update(const QString &key, QVariantMap payload)
{
    if (m_disposed)
        return;
    auto pending =
        std::find_if(m_pending.begin(), m_pending.end(), [&key](const auto &entry) { return entry.first == key; });
    if (pending != m_pending.end()) {
        ++m_stats.merged;
        pending->second = std::move(payload);
    } else {
        m_pending.append({key, std::move(payload)});
    }
    if (!m_flushTimer->isActive())
        m_flushTimer->start(coalesceMs);
}

QCoro::Task<bool> ReliableLink::command(QString key, QVariantMap payload)
{
    Completion<bool> done;
    if (m_disposed)
        done.complete(false);
    else
        _send(key, std::make_shared<QVariantMap>(std::move(payload)), done);
    co_return co_await done;
}

void ReliableLink::ack(qint64 sequence)
{
    std::optional<InFlight> entry = takeInFlight(sequence);
    if (!entry)
        return;
    ++m_stats.confirmed;
    if (entry->done)
        entry->done->complete(true);
    const QString &key = entry->frame.key;
    if (m_latestByKey.value(key, 0) == sequence)
        m_latestByKey.remove(key);
}

void ReliableLink::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_flushTimer->stop();
    const QList<qint64> sequences = m_inFlight.keys();
    for (qint64 sequence : sequences) {
        std::optional<InFlight> entry = takeInFlight(sequence);
        if (entry && entry->done)
            entry->done->complete(false);
    }
    m_pending.clear();
}

void ReliableLink::_flush()
{
    const auto pending = std::exchange(m_pending, {});
    for (const auto &[key, payload] : pending)
        _send(key, std::make_shared<QVariantMap>(payload), std::nullopt);
}

void ReliableLink::_send(const QString &key, FramePayload payload, std::optional<Completion<bool>> done)
{
    const qint64 sequence = ++m_lastSequence;
    if (!done) {
        // A newer value of the key makes the older unconfirmed update pointless. A copy already
        // on its way may still arrive first; its confirmation is then ignored.
        const auto latest = m_latestByKey.constFind(key);
        if (latest != m_latestByKey.constEnd()) {
            const auto older = m_inFlight.constFind(*latest);
            if (older != m_inFlight.constEnd() && !older->done)
                takeInFlight(*latest);
        }
    }
    m_latestByKey.insert(key, sequence);

    InFlight entry{Frame{sequence, key, std::move(payload)}, std::move(done), 0, m_clock->createTimer(this)};
    entry.retry->setSingleShot(true);
    connect(entry.retry, &Timer::timeout, this, [this, sequence] { retryDue(sequence); });
    m_inFlight.insert(sequence, std::move(entry));
    _attempt(sequence);
}

void ReliableLink::_attempt(qint64 sequence)
{
    if (m_disposed)
        return;
    const auto entry = m_inFlight.constFind(sequence);
    if (entry == m_inFlight.constEnd())
        return;
    const Frame frame = entry->frame;
    ++m_stats.sent;
    m_send(frame);
    // The receiver may have confirmed the frame during the call.
    const auto still = m_inFlight.constFind(sequence);
    if (still == m_inFlight.constEnd() || m_disposed)
        return;
    still->retry->start(firstRetryMs << still->tries);
}

void ReliableLink::retryDue(qint64 sequence)
{
    if (m_disposed)
        return;
    auto entry = m_inFlight.find(sequence);
    if (entry == m_inFlight.end())
        return;
    if (entry->tries < retryLimit) {
        ++entry->tries;
        ++m_stats.resent;
        _attempt(sequence);
        return;
    }
    std::optional<InFlight> given = takeInFlight(sequence);
    ++m_stats.givenUp;
    if (given->done)
        given->done->complete(false);
    if (m_onGiveUp)
        m_onGiveUp();
}

std::optional<ReliableLink::InFlight> ReliableLink::takeInFlight(qint64 sequence)
{
    auto entry = m_inFlight.find(sequence);
    if (entry == m_inFlight.end())
        return std::nullopt;
    InFlight taken = std::move(*entry);
    m_inFlight.erase(entry);
    taken.retry->stop();
    // The timer may be the one whose signal is being delivered right now.
    taken.retry->deleteLater();
    return taken;
}
