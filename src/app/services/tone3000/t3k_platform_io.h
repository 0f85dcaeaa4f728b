#pragma once

#include "services/clock.h"
#include "services/url_launcher.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <qcorotask.h>

// The platform half of the TONE3000 client: the browser sign-in's loopback wait and the saving
// of downloads.

// What the browser brought back to the loopback server.
struct T3kAuthorization
{
    // The callback's query parameters, decoded.
    QMap<QString, QString> params;
    // "http://127.0.0.1:<port>/callback".
    QString redirectUri;
};

// Serves one sign-in redirect: binds a one-shot HTTP server to 127.0.0.1 on a free port, opens
// `authorizeUrl(redirect address)` in the browser and waits for the browser's request of
// "/callback". Other paths are answered 404; each request is limited in size and time. Fails
// with a StateError when the browser cannot be opened and with a TimeoutError after 600 s
// without a request. The server is gone when this ends.
QCoro::Task<T3kAuthorization> t3kAuthorize(std::function<QUrl(const QString &redirectUri)> authorizeUrl,
                                           UrlLauncher *launcher = UrlLauncher::system(),
                                           Clock *clock = Clock::system());

// Writes a download to Documents/Brevado/TONE3000 below USERPROFILE, else HOME, else the
// current folder, replacing a file of that name through replaceFileDurably (a save that fails
// leaves the earlier file as it was), and gives the full path. `fileName` must be a plain name
// (ArgumentError otherwise), so the file never leaves that folder.
QCoro::Task<QString> t3kSaveFile(QString fileName, QByteArray bytes);
