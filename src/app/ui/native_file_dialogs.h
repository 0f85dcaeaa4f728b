#pragma once

#include "services/backup_file.h"

class QFileDialog;

// The platform's own open and save dialogs, shown window-modal over the active window with
// open(), starting in the user's documents folder; the choice arrives through the dialog's signals.
class NativeFileDialogs : public BackupFileDialogs
{
public:
    QCoro::Task<std::optional<QString>> openPath(QStringList extensions, QString title = QString()) override;
    QCoro::Task<QStringList> openPaths(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> savePath(QString suggestedName, QString extension) override;

private:
    // Shows the dialog and gives its one chosen path; the dialog deletes itself when done.
    static QCoro::Task<std::optional<QString>> choose(QFileDialog *dialog);
};
