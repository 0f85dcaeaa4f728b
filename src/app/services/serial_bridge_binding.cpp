#include "services/serial_bridge_binding.h"

#include "brevado_serial_native.h"
#include "services/app_paths.h"
#include "services/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <atomic>
#include <mutex>

namespace serial_bridge {
namespace {

#if defined(_WIN32)
const char *const libraryFile = "brevado_serial_native.dll";
#else
const char *const libraryFile = "libbrevado_serial_native.so";
#endif

// Loads the library on first use and finds `name` in it.
QFunctionPointer resolveExport(const char *name)
{
    static std::mutex mutex;
    static QLibrary library;
    static bool anyResolved = false;
    const std::lock_guard lock(mutex);
    if (!library.isLoaded()) {
        library.setFileName(libraryPath());
        if (!library.load())
            throw StateError(library.errorString());
    }
    const QFunctionPointer function = library.resolve(name);
    if (!function) {
        // Not the bridge: unless something was bound from it already, the next call starts
        // afresh.
        const QString error =
            QStringLiteral("Cannot resolve symbol \"%1\" in %2").arg(QLatin1String(name), library.fileName());
        if (!anyResolved)
            library.unload();
        throw StateError(error);
    }
    anyResolved = true;
    return function;
}

// The export `name`, resolved at the first call and kept in `slot`.
template<typename F>
F bound(std::atomic<F> &slot, const char *name)
{
    F function = slot.load();
    if (!function) {
        function = reinterpret_cast<F>(resolveExport(name));
        slot.store(function);
    }
    return function;
}

} // namespace

QString libraryPath()
{
    return QFileInfo(QDir(app_paths::programDir()).filePath(QString::fromLatin1(libraryFile))).absoluteFilePath();
}

HANDLE openSerial(const WCHAR *path, DWORD *error)
{
    static std::atomic<decltype(&brevado_open_serial)> slot{nullptr};
    return bound(slot, "brevado_open_serial")(path, error);
}

int configureSerial(HANDLE port, DCB *dcb, const WCHAR *mode, DWORD *error)
{
    static std::atomic<decltype(&brevado_configure_serial)> slot{nullptr};
    return bound(slot, "brevado_configure_serial")(port, dcb, mode, error);
}

BOOL setTimeouts(HANDLE port, COMMTIMEOUTS *timeouts, DWORD *error)
{
    static std::atomic<decltype(&brevado_timeouts)> slot{nullptr};
    return bound(slot, "brevado_timeouts")(port, timeouts, error);
}

BOOL purge(HANDLE port, DWORD flags, DWORD *error)
{
    static std::atomic<decltype(&brevado_purge)> slot{nullptr};
    return bound(slot, "brevado_purge")(port, flags, error);
}

BOOL read(HANDLE port, void *buffer, DWORD *count, DWORD *error)
{
    static std::atomic<decltype(&brevado_read)> slot{nullptr};
    return bound(slot, "brevado_read")(port, buffer, readBytes, count, error);
}

BOOL write(HANDLE port, const void *buffer, DWORD count, DWORD *written, DWORD *error)
{
    static std::atomic<decltype(&brevado_write)> slot{nullptr};
    return bound(slot, "brevado_write")(port, buffer, count, written, error);
}

DWORD queryDevices(const WCHAR *name, WCHAR *buffer, DWORD *error)
{
    static std::atomic<decltype(&brevado_query_devices)> slot{nullptr};
    return bound(slot, "brevado_query_devices")(name, buffer, queryCapacity, error);
}

} // namespace serial_bridge
