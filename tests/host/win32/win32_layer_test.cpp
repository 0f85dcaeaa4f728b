// Checks the host's Windows layer on a Windows system (Wine in CI): the single-instance mutex and
// window search, the main window's placement, minimum size and DPI handling, the title-bar theme
// choice, the command line, COM and the program's resources. Expects to be started with the two
// arguments "a b" and "ç", with AppsUseLightTheme set to 0 and the monitor at 144 DPI (150 %).
#include "command_line.h"
#include "process_services.h"
#include "running_window.h"
#include "single_instance_mutex.h"
#include "title_bar_theme.h"
#include "win32_window.h"

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>
#include <windows.h>
#include <objbase.h>

using namespace window_metrics;

namespace {

constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr int testDpi = 144;

int passed = 0;
int failed = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
    std::fflush(stdout);
    ++(ok ? passed : failed);
}

// Starts this program again with `argument` and returns its exit code.
DWORD runChild(const wchar_t *argument)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// What a second copy of the program does first: 3 when a copy already runs, 4 when not.
int probeMutex()
{
    win32::SingleInstanceMutex mutex;
    return mutex.alreadyRunning() ? 3 : 4;
}

// What a second copy does next: 5 when it found and raised the running copy's window, 6 when not.
int probeRaise()
{
    return win32::raiseRunningWindow(win32::windowClassName, win32::windowTitle) ? 5 : 6;
}

struct Rect
{
    Point origin;
    Size size;
};

Rect windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return {{rect.left, rect.top}, {rect.right - rect.left, rect.bottom - rect.top}};
}

Rect clientRect(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    return {{rect.left, rect.top}, {rect.right - rect.left, rect.bottom - rect.top}};
}

Size minimumTrackSize(HWND window)
{
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    return {limits.ptMinTrackSize.x, limits.ptMinTrackSize.y};
}

void testDpiArithmetic()
{
    struct Row
    {
        int dpi;
        Point origin;
        Size size;
        Size minimum;
    };
    const Row rows[] = {
        {96, {10, 10}, {1280, 800}, {900, 600}},
        {120, {12, 12}, {1600, 1000}, {1125, 750}},
        {144, {15, 15}, {1920, 1200}, {1350, 900}},
        {100, {10, 10}, {1333, 833}, {937, 625}},
    };
    bool ok = true;
    for (const Row &row : rows)
        ok = ok && scaled(origin, row.dpi) == row.origin && scaled(initialSize, row.dpi) == row.size
             && scaled(minimumSize, row.dpi) == row.minimum;
    check(ok, "placement and minimum scale by DPI / 96, truncated");
}

void testSingleInstanceMutex()
{
    {
        win32::SingleInstanceMutex first;
        check(first.guarded() && !first.alreadyRunning(), "the first copy creates the mutex");
        check(runChild(L"--probe-mutex") == 3, "a second copy finds the mutex already there");
        win32::SingleInstanceMutex again;
        check(again.alreadyRunning(), "creating it again in the same session reports it exists");
    }
    check(runChild(L"--probe-mutex") == 4, "after the first copy closes it a new copy is first again");
}

void testWindowSearch()
{
    check(runChild(L"--probe-raise") == 6, "without a running copy's window nothing is raised");
    win32::Win32Window window;
    check(window.create(win32::windowTitle, origin, initialSize), "the main window is created");
    check(!IsWindowVisible(window.handle()), "it is created hidden");
    check(runChild(L"--probe-raise") == 5, "a second copy finds the running copy's window");
    ShowWindow(window.handle(), SW_MINIMIZE);
    const bool minimised = IsIconic(window.handle());
    win32::raiseWindow(window.handle());
    check(minimised && !IsIconic(window.handle()), "a minimised window is restored when raised");

    HWND other = CreateWindowExW(0, L"STATIC", L"Brevado", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    window.destroy();
    check(runChild(L"--probe-raise") == 6, "a window of another class titled Brevado is not taken");
    DestroyWindow(other);
}

void testPlacementAndDpi()
{
    win32::Win32Window window;
    window.create(win32::windowTitle, origin, initialSize);
    check(win32::monitorDpi(origin) == testDpi && win32::windowDpi(window.handle()) == testDpi,
          "the monitor at the origin and the window report 144 DPI");
    const Rect rect = windowRect(window.handle());
    check(rect.origin == Point{15, 15} && rect.size == Size{1920, 1200},
          "at 150 % the window is created at (15, 15) with 1920 x 1200 pixels");
    SetWindowPos(window.handle(), nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    check(minimumTrackSize(window.handle()) == Size{1350, 900} && windowRect(window.handle()).size == Size{1350, 900},
          "at 150 % it cannot be made smaller than 1350 x 900");

    RECT suggested{200, 100, 200 + 1500, 100 + 1000};
    SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    const Rect moved = windowRect(window.handle());
    check(moved.origin == Point{200, 100} && moved.size == Size{1500, 1000},
          "on a DPI change the window takes the suggested rectangle");
}

void testContentAndDestruction()
{
    bool hookRan = false;
    {
        win32::Win32Window window;
        HWND content = nullptr;
        window.afterCreate = [&] {
            content = CreateWindowExW(0, L"STATIC", L"content", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
            window.setContent(content);
            return content != nullptr;
        };
        window.beforeDestroy = [&] { hookRan = true; };
        check(window.create(win32::windowTitle, origin, initialSize), "creation runs the after-create hook");
        check(GetParent(content) == window.handle() && (GetWindowLongPtrW(content, GWL_STYLE) & WS_CHILD),
              "the content becomes a child of the window");
        const Rect client = clientRect(window.handle());
        check(windowRect(content).size == client.size, "the content fills the client area");
        SetWindowPos(window.handle(), nullptr, 0, 0, 1500, 1000, SWP_NOZORDER | SWP_NOACTIVATE);
        check(windowRect(content).size == clientRect(window.handle()).size
                  && client.size != clientRect(window.handle()).size,
              "after a resize the content fills the new client area");

        WNDCLASSEXW info{};
        info.cbSize = sizeof(info);
        check(GetClassInfoExW(GetModuleHandleW(nullptr), win32::windowClassName, &info) && info.hIcon != nullptr,
              "the window class is registered with the application icon");

        window.setQuitOnClose(true);
        DestroyWindow(window.handle());
        MSG message{};
        const bool quit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.wParam == 0;
        check(hookRan && window.handle() == nullptr && !IsWindow(content),
              "destroying the window runs the before-destroy hook and takes the content with it");
        check(quit, "with quit-on-close the quit message with code 0 is posted");
        check(GetClassInfoExW(GetModuleHandleW(nullptr), win32::windowClassName, &info),
              "the class stays registered while a window object lives");
    }
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    check(!GetClassInfoExW(GetModuleHandleW(nullptr), win32::windowClassName, &info),
          "the class is unregistered when the last window object goes");

    win32::Win32Window failing;
    failing.afterCreate = [] { return false; };
    check(!failing.create(win32::windowTitle, origin, initialSize), "creation fails when the after-create hook fails");
}

void testTitleBarTheme()
{
    win32::Win32Window window;
    window.create(win32::windowTitle, origin, initialSize);
    check(win32::appsUseLightTheme() == false, "AppsUseLightTheme 0 written by reg means dark");
    check(win32::applyTitleBarTheme(window.handle()), "with a choice the window manager's attribute is set");
    const DWORD light = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    check(win32::appsUseLightTheme() == true, "the value 1 means light and is read again on each call");
    RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme", REG_SZ, L"1", 4);
    check(!win32::appsUseLightTheme().has_value(), "a value of another type is not read");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    check(!win32::appsUseLightTheme().has_value(), "a missing value gives no choice");
    check(!win32::applyTitleBarTheme(window.handle()), "without a choice the title bar is left as it is");
}

void testCommandLine()
{
    check(win32::commandLineArguments() == std::vector<std::string>{"a b", "\xC3\xA7"},
          "the program's arguments arrive in UTF-8, the blank kept");
    check(win32::argumentsAfterProgram(L"Brevado.exe").empty(), "no arguments give an empty list");
    check(win32::argumentsAfterProgram(L"\"C:\\Program Files\\Brevado\\Brevado.exe\" \"\" x")
              == std::vector<std::string>{"", "x"},
          "a quoted program path is skipped and an empty argument is kept");
    const wchar_t loneSurrogate[] = {L'a', wchar_t(0xD800), L'b', 0};
    check(win32::utf8Argument(loneSurrogate).empty(), "an argument that is not valid UTF-16 becomes empty");
    check(win32::utf8Argument(L"\U0001F3B8") == "\xF0\x9F\x8E\xB8", "a surrogate pair becomes one UTF-8 character");
    const std::wstring longArgument(40000, L'x');
    check(win32::utf8Argument(longArgument.c_str()) == std::string(32767, 'x'),
          "only the first 32,767 code units of an argument are converted");
    const std::wstring cutPair = std::wstring(32766, L'x') + L"\U0001F3B8";
    check(win32::utf8Argument(cutPair.c_str()).empty(),
          "a cut through a surrogate pair at the limit leaves invalid UTF-16, so the argument is empty");
}

void testComApartment()
{
    win32::initComApartment();
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    check(SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_MAINSTA || type == APTTYPE_STA),
          "COM runs in a single-threaded apartment");
}

std::wstring versionText(const std::vector<char> &info, const wchar_t *name)
{
    wchar_t *text = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void **>(&text), &length) || !text)
        return {};
    return text;
}

void testResources()
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC groupResource = FindResourceW(module, MAKEINTRESOURCEW(win32::appIconId), MAKEINTRESOURCEW(14));
    std::set<int> sizes;
    bool all32 = groupResource != nullptr;
    if (groupResource) {
        const auto *group = static_cast<const BYTE *>(LockResource(LoadResource(module, groupResource)));
        const WORD count = *reinterpret_cast<const WORD *>(group + 4);
        for (WORD i = 0; i < count; ++i) {
            const BYTE *entry = group + 6 + 14 * i;
            sizes.insert(entry[0] == 0 ? 256 : entry[0]);
            all32 = all32 && *reinterpret_cast<const WORD *>(entry + 6) == 32;
        }
    }
    check(sizes == std::set<int>{16, 24, 32, 48, 64, 128, 256} && all32,
          "icon 101 holds 16 to 256 pixel images at 32 bits per pixel");
    check(LoadImageW(module, MAKEINTRESOURCEW(win32::appIconId), IMAGE_ICON, 48, 48, 0) != nullptr, "icon 101 loads");

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::vector<char> info(GetFileVersionInfoSizeW(path, nullptr));
    const bool read = !info.empty() && GetFileVersionInfoW(path, 0, DWORD(info.size()), info.data());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    const bool hasFixed = read && VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length);
    check(hasFixed && fixed->dwFileVersionMS == MAKELONG(0, 5) && fixed->dwFileVersionLS == MAKELONG(38, 37)
              && fixed->dwProductVersionMS == MAKELONG(0, 5) && fixed->dwProductVersionLS == MAKELONG(38, 37),
          "file and product version are 5.0.37.38");
    check(read && versionText(info, L"FileVersion") == L"5.0.37+38"
              && versionText(info, L"ProductVersion") == L"5.0.37+38",
          "the version texts read 5.0.37+38");
    WORD *translation = nullptr;
    const bool hasTranslation =
        read
        && VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length);
    check(hasTranslation && translation[0] == 0x0409 && translation[1] == 1252,
          "the version resource is U.S. English, code page 1252");

    HRSRC manifestResource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    std::string manifest;
    if (manifestResource)
        manifest.assign(static_cast<const char *>(LockResource(LoadResource(module, manifestResource))),
                        SizeofResource(module, manifestResource));
    check(manifest.find("level=\"asInvoker\" uiAccess=\"false\"") != std::string::npos
              && manifest.find(">PerMonitorV2<") != std::string::npos
              && manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos,
          "the manifest asks for the caller's rights, per-monitor DPI v2 and Windows 10");
}

} // namespace

int main()
{
    const std::vector<std::string> arguments = win32::commandLineArguments();
    if (arguments == std::vector<std::string>{"--probe-mutex"})
        return probeMutex();
    if (arguments == std::vector<std::string>{"--probe-raise"})
        return probeRaise();

    testDpiArithmetic();
    testSingleInstanceMutex();
    testWindowSearch();
    testPlacementAndDpi();
    testContentAndDestruction();
    testTitleBarTheme();
    testCommandLine();
    testComApartment();
    testResources();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
