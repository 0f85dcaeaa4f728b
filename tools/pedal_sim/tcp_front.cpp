/*
 * Accepts TCP clients and gives each socket its own PedalConnection to the shared engine: bytes
 * read go to receive, and what send delivers is written and flushed at once. The sockets are
 * children of m_server, and that parentage is the record of open connections used for counting
 * them and for ending them. The baud is read in accept, so a change applies to connections
 * accepted after it.
 */
#include "pedal_sim/tcp_front.h"

#include "pedal_sim/pedal_connection.h"
#include "pedal_sim/pedal_engine.h"

#include <QTcpSocket>

namespace pedalsim {

TcpFront::TcpFront(PedalEngine *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpFront::accept);
}

bool TcpFront::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 TcpFront::port() const
{
    return m_server.serverPort();
}

QHostAddress TcpFront::address() const
{
    return m_server.serverAddress();
}

QString TcpFront::errorString() const
{
    return m_server.errorString();
}

int TcpFront::connectionCount() const
{
    return int(m_server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size());
}

void TcpFront::disconnectAll()
{
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnectFromHost();
}

void TcpFront::accept()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *connection = new PedalConnection(m_engine, socket);
        connection->setBaud(m_baud);
        connect(socket, &QTcpSocket::readyRead, connection,
                [socket, connection]() { connection->receive(socket->readAll()); });
        connect(connection, &PedalConnection::send, socket, [socket](const QByteArray &bytes) {
            socket->write(bytes);
            socket->flush();
        });
        connect(connection, &PedalConnection::hangUp, socket, [socket]() { socket->disconnectFromHost(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            // Detached first, because deleteLater leaves the socket a child of m_server until the
            // event loop runs and connectionCount would still include it.
            socket->setParent(nullptr);
            socket->deleteLater();
            Q_EMIT connectionCountChanged(connectionCount());
        });
        // Bytes may have arrived before readyRead was connected and would otherwise wait for the
        // next ones.
        if (socket->bytesAvailable() > 0)
            connection->receive(socket->readAll());
        Q_EMIT connectionCountChanged(connectionCount());
    }
}

} // namespace pedalsim
