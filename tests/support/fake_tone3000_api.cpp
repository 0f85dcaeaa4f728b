#include "fake_tone3000_api.h"

#include <QCryptographicHash>

namespace {

QString s256(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray formEncoded(const FakeTone3000Api::Params &params)
{
    QByteArrayList pairs;
    for (const auto &[name, value] : params)
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

} // namespace

FakeTone3000Api::FakeTone3000Api()
{
    picker = [](const QString &code, const QString &state) {
        return Params{{"code", code}, {"state", state}, {"tone_id", "7"}};
    };
    m_server.handle([this](const HttpsTestServer::Request &request) { return answer(request); });
}

bool FakeTone3000Api::start(QString *reason)
{
    return m_server.start(reason);
}

QUrl FakeTone3000Api::base() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/api/v1").arg(m_server.port()));
}

void FakeTone3000Api::addTone(const Json &tone)
{
    m_tones.insert(tone.at("id").get<qint64>(), tone);
}

void FakeTone3000Api::addModel(qint64 toneId, Json model, const QString &fileName, const QByteArray &bytes)
{
    const qint64 id = model.at("id").get<qint64>();
    model["model_url"] = fileUrl(id, fileName).toStdString();
    m_files.insert(QUrl(fileUrl(id, fileName)).path(QUrl::FullyEncoded).toUtf8(), bytes);
    m_models.append({toneId, std::move(model)});
}

QString FakeTone3000Api::fileUrl(qint64 modelId, const QString &fileName) const
{
    return base().toString() + QStringLiteral("/files/%1/").arg(modelId)
           + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

void FakeTone3000Api::answerOnce(const QByteArray &methodAndTarget, HttpsTestServer::Response response)
{
    m_scripted[methodAndTarget].append(std::move(response));
}

int FakeTone3000Api::count(const QByteArray &method, const QByteArray &path) const
{
    return static_cast<int>(std::count_if(m_server.received.cbegin(), m_server.received.cend(),
                                          [&](const auto &r) { return r.method == method && r.path() == path; }));
}

FakeTone3000Api::Params FakeTone3000Api::formFields(const QByteArray &encoded)
{
    Params params;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const auto decode = [](QByteArray part) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
        };
        params.append(
            {decode(equals < 0 ? pair : pair.first(equals)), equals < 0 ? QString() : decode(pair.mid(equals + 1))});
    }
    return params;
}

QString FakeTone3000Api::field(const Params &params, const QString &name)
{
    for (const auto &[key, value] : params) {
        if (key == name)
            return value;
    }
    return {};
}

std::optional<HttpsTestServer::Response> FakeTone3000Api::answer(const HttpsTestServer::Request &request)
{
    const QByteArray key = request.method + ' ' + request.target;
    if (auto scripted = m_scripted.find(key); scripted != m_scripted.end() && !scripted->isEmpty()) {
        HttpsTestServer::Response response = scripted->takeFirst();
        if (key.endsWith("/oauth/token"))
            response.delayMs = std::max(response.delayMs, tokenDelayMs);
        return response;
    }
    const QByteArray path = request.path();
    const qsizetype question = request.target.indexOf('?');
    const Params query = question < 0 ? Params() : formFields(request.target.mid(question + 1));
    if (path == "/api/v1/oauth/authorize")
        return authorize(request);
    if (path == "/api/v1/oauth/token" && request.method == "POST")
        return token(request);
    if (m_accessToken.isEmpty() || request.header("Authorization") != "Bearer " + m_accessToken.toUtf8())
        return json(401, {{"error", "unauthorized"}});
    if (path.startsWith("/api/v1/tones/")) {
        bool ok = false;
        const qint64 id = QByteArray::fromPercentEncoding(path.mid(14)).toLongLong(&ok);
        if (!ok || !m_tones.contains(id))
            return json(404, {{"error", "Tone not found"}});
        return json(200, m_tones.value(id));
    }
    if (path == "/api/v1/models")
        return models(query);
    if (m_files.contains(path))
        return HttpsTestServer::Response{200, m_files.value(path), "application/octet-stream", {}, 0};
    return json(404, {{"error", "Not found"}});
}

HttpsTestServer::Response FakeTone3000Api::authorize(const HttpsTestServer::Request &request)
{
    lastAuthorize = formFields(request.target.mid(request.target.indexOf('?') + 1));
    const QString redirectUri = field(lastAuthorize, "redirect_uri");
    if (field(lastAuthorize, "client_id") != clientId || field(lastAuthorize, "response_type") != "code"
        || field(lastAuthorize, "code_challenge_method") != "S256" || field(lastAuthorize, "code_challenge").isEmpty()
        || !redirectUri.startsWith("http://127.0.0.1:"))
        return json(400, {{"error", "invalid_request"}});
    const QString code = QStringLiteral("code-%1").arg(m_codes.size() + 1);
    m_codes.insert(code, {field(lastAuthorize, "code_challenge"), redirectUri});
    HttpsTestServer::Response redirect{302, {}, "text/html", {}, 0};
    redirect.headers.append(
        {"Location", redirectUri.toUtf8() + '?' + formEncoded(picker(code, field(lastAuthorize, "state")))});
    return redirect;
}

HttpsTestServer::Response FakeTone3000Api::token(const HttpsTestServer::Request &request)
{
    const Params form = formFields(request.body);
    HttpsTestServer::Response refused = json(400, {{"error", "invalid_grant"}});
    refused.delayMs = tokenDelayMs;
    if (field(form, "client_id") != clientId)
        return refused;
    const QString grant = field(form, "grant_type");
    if (grant == "authorization_code") {
        const PendingCode pending = m_codes.value(field(form, "code"));
        if (pending.challenge.isEmpty() || pending.redirectUri != field(form, "redirect_uri")
            || s256(field(form, "code_verifier")) != pending.challenge)
            return refused;
        m_codes.remove(field(form, "code"));
        return issueTokens();
    }
    if (grant == "refresh_token" && !m_refreshToken.isEmpty() && field(form, "refresh_token") == m_refreshToken)
        return issueTokens();
    return refused;
}

HttpsTestServer::Response FakeTone3000Api::models(const Params &query) const
{
    const qint64 toneId = field(query, "tone_id").toLongLong();
    const bool architecture2 = field(query, "architecture") == "2";
    const int pageSize = std::max(1, field(query, "page_size").isEmpty() ? 10 : field(query, "page_size").toInt());
    const int page = std::max(1, field(query, "page").toInt());
    Json all = Json::array();
    for (const Model &model : m_models) {
        if (model.toneId == toneId && (!architecture2 || model.json.value("architecture_version", Json()) == 2))
            all.push_back(model.json);
    }
    Json data = Json::array();
    for (qsizetype i = qsizetype(page - 1) * pageSize; i < qsizetype(all.size()) && i < qsizetype(page) * pageSize; ++i)
        data.push_back(all[i]);
    const int total = static_cast<int>(all.size());
    return json(200, {{"data", data},
                      {"page", page},
                      {"page_size", pageSize},
                      {"total", total},
                      {"total_pages", (total + pageSize - 1) / pageSize}});
}

HttpsTestServer::Response FakeTone3000Api::issueTokens()
{
    ++m_issued;
    m_accessToken = QStringLiteral("at-%1").arg(m_issued);
    m_refreshToken = QStringLiteral("rt-%1").arg(m_issued);
    HttpsTestServer::Response response = json(200, {{"access_token", m_accessToken.toStdString()},
                                                    {"refresh_token", m_refreshToken.toStdString()},
                                                    {"expires_in", expiresIn},
                                                    {"token_type", "Bearer"}});
    response.delayMs = tokenDelayMs;
    return response;
}

HttpsTestServer::Response FakeTone3000Api::json(int status, const Json &body) const
{
    HttpsTestServer::Response response{status, QByteArray::fromStdString(body.dump()), "application/json", {}, 0};
    if (!deprecations.isEmpty())
        response.headers.append({"x-tone3000-deprecations", deprecations});
    return response;
}
