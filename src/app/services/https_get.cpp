#include "services/https_get.h"

#include "services/http_response_reader.h"

#include <QSslConfiguration>
#include <QSslSocket>

namespace {

constexpr int maxRedirects = 10;

// The request line's target: the path ("/" when empty) and the query, percent-encoded.
QByteArray targetOf(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(443) != 443)
        host += ':' + QByteArray::number(url.port());
    return host;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET on a TLS connection of its own, closed when the object goes.
class Exchange : public QObject
{
public:
    Exchange(const QUrl &url, const HttpHeaders &headers, qint64 maxBytes) : m_reader(maxBytes)
    {
        QByteArray request = "GET " + targetOf(url) + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
        for (const auto &[name, value] : headers)
            request += name + ": " + value + "\r\n";
        request += "Connection: close\r\n\r\n";
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
        m_socket.setSslConfiguration(configuration);
        connect(&m_socket, &QSslSocket::encrypted, this, [this, request] { m_socket.write(request); });
        connect(&m_socket, &QIODevice::readyRead, this, [this] { read(); });
        // A server that ends the body with the connection may close only its TLS session, which
        // the socket reports as the remote host closing, or the connection itself.
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                end();
            else
                finish(false);
        });
        connect(&m_socket, &QAbstractSocket::disconnected, this, [this] { end(); });
        m_socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
    }

    ~Exchange() override { m_socket.disconnect(this); }

    const HttpResponseReader &reader() const { return m_reader; }
    // Completes with whether the response was read whole.
    const Completion<bool> &finished() const { return m_finished; }

    void abort()
    {
        finish(false);
        m_socket.abort();
    }

private:
    void read()
    {
        m_reader.feed(m_socket.readAll());
        if (m_reader.state() != HttpResponseReader::State::reading)
            finish(m_reader.state() == HttpResponseReader::State::complete);
    }

    void end()
    {
        read();
        m_reader.endOfConnection();
        finish(m_reader.state() == HttpResponseReader::State::complete);
    }

    void finish(bool whole) { m_finished.complete(whole); }

    HttpResponseReader m_reader;
    Completion<bool> m_finished;
    QSslSocket m_socket;
};

} // namespace

QCoro::Task<std::optional<HttpsResponse>> httpsGet(QUrl url, int timeoutMs, qint64 maxBytes, Clock *clock,
                                                   HttpHeaders headers)
{
    // The deadline covers the whole response, redirects included.
    QObject scope;
    Exchange *current = nullptr;
    bool expired = false;
    Timer *deadline = clock->createTimer(&scope);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &Timer::timeout, &scope, [&current, &expired] {
        expired = true;
        if (current)
            current->abort();
    });
    deadline->start(timeoutMs);
    for (int redirects = 0; redirects <= maxRedirects; ++redirects) {
        if (url.scheme() != QLatin1String("https") || url.host().isEmpty() || expired)
            co_return std::nullopt;
        Exchange exchange(url, headers, maxBytes);
        current = &exchange;
        const bool whole = co_await exchange.finished();
        current = nullptr;
        if (!whole)
            co_return std::nullopt;
        const int status = exchange.reader().status();
        const QByteArray location = exchange.reader().header("Location");
        if (!isRedirect(status) || location.isEmpty())
            co_return HttpsResponse{status, exchange.reader().body()};
        url = url.resolved(QUrl::fromEncoded(location));
    }
    co_return std::nullopt;
}
