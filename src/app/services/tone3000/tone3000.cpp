#include "services/tone3000/tone3000.h"

#include "l10n/l10n.h"
#include "services/app_settings.h"
#include "services/tone3000/t3k_platform_io.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <qcoronetworkreply.h>

namespace {

// How long before its expiry an access token is renewed.
constexpr qint64 renewMarginMs = 60'000;

QString formEncoded(const QList<std::pair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[name, value] : fields)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

struct AuthorizeQuery
{
    QString clientId;
    QString redirectUri;
    QString challenge;
    QString state;
    QString format;
};

// The sign-in page of the service, asked for a tone picker of the format.
QUrl authorizeAddress(QUrl authorize, const AuthorizeQuery &query)
{
    authorize.setQuery(formEncoded({
                           {QStringLiteral("client_id"), query.clientId},
                           {QStringLiteral("redirect_uri"), query.redirectUri},
                           {QStringLiteral("response_type"), QStringLiteral("code")},
                           {QStringLiteral("code_challenge"), query.challenge},
                           {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                           {QStringLiteral("state"), query.state},
                           {QStringLiteral("prompt"), QStringLiteral("select_tone")},
                           {QStringLiteral("menubar"), QStringLiteral("true")},
                           {QStringLiteral("preview"), QStringLiteral("true")},
                           {QStringLiteral("format"), query.format},
                       }),
                       QUrl::StrictMode);
    return authorize;
}

QList<std::pair<QString, QString>> tokenFields(const QString &code, const QString &verifier, const QString &redirectUri,
                                               const QString &clientId)
{
    return {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("code_verifier"), verifier},
        {QStringLiteral("redirect_uri"), redirectUri},
        {QStringLiteral("client_id"), clientId},
    };
}

QList<std::pair<QString, QString>> refreshFields(const QString &refreshToken, const QString &clientId)
{
    return {
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), clientId},
    };
}

// A member absent or null reads as nothing; other values as their text.
std::optional<QString> textOf(const Json &object, const char *key)
{
    const Json *value = json::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    return json::valueText(*value);
}

qint64 integerOf(const Json &object, const char *key)
{
    const Json *value = json::member(object, key);
    if (!value || !value->is_number())
        throw FormatError(QStringLiteral("TONE3000: \"%1\" is not a number").arg(QLatin1String(key)));
    return value->is_number_float() ? static_cast<qint64>(std::trunc(value->get<double>())) : value->get<qint64>();
}

QString requiredText(const Json &object, const char *key)
{
    const Json *value = json::member(object, key);
    if (!value || !value->is_string())
        throw FormatError(QStringLiteral("TONE3000: \"%1\" is not a text").arg(QLatin1String(key)));
    return json::toQString(value->get<std::string>());
}

const Json &requireObject(const Json &value)
{
    if (!value.is_object())
        throw FormatError(QStringLiteral("TONE3000: the answer is not an object"));
    return value;
}

QString slug(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString result = text.toLower().replace(others, QStringLiteral("-"));
    if (result.startsWith(QLatin1Char('-')))
        result.remove(0, 1);
    if (result.endsWith(QLatin1Char('-')))
        result.chop(1);
    return result;
}

// The extension of the address's last path segment, kept only when it is a dot and 1 to 16
// letters or digits, so that a file name made from it stays one plain name.
QString extensionOf(const QString &address)
{
    static const QRegularExpression plain(QStringLiteral("^\\.[A-Za-z0-9]{1,16}$"));
    const QUrl url(address, QUrl::TolerantMode);
    const QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : QString();
    const QString segment = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : segment.mid(dot);
    return plain.match(extension).hasMatch() ? extension : QString();
}

void addModels(QList<T3kModel> &models, const Json &answer)
{
    const Json *data = answer.is_object() ? json::member(answer, "data") : nullptr;
    if (!data || !data->is_array())
        return;
    for (const Json &element : *data) {
        T3kModel model(requireObject(element));
        const qint64 id = model.id();
        if (std::none_of(models.cbegin(), models.cend(), [id](const T3kModel &known) { return known.id() == id; }))
            models.append(std::move(model));
    }
}

StateError closedError()
{
    return StateError(QStringLiteral("TONE3000 client closed"));
}

} // namespace

Tone3000Exception::Tone3000Exception(QString message, std::optional<int> status)
    : AppError(QStringLiteral("TONE3000: ") + message + (status ? QStringLiteral(" (%1)").arg(*status) : QString())),
      m_reason(std::move(message)),
      m_status(status)
{ }

qint64 T3kTone::id() const
{
    return integerOf(m_json, "id");
}

QString T3kTone::title() const
{
    return textOf(m_json, "title").value_or(QStringLiteral("Tone %1").arg(id()));
}

QString T3kTone::author() const
{
    const Json *user = json::member(m_json, "user");
    if (!user || !user->is_object())
        return {};
    const std::optional<QString> displayName = json::stringMember(*user, "display_name");
    if (displayName && !displayName->isEmpty())
        return *displayName;
    return textOf(*user, "username").value_or(QString());
}

QString T3kTone::gear() const
{
    return textOf(m_json, "gear").value_or(QString());
}

QString T3kTone::format() const
{
    return textOf(m_json, "format").value_or(QString());
}

QString T3kTone::license() const
{
    return textOf(m_json, "license").value_or(QString());
}

qint64 T3kModel::id() const
{
    return integerOf(m_json, "id");
}

QString T3kModel::name() const
{
    return textOf(m_json, "name").value_or(QStringLiteral("Model %1").arg(id()));
}

QString T3kModel::modelUrl() const
{
    return textOf(m_json, "model_url").value_or(QString());
}

std::optional<QString> T3kModel::architectureVersion() const
{
    return textOf(m_json, "architecture_version");
}

QString T3kModel::size() const
{
    return textOf(m_json, "size").value_or(QString());
}

QString T3kModel::fileName(const T3kTone &tone) const
{
    return slug(tone.title()) + QStringLiteral("--") + slug(name()) + extensionOf(modelUrl());
}

Tone3000::_Tokens Tone3000::_Tokens::fromJson(const Json &json, qint64 nowMs)
{
    requireObject(json);
    const Json *expiresIn = json::member(json, "expires_in");
    if (!expiresIn || !expiresIn->is_number())
        throw FormatError(QStringLiteral("TONE3000: \"expires_in\" is not a number"));
    const auto seconds = static_cast<qint64>(std::trunc(expiresIn->get<double>()));
    return _Tokens{requiredText(json, "access_token"), requiredText(json, "refresh_token"), nowMs + seconds * 1000};
}

Tone3000::Tone3000(QUrl apiBase, QString clientId, UrlLauncher *launcher, Clock *clock, QObject *parent)
    : QObject(parent), m_base(std::move(apiBase)), m_clientId(std::move(clientId)), m_launcher(launcher), m_clock(clock)
{ }

QString Tone3000::_b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Tone3000::_random(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return _b64(bytes);
}

QString Tone3000::_challenge(const QString &verifier)
{
    return _b64(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QCoro::Task<std::optional<T3kTone>> Tone3000::selectTone(QString format)
{
    if (m_clientId.isEmpty())
        throw Tone3000Exception(l10n::tr("publishable key (T3K_PUBLISHABLE_KEY) not set"));
    const QString verifier = _random(32);
    const QString state = _random(16);
    const QString challenge = _challenge(verifier);
    const QUrl authorize = address(QStringLiteral("/oauth/authorize"));
    const QString clientId = m_clientId;
    QPointer<Tone3000> self(this);
    std::function<QUrl(const QString &)> signInPage = [authorize, clientId, challenge, state,
                                                       format](const QString &redirectUri) {
        return authorizeAddress(authorize, {clientId, redirectUri, challenge, state, format});
    };
    const T3kAuthorization authorization = co_await t3kAuthorize(std::move(signInPage), m_launcher, m_clock);
    if (!self)
        throw closedError();

    const QMap<QString, QString> &params = authorization.params;
    const QString code = params.value(QStringLiteral("code"));
    if (params.value(QStringLiteral("closed")) == QLatin1String("true"))
        co_return std::nullopt;
    if (params.value(QStringLiteral("state")) != state)
        throw Tone3000Exception(QStringLiteral("state_mismatch"));
    if (params.value(QStringLiteral("canceled")) == QLatin1String("true") && code.isEmpty())
        co_return std::nullopt;
    if (const QString error = params.value(QStringLiteral("error")); !error.isEmpty())
        throw Tone3000Exception(error);
    if (code.isEmpty())
        throw Tone3000Exception(QStringLiteral("missing_code"));

    const Answer answer = co_await postForm(tokenFields(code, verifier, authorization.redirectUri, m_clientId));
    if (!self)
        throw closedError();
    if (answer.status != 200)
        throw Tone3000Exception(_errorOf(answer, QStringLiteral("token_exchange_failed")), answer.status);
    setTokens(_Tokens::fromJson(json::parse(answer.body), m_clock->nowMs()));
    const QString toneId = params.value(QStringLiteral("tone_id"));
    if (toneId.isEmpty())
        co_return std::nullopt;
    co_return co_await tone(toneId);
}

QCoro::Task<T3kTone> Tone3000::tone(QString id)
{
    // The id is one path segment whatever it holds. Addresses resolve "." and ".." as steps
    // through the path, so those two are refused.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw Tone3000Exception(l10n::tr("request failed"));
    const QByteArray segment = QUrl::toPercentEncoding(id);
    co_return T3kTone(requireObject(co_await _json(QStringLiteral("/tones/") + QString::fromLatin1(segment))));
}

QCoro::Task<QList<T3kModel>> Tone3000::models(qint64 toneId)
{
    const QString path = QStringLiteral("/models?tone_id=%1&page_size=300").arg(toneId);
    QPointer<Tone3000> self(this);
    QList<T3kModel> models;
    addModels(models, co_await _json(path));
    if (!self)
        throw closedError();
    // The architecture-2 listing only adds models; when it fails the first listing stands.
    Json second;
    try {
        second = co_await _json(path + QStringLiteral("&architecture=2"));
    } catch (const Tone3000Exception &) {
        co_return models;
    }
    addModels(models, second);
    co_return models;
}

QCoro::Task<QByteArray> Tone3000::download(T3kModel model)
{
    const QString failure = l10n::tr("download failed");
    const Answer answer = co_await _authed(QUrl(model.modelUrl()), failure);
    if (answer.status != 200)
        throw Tone3000Exception(failure, answer.status);
    co_return answer.body;
}

QUrl Tone3000::address(const QString &path) const
{
    return QUrl::fromEncoded(m_base.toEncoded() + path.toUtf8(), QUrl::StrictMode);
}

QCoro::Task<Tone3000::Answer> Tone3000::get(QUrl url, QString accessToken)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    co_return co_await send(std::move(request), {});
}

QCoro::Task<Tone3000::Answer> Tone3000::postForm(QList<std::pair<QString, QString>> fields)
{
    QNetworkRequest request(address(QStringLiteral("/oauth/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    co_return co_await send(std::move(request), formEncoded(fields).toLatin1());
}

// A POST when `form` is given, else a GET. Redirects are followed only to the same scheme, host
// and port, so the request's token never travels elsewhere.
QCoro::Task<Tone3000::Answer> Tone3000::send(QNetworkRequest request, QByteArray form)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = form.isNull() ? m_network.get(request) : m_network.post(request, form);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> release(
        reply, [](QNetworkReply *done) { done->deleteLater(); });
    co_await qCoro(reply).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw Tone3000ConnectionError(reply->errorString());
    Answer answer{status.toInt(), reply->readAll(), std::nullopt};
    if (reply->hasRawHeader("x-tone3000-deprecations"))
        answer.deprecations = reply->rawHeader("x-tone3000-deprecations");
    co_return answer;
}

QCoro::Task<Tone3000::Answer> Tone3000::_authed(QUrl url, QString failure)
{
    if (!m_tokens)
        throw Tone3000Exception(l10n::tr("sign-in required"), 401);
    if (url.scheme() != QLatin1String("https") || url.host() != m_base.host() || url.port(443) != m_base.port(443))
        throw Tone3000Exception(failure);
    QPointer<Tone3000> self(this);
    if (m_clock->nowMs() > m_tokens->expiryMs - renewMarginMs) {
        co_await _refresh();
        if (!self)
            throw closedError();
    }
    if (!m_tokens)
        throw Tone3000Exception(l10n::tr("sign-in required"), 401);
    Answer answer = co_await get(url, m_tokens->accessToken);
    if (!self)
        throw closedError();
    if (answer.status != 401)
        co_return answer;
    co_await _refresh();
    if (!self)
        throw closedError();
    if (!m_tokens)
        throw Tone3000Exception(l10n::tr("sign-in required"), 401);
    co_return co_await get(url, m_tokens->accessToken);
}

QCoro::Task<> Tone3000::_refresh()
{
    Completion<> done;
    m_refreshWaiters.append(done);
    if (m_refreshWaiters.size() == 1)
        runRefresh();
    co_await done;
}

// Runs one renewal and hands its outcome to every caller that waited for it.
QCoro::Task<> Tone3000::runRefresh()
{
    QPointer<Tone3000> self(this);
    std::exception_ptr failure;
    try {
        co_await renewTokens();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QList<Completion<>> waiters = std::exchange(m_refreshWaiters, {});
    for (Completion<> waiter : waiters) {
        if (failure)
            waiter.fail(failure);
        else
            waiter.complete();
    }
}

QCoro::Task<> Tone3000::renewTokens()
{
    if (!m_tokens)
        throw Tone3000Exception(l10n::tr("sign-in required"), 401);
    QPointer<Tone3000> self(this);
    const Answer answer = co_await postForm(refreshFields(m_tokens->refreshToken, m_clientId));
    if (!self)
        throw closedError();
    if (answer.status == 200) {
        setTokens(_Tokens::fromJson(json::parse(answer.body), m_clock->nowMs()));
        co_return;
    }
    if (answer.status == 400 || answer.status == 401) {
        setTokens(std::nullopt);
        throw Tone3000Exception(l10n::tr("session expired, sign in again"), answer.status);
    }
    throw Tone3000Exception(l10n::tr("could not renew the sign-in"), answer.status);
}

QCoro::Task<Json> Tone3000::_json(QString path)
{
    const QString failure = l10n::tr("request failed");
    const Answer answer = co_await _authed(address(path), failure);
    if (answer.deprecations) {
        const QByteArray line = "TONE3000 deprecations for " + path.toUtf8() + ": " + *answer.deprecations + "\n";
        std::fputs(line.constData(), stdout);
        std::fflush(stdout);
    }
    if (answer.status != 200)
        throw Tone3000Exception(_errorOf(answer, failure), answer.status);
    co_return json::parse(answer.body);
}

QString Tone3000::_errorOf(const Answer &answer, const QString &fallback)
{
    try {
        const Json body = json::parse(answer.body);
        if (body.is_object())
            return textOf(body, "error").value_or(fallback);
    } catch (const FormatError &) { }
    return fallback;
}

void Tone3000::setTokens(std::optional<_Tokens> tokens)
{
    const bool wasSignedIn = signedIn();
    m_tokens = std::move(tokens);
    if (signedIn() != wasSignedIn)
        Q_EMIT signedInChanged(signedIn());
}

Tone3000 &tone3000()
{
    static QPointer<Tone3000> client;
    if (!client) {
        QUrl base;
        base.setScheme(QStringLiteral("https"));
        base.setAuthority(app_settings::tone3000Host());
        base.setPath(QStringLiteral("/api/v1"));
        client = new Tone3000(base, app_settings::tone3000PublishableKey(), UrlLauncher::system(), Clock::system(),
                              QCoreApplication::instance());
    }
    return *client;
}
