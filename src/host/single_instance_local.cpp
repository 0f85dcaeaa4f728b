#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>
#include <unistd.h>

namespace {

// The protocol: a later start sends one line, the running copy raises its window and answers
// with one line.
constexpr char raiseRequest[] = "raise\n";
constexpr char raiseAnswer[] = "raised\n";
constexpr int requestTimeoutMs = 2000;

// The session's runtime folder when it is set and fit for use: a folder of this user that no one
// else may write to. Qt's own lookup would fall back to a folder shared by all the user's sessions.
QString sessionRuntimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        return {};
    const QFileInfo info(folder);
    const bool fit = info.isAbsolute() && info.isDir() && info.ownerId() == geteuid()
                     && !(info.permissions() & (QFile::WriteGroup | QFile::WriteOther));
    return fit ? folder : QString();
}

// The session's display as a part of a file name ("-:0", "-wayland-0"), or nothing.
QString displayPart()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        return {};
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.:_-]"));
    return QLatin1Char('-') + display.left(40).replace(unsafe, QStringLiteral("_"));
}

// Asks the copy listening on `socketPath` to raise its window; whether it answered in time.
bool askToRaise(const QString &socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(requestTimeoutMs))
        return false;
    socket.write(raiseRequest);
    QDeadlineTimer deadline(requestTimeoutMs);
    while (!socket.canReadLine() && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    return socket.canReadLine() && socket.readLine() == raiseAnswer;
}

} // namespace

struct SingleInstance::Private
{
    QString name;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};

QString SingleInstance::defaultName()
{
    const QString folder = sessionRuntimeFolder();
    if (!folder.isEmpty())
        return QDir(folder).filePath(QStringLiteral("BrevadoApp"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("BrevadoApp-%1%2").arg(getuid()).arg(displayPart()));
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
    const QString lockPath = d->name + QStringLiteral(".lock");
    const QString socketPath = d->name + QStringLiteral(".socket");
    d->lock = std::make_unique<QLockFile>(lockPath);
    // A running copy's lock never ages into a stale one; a crashed copy's lock is taken over.
    d->lock->setStaleLockTime(0);
    if (!d->lock->tryLock(0)) {
        const bool running = d->lock->error() == QLockFile::LockFailedError;
        d->lock.reset();
        if (!running) {
            qWarning("Brevado: cannot create %s; running without the single-instance guard", qUtf8Printable(lockPath));
            return Claim::first;
        }
        if (!askToRaise(socketPath)) {
            // For example a copy still starting, or one that hangs.
            qCritical("Brevado: another copy holds %s but did not answer; not starting a second one. End that copy "
                      "or try again once it has started.",
                      qUtf8Printable(lockPath));
            return Claim::notAnswering;
        }
        qInfo("Brevado is already running in this session; its window was brought to the front.");
        return Claim::alreadyRunning;
    }

    // The lock proves that a socket left behind belongs to a copy that has ended.
    QLocalServer::removeServer(socketPath);
    d->server = new QLocalServer(this);
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = d->server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < qint64(sizeof(raiseRequest) - 1))
                    return;
                if (socket->read(sizeof(raiseRequest) - 1) == raiseRequest) {
                    emit raiseRequested();
                    socket->write(raiseAnswer);
                }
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
