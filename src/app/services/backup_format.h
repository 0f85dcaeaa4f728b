#pragma once

#include "models.h"
#include "services/json.h"
#include "services/zip_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

// The full backup of a pedal: a stored ZIP holding "settings.json" (the pedal's identity, its
// pedal-wide settings and the names in every list) and one entry per occupied slot of the preset
// list and the library lists, each list in a folder of its own. Presets are named "<slot from 1>
// - <name>.pst" so that a restore can offer them by slot.

// The progress of a backup: a fraction from 0 to 1 and what is being read.
using BackupProgress = std::function<void(double fraction, QString step)>;

struct BackupResult
{
    // Files saved per kind, every kind in the order of its folder in the backup.
    QList<std::pair<LibraryKind, int>> counts;
    // One text per slot that could not be read: "<folder>/<slot name>: <reason>".
    QStringList failed;
    QByteArray zip;

    int count(LibraryKind kind) const;
};

// The settings of a backup: tree path to value, in tree order.
struct BackupSettings
{
    Json lists = Json::object();
    Json settings = Json::object();
};

struct SettingsRestoreResult
{
    // The display names of the settings the pedal did not keep, in the order they were tried.
    QStringList refused;
    int written = 0;
};

namespace pedal_content {

inline const QString kBackupSettings = QStringLiteral("settings.json");
// What a restore decodes at most, far above what a pedal holds: its pedal-wide settings with the
// names in every list come to a few dozen KB, its preset slots to 60 or fewer of about 16 KiB.
inline constexpr qsizetype maxBackupSettingsBytes = 1024 * 1024;
inline constexpr qsizetype maxBackupPresets = 256;
inline constexpr qsizetype maxBackupPresetBytes = 4 * 1024 * 1024;
inline const QString kBackupFormat = QStringLiteral("brevado-backup");
inline constexpr int kBackupVersion = 2;

// The kinds in the order of their folders.
inline constexpr LibraryKind backupKinds[] = {
    LibraryKind::presets,          LibraryKind::amps,   LibraryKind::drives, LibraryKind::parametricAmps,
    LibraryKind::parametricDrives, LibraryKind::zramps, LibraryKind::irs};

// A name from pedal data made safe as one segment of a ZIP entry path: each of < > : " / \ | ? *
// and the control characters made "_", trimmed, "_" when nothing is left.
QString entryNamePart(const QString &text);

// "presets", "amps", "drives", "parametric-amps", "parametric-drives", "zramps" or "irs".
QString backupFolder(LibraryKind kind);

// The entry path of a slot's file: "<folder>/<base name>.<extension>", not yet in `taken` (a
// " (2)", " (3)" … after the base name when it is). The base name is the slot's name as an entry
// name part, for a preset after "<slot + 1, at least two digits> - "; the extension, from the
// pedal's item type, is made an entry name part too.
QString backupEntryPath(LibraryKind kind, qint64 slot, const QString &name, const QString &extension,
                        const ZipEntries &taken);

// The text of "settings.json", indented by one space a level.
QByteArray backupSettingsText(const QDateTime &created, const QString &model, const QString &name,
                              const QString &firmware, const BackupSettings &settings);

// What a file chosen for a restore holds: a backup ZIP (more than 4 bytes starting "PK", read
// leniently) or a bare "settings.json". The document of its "settings.json" with, for a ZIP,
// "presets": one {"slot", "name", "values"} per preset file that holds values, sorted by slot.
// Fails with "not a Brevado backup"; "{0} is too large: more than {1} MB." for a "settings.json"
// above maxBackupSettingsBytes; "The backup holds {0} presets; a pedal has at most {1} preset
// slots." for more than maxBackupPresets preset files; "The presets in this backup are larger
// than {0} MB in all." above maxBackupPresetBytes; or the UTF-8 or JSON decoder's own FormatError.
Json readBackup(const QByteArray &bytes);

} // namespace pedal_content
