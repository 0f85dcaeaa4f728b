#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQueue>

namespace pedalsim {

class PedalEngine;
struct Outgoing;

// One peer of the pedal over any front: cuts the incoming bytes into command frames at each
// zero byte, answers them one at a time through the engine, and sends the answers out piece by
// piece with the pauses the fault switches ask for.
class PedalConnection : public QObject
{
    Q_OBJECT
public:
    explicit PedalConnection(PedalEngine *engine, QObject *parent = nullptr);

    // Bytes from the peer.
    void receive(const QByteArray &bytes);

Q_SIGNALS:
    // Bytes for the peer; the front writes them.
    void send(const QByteArray &bytes);
    // The pedal ends the link; the front closes it.
    void hangUp();

private:
    void answerNext();
    void sendPieces(Outgoing outgoing, int index, bool waited);

    QPointer<PedalEngine> m_engine;
    QByteArray m_buffer;
    QQueue<QByteArray> m_frames;
    bool m_answering = false;
    bool m_closed = false;
};

} // namespace pedalsim
