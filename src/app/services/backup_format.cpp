#include "services/backup_format.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/preset_text.h"
#include "services/utf8.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kPresetFolder = QStringLiteral("presets/");

bool isPresetEntry(const ZipEntries::Entry &entry)
{
    return entry.name.startsWith(kPresetFolder) && entry.name.endsWith(QLatin1String(".pst"));
}

QString megabytes(qsizetype bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// Refuses, before anything is decoded, more preset files or preset text than a pedal holds.
void checkPresetFiles(const ZipEntries &entries)
{
    qsizetype files = 0;
    qsizetype bytes = 0;
    for (const ZipEntries::Entry &entry : entries) {
        if (isPresetEntry(entry)) {
            ++files;
            bytes += entry.data.size();
        }
    }
    using namespace pedal_content;
    if (files > maxBackupPresets)
        throw FormatError(
            l10n::tr("The backup holds {0} presets; a pedal has at most {1} preset slots.", files, maxBackupPresets));
    if (bytes > maxBackupPresetBytes)
        throw FormatError(
            l10n::tr("The presets in this backup are larger than {0} MB in all.", megabytes(maxBackupPresetBytes)));
}

} // namespace

int BackupResult::count(LibraryKind kind) const
{
    for (const auto &[counted, number] : counts)
        if (counted == kind)
            return number;
    return 0;
}

namespace pedal_content {

QString entryNamePart(const QString &text)
{
    static const QRegularExpression special(QStringLiteral(R"([<>:"/\\|?*\x00-\x1f\x7f])"));
    QString result = text;
    result.replace(special, QStringLiteral("_"));
    result = result.trimmed();
    return result.isEmpty() ? QStringLiteral("_") : result;
}

QString backupFolder(LibraryKind kind)
{
    switch (kind) {
    case LibraryKind::presets:
        return QStringLiteral("presets");
    case LibraryKind::amps:
        return QStringLiteral("amps");
    case LibraryKind::drives:
        return QStringLiteral("drives");
    case LibraryKind::parametricAmps:
        return QStringLiteral("parametric-amps");
    case LibraryKind::parametricDrives:
        return QStringLiteral("parametric-drives");
    case LibraryKind::zramps:
        return QStringLiteral("zramps");
    case LibraryKind::irs:
        return QStringLiteral("irs");
    }
    return {};
}

QString backupEntryPath(LibraryKind kind, qint64 slot, const QString &name, const QString &extension,
                        const ZipEntries &taken)
{
    QString base = entryNamePart(name);
    if (kind == LibraryKind::presets)
        base = QStringLiteral("%1 - ").arg(slot + 1, 2, 10, QLatin1Char('0')) + base;
    const QString start = backupFolder(kind) + QLatin1Char('/') + base;
    const QString end = QLatin1Char('.') + entryNamePart(extension);
    QString path = start + end;
    for (int copy = 2; taken.contains(path); ++copy)
        path = start + QStringLiteral(" (%1)").arg(copy) + end;
    return path;
}

QByteArray backupSettingsText(const QDateTime &created, const QString &model, const QString &name,
                              const QString &firmware, const BackupSettings &settings)
{
    Json document = Json::object();
    document["format"] = json::toStd(kBackupFormat);
    document["version"] = kBackupVersion;
    document["created"] = json::toStd(created.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    document["pedal"] = Json::object();
    document["pedal"]["model"] = json::toStd(model);
    document["pedal"]["name"] = json::toStd(name);
    document["pedal"]["firmware"] = json::toStd(firmware);
    document["settings"] = settings.settings;
    document["lists"] = settings.lists;
    return QByteArray::fromStdString(document.dump(1));
}

Json readBackup(const QByteArray &bytes)
{
    const bool zip = bytes.size() > 4 && bytes.startsWith("PK");
    ZipEntries entries;
    if (zip)
        entries = unzipStore(bytes);
    else
        entries.insert(kBackupSettings, bytes);
    const FormatError notBackup(l10n::tr("not a Brevado backup"));
    if (!entries.contains(kBackupSettings))
        throw notBackup;
    const QByteArray settings = entries.value(kBackupSettings);
    if (settings.size() > maxBackupSettingsBytes)
        throw FormatError(
            l10n::tr("{0} is too large: more than {1} MB.", kBackupSettings, megabytes(maxBackupSettingsBytes)));
    Json document = json::parse(utf8::decode(settings));
    if (!document.is_object() || json::stringMember(document, "format") != kBackupFormat)
        throw notBackup;
    if (!zip)
        return document;
    checkPresetFiles(entries);

    static const QRegularExpression numbered(QStringLiteral(R"(^(\d+) - (.*)$)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QList<std::pair<qint64, Json>> presets;
    for (const ZipEntries::Entry &entry : entries) {
        if (!isPresetEntry(entry))
            continue;
        const QString base = entry.name.mid(kPresetFolder.size()).chopped(4);
        Json values = pstValues(entry.data);
        if (values.empty())
            continue;
        qint64 slot = 0;
        QString name = base;
        const QRegularExpressionMatch match = numbered.match(base);
        bool ok = false;
        const qint64 number = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        if (ok) {
            slot = number - 1;
            name = match.captured(2);
        }
        Json preset = Json::object();
        preset["slot"] = slot;
        preset["name"] = json::toStd(name);
        preset["values"] = std::move(values);
        presets.append(std::make_pair(slot, std::move(preset)));
    }
    std::stable_sort(presets.begin(), presets.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json list = Json::array();
    for (auto &[slot, preset] : presets)
        list.push_back(std::move(preset));
    document["presets"] = std::move(list);
    return document;
}

} // namespace pedal_content
