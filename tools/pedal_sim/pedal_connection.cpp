/*
 * Turns a byte stream into answers given one at a time. receive cuts frames and queues them with
 * the time they may be taken, answerNext hands the oldest to the engine, and sendPieces passes the
 * answer to transmit, which emits it at once or queues it for drain. m_answering holds back the
 * next command until the last piece of the current answer is handed over, and m_closed makes
 * further input ignored.
 */
#include "pedal_sim/pedal_connection.h"

#include "pedal_sim/pedal_engine.h"

#include <algorithm>
#include <utility>

namespace pedalsim {

namespace {

// How often paced bytes are sent out: a few bytes at a time at serial speeds.
constexpr int sendEveryMs = 2;

} // namespace

PedalConnection::PedalConnection(PedalEngine *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    m_clock.start();
    m_takeTimer.setSingleShot(true);
    m_takeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_takeTimer, &QTimer::timeout, this, &PedalConnection::answerNext);
    m_sendTimer.setInterval(sendEveryMs);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &PedalConnection::drain);
}

void PedalConnection::setBaud(int baud)
{
    m_in = WirePace(baud);
    m_out = WirePace(baud);
}

void PedalConnection::receive(const QByteArray &bytes)
{
    if (m_closed)
        return;
    const qint64 start = m_in.carry(m_clock.nsecsElapsed(), bytes.size());
    qsizetype from = 0;
    for (qsizetype zero = bytes.indexOf('\0'); zero >= 0; zero = bytes.indexOf('\0', from)) {
        m_buffer += bytes.mid(from, zero - from);
        // Cutting at maxCommandBytes + 1, that is 9,000 bytes, leaves an overlong frame too long
        // for the engine's size check. zero + 1 counts the ending zero byte into the crossing
        // time.
        m_frames.enqueue({m_buffer.left(maxCommandBytes + 1), m_in.crossedAt(start, zero + 1)});
        m_buffer.clear();
        from = zero + 1;
    }
    // A frame longer than any command is kept only as far as needed to refuse it.
    m_buffer += bytes.mid(from, maxCommandBytes + 1 - m_buffer.size());
    answerNext();
}

void PedalConnection::answerNext()
{
    if (m_answering || m_closed || m_frames.isEmpty() || !m_engine)
        return;
    const qint64 wait = m_frames.head().takenAt - m_clock.nsecsElapsed();
    if (wait > 0) {
        // Rounds up to whole milliseconds, so 1,200,000 ns waits 2 ms; rounding down would wake
        // before the frame is due.
        m_takeTimer.start(int((wait + 999'999) / 1'000'000));
        return;
    }
    m_answering = true;
    sendPieces(m_engine->answer(m_frames.dequeue().bytes), 0, false);
}

void PedalConnection::sendPieces(Outgoing outgoing, int index, bool waited)
{
    for (; index < outgoing.pieces.size(); ++index, waited = false) {
        if (m_closed)
            return;
        const Piece &piece = outgoing.pieces[index];
        // The timer resumes at the same index with waited set, so the pause is not taken twice;
        // the loop step clears it for the next piece.
        if (piece.delayMs > 0 && !waited) {
            QTimer::singleShot(piece.delayMs, this, [this, outgoing, index]() { sendPieces(outgoing, index, true); });
            return;
        }
        transmit(piece.bytes);
    }
    if (m_closed)
        return;
    m_answering = false;
    // drain hangs up right away when nothing is outbound; otherwise a later tick of the send timer
    // does it after the last byte.
    if (outgoing.closeAfter) {
        m_closed = true;
        m_frames.clear();
        m_endWhenSent = true;
        drain();
        return;
    }
    // Going through the event loop keeps a long queue of frames from nesting these calls ever
    // deeper.
    QTimer::singleShot(0, this, &PedalConnection::answerNext);
}

void PedalConnection::transmit(const QByteArray &bytes)
{
    if (!m_out.paced()) {
        Q_EMIT send(bytes);
        return;
    }
    m_outbound.enqueue({bytes, m_out.carry(m_clock.nsecsElapsed(), bytes.size())});
    if (!m_sendTimer.isActive())
        m_sendTimer.start();
}

void PedalConnection::drain()
{
    const qint64 now = m_clock.nsecsElapsed();
    QByteArray ready;
    while (!m_outbound.isEmpty()) {
        Outbound &next = m_outbound.head();
        const qsizetype count = qsizetype(std::min<qint64>(m_out.crossedBy(next.start, now), next.bytes.size()));
        ready += next.bytes.left(count);
        if (count < next.bytes.size()) {
            next.bytes.remove(0, count);
            // The rest gets its own start: of 10 bytes with 4 crossed, 6 stay queued, timed from
            // where the fourth ended.
            next.start = m_out.crossedAt(next.start, count);
            break;
        }
        m_outbound.dequeue();
    }
    if (!ready.isEmpty())
        Q_EMIT send(ready);
    if (!m_outbound.isEmpty())
        return;
    m_sendTimer.stop();
    if (std::exchange(m_endWhenSent, false))
        Q_EMIT hangUp();
}

} // namespace pedalsim
