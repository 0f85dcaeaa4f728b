#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <functional>
#include <optional>
#include <utility>

// The run's certificate for 127.0.0.1 and its key (PEM), made once per process with openssl;
// nothing (with a reason) when it could not be made. HttpsTestServer serves it and makes the
// process's default TLS configuration trust it, so other test servers may serve it too.
struct TestCertificate
{
    QByteArray certificate;
    QByteArray key;
};
std::optional<TestCertificate> testCertificate(QString *reason);
// Another certificate for 127.0.0.1, made anew and trusted by nobody.
std::optional<TestCertificate> makeTestCertificate(QString *reason);

// An HTTPS server on 127.0.0.1 for tests, with a certificate made for the run (openssl, once per
// process) that the process's default TLS configuration trusts. It answers every request with the set response, or
// with what a handler returns, or not at all, and records the requests it saw.
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        // As sent: path and query, percent-encoded.
        QByteArray target;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (compared without regard to case), empty when absent.
        QByteArray header(const QByteArray &name) const;
        QByteArray path() const;
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Sent after this many milliseconds.
        int delayMs = 0;
    };

    // A request's response, or nothing to leave it unanswered.
    using Handler = std::function<std::optional<Response>(const Request &)>;

    HttpsTestServer();

    // False (with a reason) when no certificate could be made.
    bool start(QString *reason);
    quint16 port() const { return m_server.serverPort(); }

    void respond(int status, QByteArray body, QByteArray contentType = "application/json");
    void stayQuiet() { m_quiet = true; }
    // Answers through `handler` from now on, in place of the set response.
    void handle(Handler handler) { m_handler = std::move(handler); }

    // Raw request heads (request line and headers) in arrival order.
    QList<QByteArray> requests;
    // The same requests, read whole (with the body that Content-Length announces).
    QList<Request> received;

private:
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const Request &request);

    QSslServer m_server;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    bool m_quiet = false;
    Handler m_handler;
};
