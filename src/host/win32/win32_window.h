#pragma once

#include "window_metrics.h"

#include <functional>
#include <windows.h>

namespace win32 {

// The fixed class name of the main window: used to register the class and to find a running
// copy's window.
inline constexpr wchar_t windowClassName[] = L"BrevadoMainWindow";
inline constexpr wchar_t windowTitle[] = L"Brevado";
// The resource id of the application icon.
inline constexpr int appIconId = 101;

// The DPI of the monitor nearest to `point` (96 = 100 %).
int monitorDpi(window_metrics::Point point);
// The DPI of the monitor `window` is on.
int windowDpi(HWND window);

// The program's top-level window. The window class is registered on first use and unregistered
// when the last Win32Window object goes. The window is created hidden, placed and sized in 96-DPI
// units scaled by the DPI of the monitor at its origin; it keeps one content child window filling
// its client area and focused, cannot be made smaller than the minimum size at its current DPI,
// takes the rectangle the system suggests when its DPI changes, and follows the user's dark or
// light choice for its title bar.
class Win32Window
{
public:
    // Runs right after the window is made; creation fails when it returns false.
    std::function<bool()> afterCreate;
    // Runs when the window is being destroyed, before the top-level window goes.
    std::function<void()> beforeDestroy;

    Win32Window();
    ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Destroys any window this object had, then creates a new hidden one.
    bool create(const wchar_t *title, window_metrics::Point origin, window_metrics::Size size);
    void destroy();

    // Makes `content` the child that fills the client area and takes the keyboard focus.
    void setContent(HWND content);
    // When set, destroying the window posts the quit message with code 0.
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }
    void showNormal();

    HWND handle() const { return m_handle; }
    HWND content() const { return m_content; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void fillClientArea();

    bool m_quitOnClose = false;
    bool m_exists = false;
    HWND m_handle = nullptr;
    HWND m_content = nullptr;
};

} // namespace win32
