#pragma once

#include "services/url_launcher.h"

#include <QNetworkAccessManager>
#include <QObject>

class QNetworkReply;

// The user's browser in sign-in tests. Opening an address records it and, when `follows`,
// requests it (the service's sign-in page), asks the address it is redirected to for its page
// icon and then requests that address itself, as a browser does with the app's loopback server.
class BrowserStandIn : public QObject, public UrlLauncher
{
    Q_OBJECT
public:
    bool open(const QUrl &url) override;

    // False: the browser cannot be started.
    bool starts = true;
    bool follows = true;

    QList<QUrl> opened;
    // The loopback server's answers: to the icon request and to the redirect.
    int iconStatus = 0;
    int callbackStatus = 0;
    QByteArray callbackContentType;
    QByteArray callbackPage;
    // The status of the sign-in page when it did not redirect.
    int signInStatus = 0;

private:
    void signInAnswered(QNetworkReply *reply);
    void iconAnswered(QNetworkReply *reply, const QUrl &callback);
    void callbackAnswered(QNetworkReply *reply);

    QNetworkAccessManager m_network;
};
