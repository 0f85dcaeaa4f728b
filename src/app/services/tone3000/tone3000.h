#pragma once

#include "services/async.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/url_launcher.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcorotask.h>

// The client of the TONE3000 tone-sharing service: sign-in through the browser (OAuth 2
// authorization code with PKCE and a loopback redirect), the tone and model queries and the
// model downloads. Tokens live in memory only.

// A failure reported by the service or by this client: "TONE3000: <message>", followed by
// " (<status>)" when an HTTP status goes with it.
class Tone3000Exception : public AppError
{
public:
    explicit Tone3000Exception(QString message, std::optional<int> status = std::nullopt);

    const QString &reason() const { return m_reason; }
    std::optional<int> status() const { return m_status; }

private:
    QString m_reason;
    std::optional<int> m_status;
};

// A failure of the HTTPS connection itself (no network, refused connection, TLS), with the
// system's text.
class Tone3000ConnectionError : public AppError
{
public:
    using AppError::AppError;
};

// One tone as the service describes it. Getters of a value of the wrong type fail with a
// FormatError.
class T3kTone
{
public:
    explicit T3kTone(Json json) : m_json(std::move(json)) { }

    qint64 id() const;
    // "Tone <id>" when the tone has no title.
    QString title() const;
    // The user's display name, else the user name; empty without a user.
    QString author() const;
    QString gear() const;
    QString format() const;
    QString license() const;

    const Json &json() const { return m_json; }

private:
    Json m_json;
};

// One downloadable file of a tone.
class T3kModel
{
public:
    explicit T3kModel(Json json) : m_json(std::move(json)) { }

    qint64 id() const;
    // "Model <id>" when the model has no name.
    QString name() const;
    QString modelUrl() const;
    // The architecture version as text; nothing when absent or null (an IR).
    std::optional<QString> architectureVersion() const;
    // The size as text; empty when absent or null.
    QString size() const;

    // "<title slug>--<name slug><extension>": the extension of the address's last segment when
    // it is a dot and 1 to 16 letters or digits, else none.
    QString fileName(const T3kTone &tone) const;

    const Json &json() const { return m_json; }

private:
    Json m_json;
};

class Tone3000 : public QObject
{
    Q_OBJECT
public:
    // `apiBase` is the service's https address ending in "/api/v1".
    Tone3000(QUrl apiBase, QString clientId, UrlLauncher *launcher = UrlLauncher::system(),
             Clock *clock = Clock::system(), QObject *parent = nullptr);

    // Signs in anew in the browser and gives the tone the user picked in the service's picker
    // ("nam" captures or "ir" impulse responses), or nothing when the picker was closed or
    // cancelled or no tone was picked.
    QCoro::Task<std::optional<T3kTone>> selectTone(QString format);
    QCoro::Task<T3kTone> tone(QString id);
    // The first page of the tone's models, then the new ones of its architecture-2 listing.
    QCoro::Task<QList<T3kModel>> models(qint64 toneId);
    // The bytes of the model's file; the access token goes only to the service's own address.
    QCoro::Task<QByteArray> download(T3kModel model);

    bool signedIn() const { return m_tokens.has_value(); }
    // The browser the sign-in opens (tests put a stand-in).
    void setLauncher(UrlLauncher *launcher) { m_launcher = launcher; }

    // The PKCE pieces: `n` secure random bytes in base64url without "=", and the S256 challenge
    // of a verifier.
    static QString _random(int n);
    static QString _b64(const QByteArray &bytes);
    static QString _challenge(const QString &verifier);

Q_SIGNALS:
    void signedInChanged(bool signedIn);

private:
    struct _Tokens
    {
        QString accessToken;
        QString refreshToken;
        qint64 expiryMs = 0;

        static _Tokens fromJson(const Json &json, qint64 nowMs);
    };

    struct Answer
    {
        int status = 0;
        QByteArray body;
        std::optional<QByteArray> deprecations;
    };

    // Base + path; the path is already percent-encoded.
    QUrl address(const QString &path) const;
    QCoro::Task<Answer> get(QUrl url, QString accessToken);
    QCoro::Task<Answer> postForm(QList<std::pair<QString, QString>> fields);
    QCoro::Task<Answer> send(QNetworkRequest request, QByteArray form);

    // GET with the access token, refreshed first when it is about to expire and once more after
    // a 401. Refuses (with `failure`) an address that is not the service's own over https.
    QCoro::Task<Answer> _authed(QUrl url, QString failure);
    // Waits for the running refresh of the tokens, starting one when none runs.
    QCoro::Task<> _refresh();
    QCoro::Task<> runRefresh();
    QCoro::Task<> renewTokens();
    QCoro::Task<Json> _json(QString path);
    static QString _errorOf(const Answer &answer, const QString &fallback);
    void setTokens(std::optional<_Tokens> tokens);

    QNetworkAccessManager m_network;
    QUrl m_base;
    QString m_clientId;
    UrlLauncher *m_launcher;
    Clock *m_clock;
    std::optional<_Tokens> m_tokens;
    // The callers waiting for the running refresh; empty when none runs.
    QList<Completion<>> m_refreshWaiters;
};

// The one client of the process, made at its first use from the app's settings.
Tone3000 &tone3000();
