#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

HttpsTestServer::HttpsTestServer()
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(qobject_cast<QSslSocket *>(socket));
    });
}

std::optional<TestCertificate> testCertificate(QString *reason)
{
    static std::optional<TestCertificate> made;
    if (!made)
        made = makeTestCertificate(reason);
    return made;
}

std::optional<TestCertificate> makeTestCertificate(QString *reason)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        *reason = QStringLiteral("openssl could not make a test certificate");
        return std::nullopt;
    }
    QFile certFile(cert);
    QFile keyFile(key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("test certificate unreadable");
        return std::nullopt;
    }
    return TestCertificate{certFile.readAll(), keyFile.readAll()};
}

bool HttpsTestServer::start(QString *reason)
{
    const std::optional<TestCertificate> made = testCertificate(reason);
    if (!made)
        return false;
    const QSslCertificate certificate(made->certificate, QSsl::Pem);
    QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
    serverConfiguration.setLocalCertificate(certificate);
    serverConfiguration.setPrivateKey(QSslKey(made->key, QSsl::Rsa, QSsl::Pem));
    m_server.setSslConfiguration(serverConfiguration);

    QSslConfiguration clientConfiguration = QSslConfiguration::defaultConfiguration();
    clientConfiguration.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(clientConfiguration);

    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        *reason = m_server.errorString();
        return false;
    }
    return true;
}

void HttpsTestServer::respond(int status, QByteArray body, QByteArray contentType)
{
    m_status = status;
    m_body = std::move(body);
    m_contentType = std::move(contentType);
    m_quiet = false;
}

QByteArray HttpsTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpsTestServer::Request::path() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.first(question);
}

namespace {

HttpsTestServer::Request parseHead(const QByteArray &head)
{
    HttpsTestServer::Request request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].first(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    return request;
}

} // namespace

void HttpsTestServer::serve(QSslSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request = parseHead(buffer->first(end));
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer->size() < end + 4 + length)
            return;
        request.body = buffer->mid(end + 4, length);
        requests.append(buffer->first(end));
        received.append(request);
        buffer->clear();
        answer(socket, request);
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
}

void HttpsTestServer::answer(QSslSocket *socket, const Request &request)
{
    std::optional<Response> response;
    if (m_handler)
        response = m_handler(request);
    else if (!m_quiet)
        response = Response{m_status, m_body, m_contentType, {}, 0};
    if (!response)
        return;
    QByteArray text =
        "HTTP/1.1 " + QByteArray::number(response->status) + " Test\r\nContent-Type: " + response->contentType
        + "\r\nContent-Length: " + QByteArray::number(response->body.size()) + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : response->headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n" + response->body;
    QTimer::singleShot(response->delayMs, socket, [socket, text] {
        socket->write(text);
        socket->disconnectFromHost();
    });
}
