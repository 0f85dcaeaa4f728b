#pragma once

#include "win32_serial.h"

#include <QString>

// The app's binding of the serial port bridge (brevado_serial_native beside the program). Each
// function binds its export by name at its first call and keeps it; a missing library or export
// throws StateError with the loader's text. The calls block: use them on worker threads only.
// Each passes the error out-value through and returns the export's result.
namespace serial_bridge {

// The bridge's file, by absolute path in the program's folder.
QString libraryPath();

HANDLE openSerial(const WCHAR *path, DWORD *error);
int configureSerial(HANDLE port, DCB *dcb, const WCHAR *mode, DWORD *error);
BOOL setTimeouts(HANDLE port, COMMTIMEOUTS *timeouts, DWORD *error);
BOOL purge(HANDLE port, DWORD flags, DWORD *error);

// Reads into a buffer of readBytes bytes.
inline constexpr DWORD readBytes = 32768;
BOOL read(HANDLE port, void *buffer, DWORD *count, DWORD *error);
BOOL write(HANDLE port, const void *buffer, DWORD count, DWORD *written, DWORD *error);

// Lists into a buffer of queryCapacity characters.
inline constexpr DWORD queryCapacity = 65536;
DWORD queryDevices(const WCHAR *name, WCHAR *buffer, DWORD *error);

} // namespace serial_bridge
