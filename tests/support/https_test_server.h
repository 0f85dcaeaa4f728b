#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>

// An HTTPS server on 127.0.0.1 for tests, with a certificate made for the run (openssl) that the
// process's default TLS configuration trusts. It answers every request with the set response,
// or not at all, and records the requests it saw.
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    HttpsTestServer();

    // False (with a reason) when no certificate could be made.
    bool start(QString *reason);
    quint16 port() const { return m_server.serverPort(); }

    void respond(int status, QByteArray body, QByteArray contentType = "application/json");
    void stayQuiet() { m_quiet = true; }

    // Raw request heads (request line and headers) in arrival order.
    QList<QByteArray> requests;

private:
    void serve(QSslSocket *socket);

    QSslServer m_server;
    QTemporaryDir m_dir;
    int m_status = 200;
    QByteArray m_body;
    QByteArray m_contentType;
    bool m_quiet = false;
};
