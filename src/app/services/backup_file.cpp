#include "services/backup_file.h"

#include "services/backup_file_io.h"
#include "services/errors.h"

namespace {

BackupFileDialogs *&current()
{
    static BackupFileDialogs *dialogs = nullptr;
    return dialogs;
}

QStringList backupExtensions()
{
    return {QStringLiteral("zip"), QStringLiteral("json")};
}

} // namespace

BackupFileDialogs &BackupFileDialogs::installed()
{
    if (!current())
        throw StateError(QStringLiteral("No file dialogs available"));
    return *current();
}

void BackupFileDialogs::install(BackupFileDialogs *dialogs)
{
    current() = dialogs;
}

QCoro::Task<std::optional<QByteArray>> pickBackupFile()
{
    const std::optional<QString> path = co_await BackupFileDialogs::installed().openPath(backupExtensions());
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return readChosenFile(*path);
}

QCoro::Task<std::optional<QString>> saveFileAs(QString suggestedName, QByteArray bytes, QString extension)
{
    const std::optional<QString> chosen =
        co_await BackupFileDialogs::installed().savePath(suggestedName, filterExtension(extension));
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString path = withExtension(*chosen, extension);
    writeChosenFile(path, bytes);
    co_return path;
}

QCoro::Task<std::optional<QString>> saveBackupFile(QString suggestedName, QByteArray bytes)
{
    return saveFileAs(std::move(suggestedName), std::move(bytes), QStringLiteral("json"));
}
