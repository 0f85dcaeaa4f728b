#include "pedal_sim/pedal_connection.h"

#include "pedal_sim/pedal_engine.h"

#include <QTimer>

namespace pedalsim {

PedalConnection::PedalConnection(PedalEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) { }

void PedalConnection::receive(const QByteArray &bytes)
{
    if (m_closed)
        return;
    qsizetype start = 0;
    for (qsizetype zero = bytes.indexOf('\0'); zero >= 0; zero = bytes.indexOf('\0', start)) {
        m_buffer += bytes.mid(start, zero - start);
        m_frames.enqueue(m_buffer.left(maxCommandBytes + 1));
        m_buffer.clear();
        start = zero + 1;
    }
    // A frame longer than any command is kept only as far as needed to refuse it.
    m_buffer += bytes.mid(start, maxCommandBytes + 1 - m_buffer.size());
    answerNext();
}

void PedalConnection::answerNext()
{
    if (m_answering || m_closed || m_frames.isEmpty() || !m_engine)
        return;
    m_answering = true;
    sendPieces(m_engine->answer(m_frames.dequeue()), 0, false);
}

void PedalConnection::sendPieces(Outgoing outgoing, int index, bool waited)
{
    for (; index < outgoing.pieces.size(); ++index, waited = false) {
        if (m_closed)
            return;
        const Piece &piece = outgoing.pieces[index];
        if (piece.delayMs > 0 && !waited) {
            QTimer::singleShot(piece.delayMs, this, [this, outgoing, index]() { sendPieces(outgoing, index, true); });
            return;
        }
        Q_EMIT send(piece.bytes);
    }
    if (m_closed)
        return;
    m_answering = false;
    if (outgoing.closeAfter) {
        m_closed = true;
        m_frames.clear();
        Q_EMIT hangUp();
        return;
    }
    QTimer::singleShot(0, this, &PedalConnection::answerNext);
}

} // namespace pedalsim
