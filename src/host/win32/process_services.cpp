#include "process_services.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>
#include <objbase.h>

namespace win32 {
namespace {

void reopenOnConsole(FILE *stream, int descriptor)
{
    if (!std::freopen("CONOUT$", "w", stream))
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // Qt writes its messages through stderr, so they reach the new console from here on.
    std::ios::sync_with_stdio();
}

void initComApartment()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void terminateProcess(unsigned code)
{
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

} // namespace win32
