#pragma once

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/zarvo_protocol.h"

#include <QPointer>
#include <QString>
#include <QStringView>

class QuintavellorUsbService;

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

inline StateError listUnreadable()
{
    return StateError(l10n::tr("This list cannot be read from the pedal."));
}

inline StateError invalidSlotSize()
{
    return StateError(l10n::tr("Invalid slot size reported by the pedal."));
}

inline StateError savedFileNotConfirmed()
{
    return StateError(l10n::tr("The pedal did not confirm the saved file."));
}

// The write line of a controller link. The pedal reads the target between the quotes as it
// stands, backslashes and all, so the target is not JSON-escaped and a quote inside is refused.
inline QString controllerLinkLine(const QString &link, const QString &target)
{
    if (target.contains(u'"'))
        throw ArgumentError(l10n::tr("Invalid path"));
    return QStringLiteral("write ") + link + QStringLiteral(R"(:{"value":")") + target + QStringLiteral(R"("})");
}

// The value the pedal reads at `path`, from inside a list transfer.
inline QCoro::Task<std::optional<Json>> readValue(ZarvoSend send, QString path)
{
    const ZarvoTree tree = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + path));
    const ZarvoNode *node = tree.node(path);
    co_return node ? node->value() : std::nullopt;
}

// The name of the loaded preset, from inside a list transfer.
inline QCoro::Task<std::optional<QString>> readPreset(ZarvoSend send)
{
    const std::optional<Json> value = co_await readValue(send, kPresetPath);
    co_return value && value->is_string() ? std::optional<QString>(json::valueText(*value)) : std::nullopt;
}

inline StateError programTableChanged()
{
    return StateError(
        l10n::tr("The Program Change table has changed on the pedal. Check the updated assignments and try again."));
}

// The program-change table as the pedal reads it, from inside a list transfer, kept in the
// session's MIDI nodes (quintavellor_midi.cpp).
QCoro::Task<QList<int>> readProgramTable(QPointer<QuintavellorUsbService> session, ZarvoSend send);
// Writes the table and reads it back, from inside a list transfer; "The pedal did not confirm
// the Program Change table." unless the pedal holds it then.
QCoro::Task<QList<int>> writeProgramTable(QPointer<QuintavellorUsbService> session, QList<int> table, ZarvoSend send);

inline bool anySegmentStartsWith(const QString &path, QStringView prefix)
{
    for (QStringView segment : QStringView(path).split(u'\\'))
        if (segment.startsWith(prefix))
            return true;
    return false;
}
