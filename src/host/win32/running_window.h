#pragma once

#include <windows.h>

namespace win32 {

// Restores `window` when it is minimised and brings it to the foreground.
void raiseWindow(HWND window);

// Raises the top-level window of class `className` titled `title` (another copy's main window).
// False when there is none, for example while that copy is still starting.
bool raiseRunningWindow(const wchar_t *className, const wchar_t *title);

} // namespace win32
