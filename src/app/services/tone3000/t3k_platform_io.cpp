#include "services/tone3000/t3k_platform_io.h"

#include "services/async.h"
#include "services/errors.h"
#include "services/local_document_io.h"

#include <QDir>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

// How long the sign-in waits for the browser's next request.
constexpr int waitLimitMs = 600'000;
// What one request to the loopback server may take: a request head, sent within this time.
constexpr qsizetype requestSizeLimit = 32 * 1024;
constexpr int requestTimeLimitMs = 10'000;

QString timeoutText()
{
    return QStringLiteral("Accesso TONE3000 non completato entro 10 minuti");
}

QByteArray callbackPage()
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width\"><title>TONE3000</title></head>\n"
                          "<body style=\"font-family: sans-serif; padding: 32px\">"
                          "Fatto. Puoi chiudere questa finestra e tornare all\u2019app Brevado.</body></html>\n")
        .toUtf8();
}

QByteArray response(const QByteArray &status, const QByteArray &contentType = {}, const QByteArray &body = {})
{
    QByteArray text = "HTTP/1.1 " + status + "\r\n";
    if (!contentType.isEmpty())
        text += "Content-Type: " + contentType + "\r\n";
    return text + "Content-Length: " + QByteArray::number(body.size())
           + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// The bytes before the first `stop`, or all of them.
QByteArray upTo(const QByteArray &bytes, char stop)
{
    const qsizetype at = bytes.indexOf(stop);
    return at < 0 ? bytes : bytes.first(at);
}

// The query of a request target, decoded like a form ("+" is a blank).
QMap<QString, QString> queryParameters(const QByteArray &query)
{
    QMap<QString, QString> params;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        params.insert(decode(upTo(pair, '=')), equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return params;
}

// The one-shot HTTP server of a sign-in on 127.0.0.1. Requests are read side by side (a
// browser may hold idle connections open) and handled in the order their heads complete.
class CallbackServer : public QObject
{
public:
    explicit CallbackServer(Clock *clock) : m_clock(clock), m_wait(clock->createTimer(this))
    {
        if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), 0))
            throw StateError(m_server.errorString());
        m_wait->setSingleShot(true);
        connect(m_wait, &Timer::timeout, this, [this] { m_done.fail(TimeoutError(timeoutText())); });
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &CallbackServer::accept);
        connect(&m_server, &QTcpServer::acceptError, this, [this] { m_done.fail(TimeoutError(timeoutText())); });
        m_wait->start(waitLimitMs);
    }

    quint16 port() const { return m_server.serverPort(); }
    const Completion<QMap<QString, QString>> &callback() const { return m_done; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            Timer *limit = m_clock->createTimer(socket);
            limit->setSingleShot(true);
            connect(limit, &Timer::timeout, socket, [socket] { drop(socket); });
            connect(socket, &QIODevice::readyRead, this, [this, socket, head] { read(socket, *head); });
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            limit->start(requestTimeLimitMs);
        }
    }

    void read(QTcpSocket *socket, QByteArray &head)
    {
        head += socket->read(requestSizeLimit + 1 - head.size());
        if (m_done.isDone())
            return;
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (head.size() > requestSizeLimit)
                answerAndClose(socket, response("431 Request Header Fields Too Large"));
            return;
        }
        socket->disconnect(this);
        handle(socket, head.left(end));
    }

    void handle(QTcpSocket *socket, const QByteArray &head)
    {
        const QList<QByteArray> requestLine = upTo(head, '\r').split(' ');
        const QByteArray target = upTo(requestLine.size() == 3 ? requestLine[1] : QByteArray(), '#');
        const qsizetype question = target.indexOf('?');
        if (upTo(target, '?') != "/callback") {
            answerAndClose(socket, response("404 Not Found"));
            m_wait->start(waitLimitMs);
            return;
        }
        // The page must reach the browser although the server closes at once: the connection
        // leaves the server's care and ends on its own (or at its time limit).
        socket->setParent(nullptr);
        answerAndClose(socket, response("200 OK", "text/html; charset=utf-8", callbackPage()));
        m_server.close();
        m_wait->stop();
        m_done.complete(question < 0 ? QMap<QString, QString>() : queryParameters(target.mid(question + 1)));
    }

    static void answerAndClose(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->disconnectFromHost();
    }

    static void drop(QTcpSocket *socket)
    {
        socket->abort();
        socket->deleteLater();
    }

    Clock *m_clock;
    QTcpServer m_server;
    Timer *m_wait;
    Completion<QMap<QString, QString>> m_done;
};

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<T3kAuthorization> t3kAuthorize(std::function<QUrl(const QString &redirectUri)> authorizeUrl,
                                           UrlLauncher *launcher, Clock *clock)
{
    CallbackServer server(clock);
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/callback").arg(server.port());
    if (!launcher->open(authorizeUrl(redirectUri)))
        throw StateError(QStringLiteral("Impossibile aprire il browser per TONE3000."));
    QMap<QString, QString> params = co_await server.callback();
    co_return T3kAuthorization{std::move(params), redirectUri};
}

QCoro::Task<QString> t3kSaveFile(QString fileName, QByteArray bytes)
{
    if (!isPlainFileName(fileName))
        throw ArgumentError(QStringLiteral("Not a plain file name: %1").arg(fileName));
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QStringLiteral(".");
    const QString folder = QDir(home).filePath(QStringLiteral("Documents/Brevado/TONE3000"));
    const QString path = QDir(folder).filePath(fileName);
    QCoro::Task<> writing = runOnWorker([folder, path, bytes] {
        if (!QDir().mkpath(folder))
            throw StateError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
        replaceFileDurably(path, bytes);
    });
    co_await std::move(writing);
    co_return QDir::toNativeSeparators(path);
}
