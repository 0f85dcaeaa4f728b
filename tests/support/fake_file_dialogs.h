#pragma once

#include "services/backup_file.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Stands in for the platform's file dialogs while it lives: each dialog takes the next answer
// queued (nothing = the user cancels) and records what it was asked.
class FakeFileDialogs : public BackupFileDialogs
{
public:
    FakeFileDialogs();
    ~FakeFileDialogs() override;

    void answer(std::optional<QString> path) { m_answers.append(std::move(path)); }

    // One line per dialog shown: "open zip json", "open \"<title>\"" (any file, titled), "open
    // files nam wav" (several files: the answer's paths are separated by line breaks) or "save
    // <suggested name> <extension>".
    const QStringList &shown() const { return m_shown; }

    QCoro::Task<std::optional<QString>> openPath(QStringList extensions, QString title = QString()) override;
    QCoro::Task<QStringList> openPaths(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> savePath(QString suggestedName, QString extension) override;

private:
    std::optional<QString> next();

    QList<std::optional<QString>> m_answers;
    QStringList m_shown;
};
