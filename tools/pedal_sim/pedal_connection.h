#pragma once

#include "pedal_sim/wire_pace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>

namespace pedalsim {

class PedalEngine;
struct Outgoing;

// One peer of the pedal over any front: cuts the incoming bytes into command frames at each
// zero byte, answers them one at a time through the engine, and sends the answers out piece by
// piece with the pauses the fault switches ask for.
//
// At a set baud rate the connection behaves like the pedal's serial cable: a command is taken
// only once all its bytes would have crossed the line, and answers leave at the line's speed,
// a few bytes at a time.
class PedalConnection : public QObject
{
    Q_OBJECT
public:
    explicit PedalConnection(PedalEngine *engine, QObject *parent = nullptr);

    // The line's speed in both directions, 8N1; 0 (the default) carries bytes at once.
    void setBaud(int baud);

    // Bytes from the peer.
    void receive(const QByteArray &bytes);

Q_SIGNALS:
    // Bytes for the peer; the front writes them.
    void send(const QByteArray &bytes);
    // The pedal ends the link; the front closes it.
    void hangUp();

private:
    struct Frame
    {
        QByteArray bytes;
        qint64 takenAt = 0; // ns on m_clock: when its last byte has crossed the line
    };
    // Bytes on their way out that start to cross at `start`.
    struct Outbound
    {
        QByteArray bytes;
        qint64 start = 0;
    };

    void answerNext();
    void sendPieces(Outgoing outgoing, int index, bool waited);
    // Hands bytes to the line: at once, or paced.
    void transmit(const QByteArray &bytes);
    // Sends what has crossed the line by now; ends the link when asked and all has gone out.
    void drain();

    QPointer<PedalEngine> m_engine;
    QByteArray m_buffer;
    QQueue<Frame> m_frames;
    bool m_answering = false;
    bool m_closed = false;
    QElapsedTimer m_clock;
    WirePace m_in;
    WirePace m_out;
    QQueue<Outbound> m_outbound;
    bool m_endWhenSent = false;
    QTimer m_takeTimer;
    QTimer m_sendTimer;
};

} // namespace pedalsim
