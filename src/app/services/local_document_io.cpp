#include "services/local_document_io.h"

#include "services/app_paths.h"
#include "services/errors.h"
#include "services/utf8.h"

#include <QDir>
#include <QFile>

#if defined(_WIN32)
#include "services/win32/file_replace.h"
#else
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#endif

namespace local_document_io {
namespace {

WriteDevice &writeDevice()
{
    static WriteDevice wrap;
    return wrap;
}

SyncFile &syncFile()
{
    static SyncFile sync;
    return sync;
}

} // namespace

void overrideWriteDevice(WriteDevice wrap)
{
    writeDevice() = std::move(wrap);
}

void overrideSync(SyncFile sync)
{
    syncFile() = std::move(sync);
}

} // namespace local_document_io

namespace {

// The document's file; creates the application-support folder and its parents when missing.
QString _file(const QString &name)
{
    const QString dir = app_paths::supportDir();
    if (!QDir().mkpath(dir))
        throw StateError(QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(dir)));
    return QDir(dir).filePath(name + QStringLiteral(".json"));
}

void writeAll(QIODevice &device, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw StateError(device.errorString());
        done += written;
    }
}

// The system's text for the error of the last file call that failed.
QString lastErrorText(unsigned long code)
{
#if defined(_WIN32)
    return QString::fromStdWString(win32::systemErrorText(code));
#else
    return qt_error_string(int(code));
#endif
}

// Renames `from` over `to`, replacing an existing file in one step; 0 or the system's error code.
unsigned long renameOver(const QString &from, const QString &to)
{
#if defined(_WIN32)
    return win32::replaceRename(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()));
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
#endif
}

void writeSynced(QFile &file, const QByteArray &bytes)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(file.errorString());
    const local_document_io::WriteDevice &wrap = local_document_io::writeDevice();
    const std::unique_ptr<QIODevice> device = wrap ? wrap(&file) : nullptr;
    writeAll(device ? *device : file, bytes);
    if (!file.flush())
        throw StateError(file.errorString());
    const local_document_io::SyncFile &sync = local_document_io::syncFile();
    if (!(sync ? sync(file) : syncToDisk(file)))
        throw StateError(qt_error_string());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw StateError(file.errorString());
}

} // namespace

bool syncToDisk(QFileDevice &file)
{
#if defined(_WIN32)
    return win32::flushToDisk(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

void replaceFileDurably(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".tmp"));
    try {
        writeSynced(file, bytes);
        if (const unsigned long error = renameOver(file.fileName(), path))
            throw StateError(lastErrorText(error));
    } catch (...) {
        file.close();
        file.remove();
        throw;
    }
}

QCoro::Task<std::optional<QString>> readLocalDocument(QString name)
{
    QFile file(_file(name));
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StateError(file.errorString());
    co_return utf8::decode(bytes);
}

QCoro::Task<> writeLocalDocument(QString name, QString text)
{
    replaceFileDurably(_file(name), text.toUtf8());
    co_return;
}
