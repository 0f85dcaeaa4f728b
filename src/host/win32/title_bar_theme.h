#pragma once

#include <optional>
#include <windows.h>

namespace win32 {

// The user's choice for applications: true for light, false for dark; nothing when the value is
// missing or cannot be read.
std::optional<bool> appsUseLightTheme();

// Makes the title bar of `window` dark or light following appsUseLightTheme(). When the choice
// cannot be read the window keeps the system's default. Returns whether the attribute was set.
bool applyTitleBarTheme(HWND window);

} // namespace win32
