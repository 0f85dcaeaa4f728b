#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

namespace pedalsim {

class PedalEngine;

// The pedal on the network: a TCP server whose every connection talks to the engine.
class TcpFront : public QObject
{
    Q_OBJECT
public:
    explicit TcpFront(PedalEngine *engine, QObject *parent = nullptr);

    // Listens on the address and port (0: any free port); false with errorString() when not.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 8080);
    quint16 port() const;
    QHostAddress address() const;
    QString errorString() const;

    // Paces every connection like a serial line at `baud` (0: no pacing).
    void setBaud(int baud) { m_baud = baud; }

    int connectionCount() const;
    // Ends every open connection, as a pedal leaving the network does.
    void disconnectAll();

Q_SIGNALS:
    void connectionCountChanged(int count);

private:
    void accept();

    QPointer<PedalEngine> m_engine;
    QTcpServer m_server;
    int m_baud = 0;
};

} // namespace pedalsim
