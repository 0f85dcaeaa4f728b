#pragma once

// brevado_serial_native: seven plain C functions over the Win32 serial-port calls. Each reports
// its outcome as its result and as a Win32 error code written through its last parameter (0 on
// success, else the code of the call that failed). The library keeps no state; a handle it
// returns belongs to the caller, who closes it. Calls block as the port's time-outs allow.

#include "win32_serial.h"

#if defined(_WIN32)
#define BREVADO_SERIAL_EXPORT
#else
#define BREVADO_SERIAL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// GetCommState, BuildCommDCBW(mode), SetCommState, stopping at the first failure: 1 or 0.
BREVADO_SERIAL_EXPORT int brevado_configure_serial(HANDLE port, DCB *dcb, const WCHAR *mode, DWORD *error);
// Opens a port for reading and writing, unshared and synchronous: the handle, or
// INVALID_HANDLE_VALUE.
BREVADO_SERIAL_EXPORT HANDLE brevado_open_serial(const WCHAR *path, DWORD *error);
BREVADO_SERIAL_EXPORT BOOL brevado_purge(HANDLE port, DWORD flags, DWORD *error);
// QueryDosDeviceW: the count of characters stored, 0 on failure.
BREVADO_SERIAL_EXPORT DWORD brevado_query_devices(const WCHAR *name, WCHAR *buffer, DWORD capacity, DWORD *error);
BREVADO_SERIAL_EXPORT BOOL brevado_read(HANDLE port, void *buffer, DWORD count, DWORD *read, DWORD *error);
BREVADO_SERIAL_EXPORT BOOL brevado_timeouts(HANDLE port, COMMTIMEOUTS *timeouts, DWORD *error);
BREVADO_SERIAL_EXPORT BOOL brevado_write(HANDLE port, const void *buffer, DWORD count, DWORD *written, DWORD *error);

} // extern "C"
