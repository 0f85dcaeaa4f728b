#pragma once

#include "services/async.h"
#include "services/clock.h"

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <optional>

// What an HTTPS GET brought back.
struct HttpsResponse
{
    int status = 0;
    QByteArray body;
};

// One HTTPS GET: the response, or nothing when none came (no connection, a refused certificate,
// the time-out, a body longer than its bound, an address that is not https).
using HttpsGet = std::function<QCoro::Task<std::optional<HttpsResponse>>(QUrl url, int timeoutMs, qint64 maxBytes)>;

// The application's HTTPS GET: a client made for the request and closed after it; the time-out,
// on `clock`, covers the whole response. Redirects are followed unless they leave https.
QCoro::Task<std::optional<HttpsResponse>> httpsGet(QUrl url, int timeoutMs, qint64 maxBytes, Clock *clock);
