#include "services/https_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>
#include <qcoronetworkreply.h>

QCoro::Task<std::optional<HttpsResponse>> httpsGet(QUrl url, int timeoutMs, qint64 maxBytes, Clock *clock)
{
    if (url.scheme() != QLatin1String("https"))
        co_return std::nullopt;
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *const pending = reply.get();
    Timer *deadline = clock->createTimer(pending);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &Timer::timeout, pending, &QNetworkReply::abort);
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending, [pending, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            pending->abort();
    });
    deadline->start(timeoutMs);
    co_await qCoro(pending).waitForFinished();
    deadline->stop();
    // Link, TLS and abort errors come below the HTTP status errors, which still bring a response.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        co_return std::nullopt;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return std::nullopt;
    co_return HttpsResponse{status.toInt(), reply->readAll()};
}
