#include "running_window.h"

namespace win32 {

void raiseWindow(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

bool raiseRunningWindow(const wchar_t *className, const wchar_t *title)
{
    HWND window = FindWindowW(className, title);
    if (!window)
        return false;
    raiseWindow(window);
    return true;
}

} // namespace win32
