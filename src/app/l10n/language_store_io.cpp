#include "l10n/language_store_io.h"

#include "services/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace language_store_io {
namespace {

// The whole content of a file as text, or nothing when it cannot be read.
std::optional<QString> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(data);
}

// Replaces the file's content with `text` (UTF-8, no line end); the old content stays whole when
// the write fails.
bool writeWhole(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = text.toUtf8();
    return file.write(data) == data.size() && file.commit();
}

QString supportFile(const QString &name)
{
    return QDir(app_paths::supportDir()).filePath(name);
}

} // namespace

QCoro::Task<QString> _file()
{
    co_return supportFile(QStringLiteral("language.txt"));
}

QCoro::Task<> writeLanguage(std::optional<QString> code)
{
    const QString path = co_await _file();
    // Failures are ignored: the choice stays in effect until the program ends.
    if (!code) {
        QFile::remove(path);
        co_return;
    }
    if (QDir().mkpath(app_paths::supportDir()))
        writeWhole(path, *code);
}

QCoro::Task<std::optional<QString>> readLanguage()
{
    if (std::optional<QString> installer = co_await _fromInstaller())
        co_return installer;
    const std::optional<QString> stored = readWhole(co_await _file());
    if (!stored)
        co_return std::nullopt;
    const QString code = stored->trimmed();
    if (code.isEmpty())
        co_return std::nullopt;
    co_return code;
}

QCoro::Task<std::optional<QString>> _fromInstaller()
{
    const QFileInfo installerFile(QDir(app_paths::programDir()).filePath(QStringLiteral("install_language.txt")));
    if (!installerFile.exists())
        co_return std::nullopt;
    const std::optional<QString> installerText = readWhole(installerFile.filePath());
    const QDateTime modified = installerFile.lastModified();
    if (!installerText || !modified.isValid())
        co_return std::nullopt;
    const QString code = installerText->trimmed().toLower();
    const QString marker = code + QLatin1Char(' ') + QString::number(modified.toMSecsSinceEpoch());

    const QString markerPath = supportFile(QStringLiteral("language_installer.txt"));
    if (QFileInfo::exists(markerPath)) {
        const std::optional<QString> applied = readWhole(markerPath);
        if (!applied || applied->trimmed() == marker)
            co_return std::nullopt;
    }
    // A hand-off whose marker cannot be written is tried again on the next start.
    if (!QDir().mkpath(app_paths::supportDir()) || !writeWhole(markerPath, marker))
        co_return std::nullopt;
    if (code.isEmpty())
        co_return std::nullopt;
    co_await writeLanguage(code);
    co_return code;
}

} // namespace language_store_io
