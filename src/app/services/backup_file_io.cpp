#include "services/backup_file_io.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/local_document_io.h"

#include <QFile>
#include <QFileInfo>

QByteArray readChosenFile(const QString &path)
{
    std::optional<QByteArray> bytes = readChosenFile(path, maxChosenFileBytes);
    if (!bytes)
        throw FormatError(l10n::tr("{0} is too large: more than {1} MB.", QFileInfo(path).fileName(),
                                   maxChosenFileBytes / (1024 * 1024)));
    return *std::move(bytes);
}

std::optional<QByteArray> readChosenFile(const QString &path, qint64 maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(file.errorString());
    if (file.size() > maxSize)
        return std::nullopt;
    // The file may grow while it is read: read one byte past the limit to notice.
    const QByteArray bytes = file.read(std::min(maxSize, file.size()) + 1);
    if (file.error() != QFileDevice::NoError)
        throw StateError(file.errorString());
    if (bytes.size() > maxSize)
        return std::nullopt;
    return bytes;
}

void writeChosenFile(const QString &path, const QByteArray &bytes)
{
    replaceFileDurably(path, bytes);
}

QString filterExtension(const QString &extension)
{
    return extension.section(QLatin1Char('.'), -1);
}

QString withExtension(const QString &path, const QString &extension)
{
    if (path.toLower().endsWith(QLatin1Char('.') + extension.toLower()))
        return path;
    return path + QLatin1Char('.') + extension;
}
