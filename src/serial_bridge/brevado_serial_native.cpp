#include "brevado_serial_native.h"

namespace {

// The error out-value: 0 after success, else the code of the call that just failed.
void report(DWORD *error, bool ok)
{
    const DWORD code = ok ? 0 : GetLastError();
    if (error)
        *error = code;
}

} // namespace

extern "C" {

int brevado_configure_serial(HANDLE port, DCB *dcb, const WCHAR *mode, DWORD *error)
{
    const bool ok = GetCommState(port, dcb) && BuildCommDCBW(mode, dcb) && SetCommState(port, dcb);
    report(error, ok);
    return ok ? 1 : 0;
}

HANDLE brevado_open_serial(const WCHAR *path, DWORD *error)
{
    const HANDLE port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    report(error, port != INVALID_HANDLE_VALUE);
    return port;
}

BOOL brevado_purge(HANDLE port, DWORD flags, DWORD *error)
{
    const BOOL result = PurgeComm(port, flags);
    report(error, result);
    return result;
}

DWORD brevado_query_devices(const WCHAR *name, WCHAR *buffer, DWORD capacity, DWORD *error)
{
    const DWORD count = QueryDosDeviceW(name, buffer, capacity);
    report(error, count != 0);
    return count;
}

BOOL brevado_read(HANDLE port, void *buffer, DWORD count, DWORD *read, DWORD *error)
{
    const BOOL result = ReadFile(port, buffer, count, read, nullptr);
    report(error, result);
    return result;
}

BOOL brevado_timeouts(HANDLE port, COMMTIMEOUTS *timeouts, DWORD *error)
{
    const BOOL result = SetCommTimeouts(port, timeouts);
    report(error, result);
    return result;
}

BOOL brevado_write(HANDLE port, const void *buffer, DWORD count, DWORD *written, DWORD *error)
{
    const BOOL result = WriteFile(port, buffer, count, written, nullptr);
    report(error, result);
    return result;
}

#if defined(_WIN32)
// The library is linked without the C runtime (KERNEL32 only), so it brings its own entry
// point, which has nothing to set up.
BOOL WINAPI DllMainCRTStartup(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif

} // extern "C"
