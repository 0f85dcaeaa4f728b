#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

namespace {

// The one request of the protocol: a single line.
constexpr char raiseRequest[] = "raise\n";
constexpr int requestTimeoutMs = 2000;

} // namespace

struct SingleInstance::Private
{
    QString name;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};

QString SingleInstance::defaultName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return QDir(QDir::tempPath()).filePath(QStringLiteral("BrevadoApp-%1").arg(getuid()));
    return QDir(folder).filePath(QStringLiteral("BrevadoApp"));
}

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->name = name;
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Claim SingleInstance::claim()
{
    const QString socketPath = d->name + QStringLiteral(".socket");
    d->lock = std::make_unique<QLockFile>(d->name + QStringLiteral(".lock"));
    // A running copy's lock never ages into a stale one; a crashed copy's lock is taken over.
    d->lock->setStaleLockTime(0);
    if (!d->lock->tryLock(0)) {
        const bool running = d->lock->error() == QLockFile::LockFailedError;
        d->lock.reset();
        if (!running) {
            qWarning("Brevado: cannot create %s; running without the single-instance guard",
                     qUtf8Printable(d->name + QStringLiteral(".lock")));
            return Claim::first;
        }
        // When the running copy is still starting and not listening yet, nothing is raised.
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(requestTimeoutMs)) {
            socket.write(raiseRequest);
            socket.waitForBytesWritten(requestTimeoutMs);
            socket.disconnectFromServer();
        }
        return Claim::alreadyRunning;
    }

    // The lock proves that a socket left behind belongs to a copy that has ended.
    QLocalServer::removeServer(socketPath);
    d->server = new QLocalServer(this);
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = d->server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < qint64(sizeof(raiseRequest) - 1))
                    return;
                if (socket->read(sizeof(raiseRequest) - 1) == raiseRequest)
                    emit raiseRequested();
                socket->disconnectFromServer();
            });
            QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->disconnectFromServer(); });
        }
    });
    if (!d->server->listen(socketPath))
        qWarning("Brevado: cannot listen on %s: %s", qUtf8Printable(socketPath),
                 qUtf8Printable(d->server->errorString()));
    return Claim::first;
}

void SingleInstance::release()
{
    if (d->server) {
        d->server->close();
        delete d->server;
        d->server = nullptr;
    }
    d->lock.reset();
}
