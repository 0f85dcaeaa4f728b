#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

// The platform's open and save dialogs between the app and the user's own files (preset files
// and bundles, full backups, library exports, block files). The app installs the native dialogs
// at start; tests install a fake.
class BackupFileDialogs
{
public:
    virtual ~BackupFileDialogs() = default;

    // The path of one existing file with one of `extensions` (without dots; none: any file), or
    // nothing when the user cancels. The dialog carries `title` when one is given.
    virtual QCoro::Task<std::optional<QString>> openPath(QStringList extensions, QString title = QString()) = 0;
    // The paths of the existing files the user chose, each with one of `extensions`; none when the
    // user cancels.
    virtual QCoro::Task<QStringList> openPaths(QStringList extensions) = 0;
    // The path the user chose to save under, offering `suggestedName` and files with
    // `extension` (without a dot), or nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> savePath(QString suggestedName, QString extension) = 0;

    // The dialogs in use; a StateError when none are installed.
    static BackupFileDialogs &installed();
    // Installs `dialogs` (not owned; nullptr removes them).
    static void install(BackupFileDialogs *dialogs);
};

// The whole content of one "zip" or "json" file the user picks, or nothing when cancelled; a
// file above maxChosenFileBytes is refused unread (readChosenFile).
QCoro::Task<std::optional<QByteArray>> pickBackupFile();

// Offers `suggestedName` in the save dialog filtered to the last part of `extension`, adds
// "." + `extension` to a chosen path that lacks it, and replaces that file with `bytes`, synced
// to the disk. The path written, or nothing when cancelled (nothing is written then).
QCoro::Task<std::optional<QString>> saveFileAs(QString suggestedName, QByteArray bytes, QString extension);

// saveFileAs with the extension "json".
QCoro::Task<std::optional<QString>> saveBackupFile(QString suggestedName, QByteArray bytes);
