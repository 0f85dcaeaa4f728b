#pragma once

#include "services/clock.h"
#include "services/device_service.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <qcorotask.h>

// Asks the maker's web site once per run whether a newer release of the app exists.

inline constexpr const char *appVersion = "5.0.37";
// The platform word under "downloads" in the manifest.
inline constexpr const char *updatePlatform = "windows";

// "https://<maker host>/app/latest.json".
QUrl appUpdateManifestUrl();

// A release when the manifest names a newer version with an https download for this platform;
// nothing on any problem (connection, 10 s time-out, status, damaged or incomplete manifest).
QCoro::Task<std::optional<AppRelease>> checkAppUpdate(QUrl manifest = appUpdateManifestUrl(),
                                                      Clock *clock = Clock::system());

// The release a manifest offers, or nothing (the rules of checkAppUpdate after the download).
std::optional<AppRelease> releaseFromManifest(const QByteArray &body);

bool isNewer(const QString &version);
// Trimmed, cut at the first "+" or "-", split at "."; a part that is not a number counts as 0.
QList<qint64> parseVersion(const QString &version);
