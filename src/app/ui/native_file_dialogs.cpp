#include "ui/native_file_dialogs.h"

#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace {

// Where every dialog starts: the user's documents folder, or their home folder without one.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

QString nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return patterns.join(QLatin1Char(' '));
}

} // namespace

QCoro::Task<std::optional<QString>> NativeFileDialogs::openPath(QStringList extensions, QString title)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), title, startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!extensions.isEmpty())
        dialog->setNameFilter(nameFilter(extensions));
    return choose(dialog);
}

QCoro::Task<QStringList> NativeFileDialogs::openPaths(QStringList extensions)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QString(), startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(nameFilter(extensions));
    const int result = co_await awaitDialog(dialog);
    if (!dialog)
        co_return {};
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    co_return result == QDialog::Accepted ? files : QStringList();
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::savePath(QString suggestedName, QString extension)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), QString(), startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter({extension}));
    dialog->selectFile(suggestedName);
    return choose(dialog);
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::choose(QFileDialog *dialog)
{
    QPointer<QFileDialog> shown = dialog;
    const int result = co_await awaitDialog(dialog);
    // A dialog closed with its parent window counts as cancelled.
    if (!shown)
        co_return std::nullopt;
    const QStringList files = shown->selectedFiles();
    shown->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty() || files.constFirst().isEmpty())
        co_return std::nullopt;
    co_return files.constFirst();
}
