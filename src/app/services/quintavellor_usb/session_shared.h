#pragma once

#include "l10n/l10n.h"
#include "services/errors.h"

#include <QString>
#include <QStringView>

// What several parts of the real pedal's session share: node paths and the errors they raise
// alike.

inline const QString kPresetPath = QStringLiteral("root\\app\\preset");
inline const QString kRouterPath = QStringLiteral("root\\app\\router");
inline const QString kWifiPath = QStringLiteral("root\\sys\\wifi");
inline const QString kWifiNamePath = QStringLiteral("root\\sys\\wifi\\ssid");
inline const QString kWifiStatePath = QStringLiteral("root\\sys\\wifi\\state");
inline const QString kTunerRefPath = QStringLiteral("root\\settings\\tuner\\tuner\\ref");
// After a list path in `lists`: the name in every slot, "" for an empty one.
inline const QString kSlotsSuffix = QStringLiteral("#slots");

inline StateError connectionClosed()
{
    return StateError(l10n::tr("Connection closed"));
}

inline StateError unexpectedReply()
{
    return StateError(l10n::tr("Unexpected reply from the pedal."));
}

// The write line of a controller link. The pedal reads the target between the quotes as it
// stands, backslashes and all, so the target is not JSON-escaped and a quote inside is refused.
inline QString controllerLinkLine(const QString &link, const QString &target)
{
    if (target.contains(u'"'))
        throw ArgumentError(l10n::tr("Invalid path"));
    return QStringLiteral("write ") + link + QStringLiteral(R"(:{"value":")") + target + QStringLiteral(R"("})");
}

inline bool anySegmentStartsWith(const QString &path, QStringView prefix)
{
    for (QStringView segment : QStringView(path).split(u'\\'))
        if (segment.startsWith(prefix))
            return true;
    return false;
}
