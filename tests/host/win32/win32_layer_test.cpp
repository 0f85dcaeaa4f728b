// Checks the host's Windows layer on a Windows system (Wine in CI): the single-instance mutex and
// window search, the main window's placement, minimum size and DPI handling, the title-bar theme
// choice, the command line, COM and the program's resources; and the app's own Win32 units: the
// durable replacement of documents, the URL launcher and the decoding of console output. Expects
// to be started with the two arguments "a b" and "ç", with AppsUseLightTheme set to 0 and the
// monitor at 144 DPI (150 %).
#include "command_line.h"
#include "process_services.h"
#include "running_window.h"
#include "single_instance_mutex.h"
#include "title_bar_theme.h"
#include "win32_window.h"
#include "services/win32/file_replace.h"
#include "services/win32/oem_text.h"
#include "services/win32/shell_open.h"

#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

// --- The app's Win32 units ---

std::string fileText(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256] = {};
    DWORD read = 0;
    ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(file);
    return std::string(buffer, read);
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring freshFolder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Writes `text` to `temporary` through a C runtime descriptor and syncs it, as the app's documents
// are written; the descriptor stays open for the caller to look around first.
int writeTemporary(const std::wstring &temporary, const std::string &text)
{
    const int descriptor = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor >= 0)
        _write(descriptor, text.data(), unsigned(text.size()));
    return descriptor;
}

void testDurableReplace()
{
    const std::wstring folder = freshFolder(L"brevado-documents-");
    const std::wstring document = folder + L"\\appearance.json";
    const std::wstring temporary = document + L".tmp";
    {
        const int descriptor = writeTemporary(document, "old");
        _close(descriptor);
    }

    int descriptor = writeTemporary(temporary, "new");
    check(descriptor >= 0 && win32::flushToDisk(descriptor) == 0, "the new document's bytes are flushed to the disk");
    check(fileText(document) == "old", "the old document stays whole while the new one is written");
    _close(descriptor);
    check(win32::replaceRename(temporary.c_str(), document.c_str()) == 0 && fileText(document) == "new",
          "the replace-rename puts the new document in place");
    check(!exists(temporary), "no temporary file is left");

    // Another program reads the document without letting it be deleted or replaced.
    const HANDLE held = CreateFileW(document.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    descriptor = writeTemporary(temporary, "newer");
    _close(descriptor);
    const unsigned long refused = win32::replaceRename(temporary.c_str(), document.c_str());
    const std::wstring text = win32::systemErrorText(refused);
    std::printf("a held document is refused with error %lu: %ls\n", refused, text.c_str());
    check(held != INVALID_HANDLE_VALUE && refused == ERROR_ACCESS_DENIED, "a document held open is refused (error 5)");
    check(!text.empty() && text.find_first_of(L"\r\n") == std::wstring::npos
              && text != L"Windows error " + std::to_wstring(refused),
          "the refusal carries the system's text on one line");
    check(fileText(document) == "new", "the refused replacement leaves the document as it was");
    CloseHandle(held);
    check(win32::replaceRename(temporary.c_str(), document.c_str()) == 0 && fileText(document) == "newer",
          "once released, the document is replaced");
    check(win32::flushToDisk(-1) != 0, "a sync without a file fails");

    DeleteFileW(document.c_str());
    RemoveDirectoryW(folder.c_str());
}

constexpr wchar_t recordVariable[] = L"BREVADO_RECORDED_ADDRESS";

// What the program the shell starts for an address does: writes the address it was given, as
// UTF-8, to the file the test named.
int recordAddress(const std::string &address)
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(recordVariable, path, MAX_PATH) == 0)
        return 1;
    const std::wstring partial = std::wstring(path) + L".part";
    const int descriptor = writeTemporary(partial, address);
    if (descriptor < 0)
        return 1;
    _close(descriptor);
    return MoveFileW(partial.c_str(), path) ? 0 : 1;
}

void testShellOpen()
{
    const std::wstring folder = freshFolder(L"brevado-launch-");
    const std::wstring record = folder + L"\\address.txt";
    SetEnvironmentVariableW(recordVariable, record.c_str());
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // This program stands in for the browser that opens web addresses.
    const std::wstring command = L"\"" + std::wstring(program) + L"\" --record-address \"%1\"";
    HKEY key = nullptr;
    const bool registered = RegCreateKeyExW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", 0, nullptr, 0,
                                            KEY_SET_VALUE, nullptr, &key, nullptr)
                                == ERROR_SUCCESS
                            && RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                                              DWORD((command.size() + 1) * sizeof(wchar_t)))
                                   == ERROR_SUCCESS;
    if (key)
        RegCloseKey(key);
    check(registered, "a stand-in browser is registered for https");

    check(!win32::shellOpen(L"file:///C:/windows/system32/notepad.exe"), "a file address is refused before the shell");
    check(!win32::shellOpen(L"https://127.0.0.1/a\" --new-window \"b"), "an address holding a quote is refused");

    const std::wstring address = L"https://127.0.0.1/sign in?name=Caf\u00e9 M\u00fcnchen&step=1";
    check(win32::shellOpen(address.c_str()), "a web address is handed to the shell");
    for (int waited = 0; waited < 200 && !exists(record); ++waited)
        Sleep(100);
    const std::string expected = "https://127.0.0.1/sign in?name=Caf\xc3\xa9 M\xc3\xbcnchen&step=1";
    const std::string received = fileText(record);
    std::printf("the stand-in browser received: %s\n", received.c_str());
    check(received == expected, "an address with spaces and accents reaches the launched program intact");

    DeleteFileW(record.c_str());
    RemoveDirectoryW(folder.c_str());
}

void testOemText()
{
    // netsh's line for a network called "Café München", as written in code page 437 or 850 (both
    // have é at 0x82 and ü at 0x81; the ANSI code page 1252 has other characters there).
    const UINT oem = GetOEMCP();
    std::printf("OEM code page: %u, ANSI code page: %u\n", oem, GetACP());
    check(oem == 437 || oem == 850, "the system's OEM code page is a Western one");
    check(win32::fromOemCodePage("SSID 1 : Caf\x82 M\x81nchen") == L"SSID 1 : Caf\u00e9 M\u00fcnchen",
          "console output is decoded with the OEM code page");
    check(win32::fromOemCodePage("").empty(), "no output decodes to no text");
}

} // namespace

int main()
{
    const std::vector<std::string> arguments = win32::commandLineArguments();
    if (arguments.size() == 2 && arguments[0] == "--record-address")
        return recordAddress(arguments[1]);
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
    testDurableReplace();
    testShellOpen();
    testOemText();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
