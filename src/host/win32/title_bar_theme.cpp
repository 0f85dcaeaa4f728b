#include "title_bar_theme.h"

#include <dwmapi.h>

namespace win32 {
namespace {

constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t lightThemeValue[] = L"AppsUseLightTheme";
// The window manager's immersive dark-mode attribute (Windows 10 20H1 and later).
constexpr DWORD immersiveDarkModeAttribute = 20;

} // namespace

std::optional<bool> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value != 0;
}

bool applyTitleBarTheme(HWND window)
{
    const std::optional<bool> light = appsUseLightTheme();
    if (!light)
        return false;
    const BOOL dark = *light ? FALSE : TRUE;
    return SUCCEEDED(DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &dark, sizeof(dark)));
}

} // namespace win32
