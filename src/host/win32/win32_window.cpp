#include "win32_window.h"

#include "title_bar_theme.h"

#include <shellscalingapi.h>
#include <utility>

namespace win32 {
namespace {

using namespace window_metrics;

int liveWindows = 0;
bool classRegistered = false;

void registerWindowClass(WNDPROC procedure)
{
    if (classRegistered)
        return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(appIconId));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = windowClassName;
    classRegistered = RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void unregisterWindowClass()
{
    // Fails while a window of the class is still being destroyed; a later call retries.
    if (UnregisterClassW(windowClassName, GetModuleHandleW(nullptr)))
        classRegistered = false;
}

// Lets the title bar and borders scale with the DPI on systems that need to be asked.
void enableNonClientDpiScaling(HWND window)
{
    HMODULE user = LoadLibraryW(L"User32.dll");
    if (!user)
        return;
    using EnableScaling = BOOL(WINAPI *)(HWND);
    if (auto enable = reinterpret_cast<EnableScaling>(
            reinterpret_cast<void *>(GetProcAddress(user, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user);
}

} // namespace

int monitorDpi(Point point)
{
    HMONITOR monitor = MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return baseDpi;
    return int(dpiX);
}

int windowDpi(HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    return dpi == 0 ? baseDpi : int(dpi);
}

Win32Window::Win32Window()
{
    ++liveWindows;
}

Win32Window::~Win32Window()
{
    --liveWindows;
    destroy();
}

bool Win32Window::create(const wchar_t *title, Point origin, Size size)
{
    destroy();
    registerWindowClass(&Win32Window::windowProc);

    const int dpi = monitorDpi(origin);
    const Point at = scaled(origin, dpi);
    const Size extent = scaled(size, dpi);
    HWND window = CreateWindowExW(0, windowClassName, title, WS_OVERLAPPEDWINDOW, at.x, at.y, extent.width,
                                  extent.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return !afterCreate || afterCreate();
}

void Win32Window::destroy()
{
    if (m_exists) {
        m_exists = false;
        if (beforeDestroy)
            beforeDestroy();
        m_content = nullptr;
        if (HWND window = std::exchange(m_handle, nullptr))
            DestroyWindow(window);
    }
    if (liveWindows == 0 && classRegistered)
        unregisterWindowClass();
}

void Win32Window::setContent(HWND content)
{
    m_content = content;
    const LONG_PTR topLevelStyles =
        WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    SetWindowLongPtrW(content, GWL_STYLE, (GetWindowLongPtrW(content, GWL_STYLE) & ~topLevelStyles) | WS_CHILD);
    SetParent(content, m_handle);
    fillClientArea();
    SetFocus(content);
}

void Win32Window::showNormal()
{
    ShowWindow(m_handle, SW_SHOWNORMAL);
}

void Win32Window::fillClientArea()
{
    if (!m_content || !m_handle)
        return;
    RECT client{};
    GetClientRect(m_handle, &client);
    MoveWindow(m_content, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

LRESULT CALLBACK Win32Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->m_handle = window;
        self->m_exists = true;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_handle = nullptr;
        destroy();
        if (m_quitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        fillClientArea();
        return 0;
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DPICHANGED: {
        const RECT *suggested = reinterpret_cast<const RECT *>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    case WM_GETMINMAXINFO: {
        auto *limits = reinterpret_cast<MINMAXINFO *>(lParam);
        const Size minimum = scaled(minimumSize, windowDpi(window));
        limits->ptMinTrackSize = POINT{minimum.width, minimum.height};
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace win32
