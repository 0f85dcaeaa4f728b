#include "services/app_updates.h"

#include "l10n/l10n.h"
#include "services/app_settings.h"
#include "services/errors.h"
#include "services/https_get.h"
#include "services/json.h"

#include <QRegularExpression>

namespace {

constexpr int wholeResponseTimeoutMs = 10'000;
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxManifestBytes = 1024 * 1024;

QString textOf(const Json &value)
{
    return value.is_null() ? QString() : json::valueText(value);
}

QString notesFor(const Json *notes)
{
    if (!notes)
        return {};
    if (!notes->is_object())
        return textOf(*notes);
    if (const Json *local = json::member(*notes, json::toStd(Language::current()).c_str()))
        return textOf(*local);
    if (const Json *english = json::member(*notes, "en"))
        return textOf(*english);
    return notes->empty() ? QString() : textOf(notes->begin().value());
}

} // namespace

QUrl appUpdateManifestUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(app_settings::makerHost());
    url.setPath(QStringLiteral("/app/latest.json"));
    return url;
}

QList<qint64> parseVersion(const QString &version)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    QString text = version.trimmed();
    const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    if (cut >= 0)
        text.truncate(cut);
    QList<qint64> numbers;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 number = digits.match(part).hasMatch() ? part.toLongLong(&ok) : 0;
        numbers.append(ok ? number : 0);
    }
    return numbers;
}

bool isNewer(const QString &version)
{
    const QList<qint64> offered = parseVersion(version);
    const QList<qint64> running = parseVersion(QString::fromLatin1(appVersion));
    for (int i = 0; i < 3; ++i) {
        const qint64 a = offered.value(i, 0);
        const qint64 b = running.value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

std::optional<AppRelease> releaseFromManifest(const QByteArray &body)
{
    Json manifest;
    try {
        manifest = json::parse(body);
    } catch (const FormatError &) {
        return std::nullopt;
    }
    if (!manifest.is_object())
        return std::nullopt;
    const Json *versionValue = json::member(manifest, "version");
    const QString version = versionValue ? textOf(*versionValue) : QString();
    if (version.isEmpty() || !isNewer(version))
        return std::nullopt;
    const Json *downloads = json::member(manifest, "downloads");
    if (!downloads || !downloads->is_object())
        return std::nullopt;
    const std::optional<QString> download = json::stringMember(*downloads, updatePlatform);
    if (!download || !download->startsWith(QLatin1String("https://")))
        return std::nullopt;
    return AppRelease{version, notesFor(json::member(manifest, "notes")), *download};
}

QCoro::Task<std::optional<AppRelease>> checkAppUpdate(QUrl manifest, Clock *clock)
{
    // A connection for this one request, closed when the check ends.
    QCoro::Task<std::optional<HttpsResponse>> getting =
        httpsGet(manifest, wholeResponseTimeoutMs, maxManifestBytes, clock, {{"Cache-Control", "no-cache"}});
    const std::optional<HttpsResponse> response = co_await std::move(getting);
    if (!response || response->status != 200)
        co_return std::nullopt;
    co_return releaseFromManifest(response->body);
}
