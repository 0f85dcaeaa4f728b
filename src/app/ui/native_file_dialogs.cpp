#include "ui/native_file_dialogs.h"

#include "services/async.h"

#include <QApplication>
#include <QFileDialog>

namespace {

QString nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return patterns.join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<std::optional<QString>> NativeFileDialogs::openPath(QStringList extensions)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(extensions));
    return choose(dialog);
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::savePath(QString suggestedName, QString extension)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter({extension}));
    dialog->selectFile(suggestedName);
    return choose(dialog);
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::choose(QFileDialog *dialog)
{
    Completion<std::optional<QString>> chosen;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.constFirst().isEmpty())
            chosen.complete(files.constFirst());
        else
            chosen.complete(std::nullopt);
        dialog->deleteLater();
    });
    // A dialog closed with its parent window counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    dialog->open();
    co_return co_await chosen;
}
