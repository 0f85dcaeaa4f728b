#pragma once

#include "services/async.h"
#include "services/clock.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

// What an HTTPS GET brought back.
struct HttpsResponse
{
    int status = 0;
    QByteArray body;
};

// Request headers: name and value, in the order sent.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTPS GET: the response, or nothing when none came (no connection, a refused certificate,
// the time-out, a body longer than its bound, an address that is not https).
using HttpsGet = std::function<QCoro::Task<std::optional<HttpsResponse>>(QUrl url, int timeoutMs, qint64 maxBytes)>;

// The application's HTTPS GET: HTTP/1.1 over a TLS connection of its own, closed after the
// response, whose body is framed by its length, by chunks, or by the end of the connection. The
// time-out, on `clock`, covers the whole response. Redirects are followed unless they leave https.
QCoro::Task<std::optional<HttpsResponse>> httpsGet(QUrl url, int timeoutMs, qint64 maxBytes, Clock *clock,
                                                   HttpHeaders headers = {});
