#pragma once

#include "https_test_server.h"
#include "services/json.h"

#include <QMap>
#include <QUrl>
#include <functional>

// The TONE3000 web service for tests, served over HTTPS on 127.0.0.1 under "/api/v1": the
// sign-in page (which, like the service's tone picker, sends the browser back to the redirect
// address), the token endpoint with PKCE (S256) and rotating refresh tokens, tones, models in
// pages and model files. Everything but the sign-in page and the token endpoint needs the current
// access token. Tests script the picker's answer and single answers of any address.
class FakeTone3000Api : public QObject
{
    Q_OBJECT
public:
    using Params = QList<std::pair<QString, QString>>;

    FakeTone3000Api();

    bool start(QString *reason);
    // "https://127.0.0.1:<port>/api/v1".
    QUrl base() const;

    // The client id the service knows.
    QString clientId = QStringLiteral("t3k_pub_TestClientId0123456789abcdefghij");
    // What the picker sends back to the redirect address, given a fresh code and the state of
    // the sign-in request. By default: the code, the state and the tone id 7.
    std::function<Params(const QString &code, const QString &state)> picker;
    // The lifetime of the tokens handed out, in seconds.
    double expiresIn = 3600;
    // How long the token endpoint takes to answer.
    int tokenDelayMs = 0;
    // Sent with every answer as "x-tone3000-deprecations" when not empty.
    QByteArray deprecations;

    void addTone(const Json &tone);
    // A model of the tone whose file is served at "<base>/files/<model id>/<file name>".
    void addModel(qint64 toneId, Json model, const QString &fileName, const QByteArray &bytes);
    // The address of a model's file.
    QString fileUrl(qint64 modelId, const QString &fileName) const;

    // The next request of `target` ("GET /api/v1/tones/7", with its query if it has one) gets
    // this answer instead of the service's own. Several answers for one target go in order.
    void answerOnce(const QByteArray &methodAndTarget, HttpsTestServer::Response response);
    // The current access token stops working (the service answers 401 until it is renewed).
    void revokeAccessToken() { m_accessToken.clear(); }

    QString accessToken() const { return m_accessToken; }
    QString refreshToken() const { return m_refreshToken; }
    // The query of the last sign-in page request, decoded, in order.
    Params lastAuthorize;
    // The requests that reached the service, in order.
    const QList<HttpsTestServer::Request> &received() const { return m_server.received; }
    // How many requests for that method and path (without the query) arrived.
    int count(const QByteArray &method, const QByteArray &path) const;

    // A form body or query decoded, in order.
    static Params formFields(const QByteArray &encoded);
    static QString field(const Params &params, const QString &name);

private:
    std::optional<HttpsTestServer::Response> answer(const HttpsTestServer::Request &request);
    HttpsTestServer::Response authorize(const HttpsTestServer::Request &request);
    HttpsTestServer::Response token(const HttpsTestServer::Request &request);
    HttpsTestServer::Response models(const Params &query) const;
    HttpsTestServer::Response issueTokens();
    HttpsTestServer::Response json(int status, const Json &body) const;

    struct PendingCode
    {
        QString challenge;
        QString redirectUri;
    };

    struct Model
    {
        qint64 toneId;
        Json json;
    };

    HttpsTestServer m_server;
    QMap<qint64, Json> m_tones;
    QList<Model> m_models;
    QMap<QByteArray, QByteArray> m_files;
    QMap<QByteArray, QList<HttpsTestServer::Response>> m_scripted;
    QMap<QString, PendingCode> m_codes;
    QString m_accessToken;
    QString m_refreshToken;
    int m_issued = 0;
};
