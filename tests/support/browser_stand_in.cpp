#include "browser_stand_in.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QNetworkRequest browserRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0 (stand-in)"));
    request.setRawHeader("Accept", "text/html,*/*");
    return request;
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

bool BrowserStandIn::open(const QUrl &url)
{
    opened.append(url);
    if (!starts)
        return false;
    if (follows) {
        QNetworkReply *reply = m_network.get(browserRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply] { signInAnswered(reply); });
    }
    return true;
}

void BrowserStandIn::signInAnswered(QNetworkReply *reply)
{
    reply->deleteLater();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (location.isEmpty()) {
        signInStatus = statusOf(reply);
        return;
    }
    const QUrl callback = reply->url().resolved(location);
    QNetworkReply *icon = m_network.get(browserRequest(callback.resolved(QUrl(QStringLiteral("/favicon.ico")))));
    connect(icon, &QNetworkReply::finished, this, [this, icon, callback] { iconAnswered(icon, callback); });
}

void BrowserStandIn::iconAnswered(QNetworkReply *reply, const QUrl &callback)
{
    reply->deleteLater();
    iconStatus = statusOf(reply);
    QNetworkReply *page = m_network.get(browserRequest(callback));
    connect(page, &QNetworkReply::finished, this, [this, page] { callbackAnswered(page); });
}

void BrowserStandIn::callbackAnswered(QNetworkReply *reply)
{
    reply->deleteLater();
    callbackStatus = statusOf(reply);
    callbackContentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    callbackPage = reply->readAll();
}
