// Checks brevado_serial_native.dll on Windows (or Wine) against a pedal on a serial port:
//
//   serial_bridge_check.exe COM5
//
// The library is loaded from beside this program and bound by name, as the app does; then the
// port is opened, configured and used for one command and its reply. Prints one line per check
// and exits with 1 when any failed.

#include "brevado_serial_native.h"
#include "port_drivers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char *what, unsigned long detail = 0)
{
    std::printf("%s: %s (%lu)\n", ok ? "ok" : "FAILED", what, detail);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

struct Bridge
{
    decltype(&brevado_configure_serial) configureSerial = nullptr;
    decltype(&brevado_open_serial) openSerial = nullptr;
    decltype(&brevado_purge) purge = nullptr;
    decltype(&brevado_query_devices) queryDevices = nullptr;
    decltype(&brevado_read) read = nullptr;
    decltype(&brevado_timeouts) timeouts = nullptr;
    decltype(&brevado_write) write = nullptr;
};

template<typename F>
bool bind(HMODULE library, F &function, const char *name, int ordinal)
{
    function = reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    const auto byOrdinal = reinterpret_cast<F>(
        reinterpret_cast<void *>(GetProcAddress(library, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)))));
    check(function && function == byOrdinal, name, static_cast<unsigned long>(ordinal));
    return function != nullptr;
}

std::wstring programFolder()
{
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    std::wstring folder(path.data(), n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring widen(const char *text)
{
    std::wstring wide;
    for (const char *p = text; *p; ++p)
        wide += wchar_t(static_cast<unsigned char>(*p));
    return wide;
}

// The names in a NUL-separated list.
std::vector<std::wstring> names(const wchar_t *list, DWORD count)
{
    std::vector<std::wstring> result;
    for (DWORD i = 0; i < count && list[i];) {
        result.emplace_back(list + i);
        i += DWORD(result.back().size()) + 1;
    }
    return result;
}

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Sends one framed command and waits for the first frame of its reply.
std::string exchange(const Bridge &bridge, HANDLE port, const std::string &command)
{
    DWORD error = 0xDEAD;
    const BOOL purged = bridge.purge(port, PURGE_RXCLEAR, &error);
    check(purged && error == 0, "purge before the command", error);
    std::string frame = command;
    frame += '\0';
    DWORD written = 0;
    error = 0xDEAD;
    const BOOL wrote = bridge.write(port, frame.data(), DWORD(frame.size()), &written, &error);
    check(wrote && written == frame.size() && error == 0, "write the command frame", written);

    std::vector<char> buffer(32768, 0);
    std::string reply;
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 8000) {
        DWORD got = 0;
        error = 0xDEAD;
        if (!bridge.read(port, buffer.data(), DWORD(buffer.size()), &got, &error)) {
            check(false, "read", error);
            break;
        }
        reply.append(buffer.data(), got);
        const std::size_t end = reply.find('\0');
        if (end != std::string::npos)
            return reply.substr(0, end);
        if (got == 0)
            Sleep(1);
    }
    check(false, "a reply frame within 8 s", DWORD(reply.size()));
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: serial_bridge_check COMn\n");
        return 2;
    }
    const std::wstring portName = widen(argv[1]);
    const std::wstring libraryPath = programFolder() + L"brevado_serial_native.dll";
    const HMODULE library = LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    check(library != nullptr, "load the library from the program folder", GetLastError());
    if (!library)
        return 1;
    Bridge bridge;
    bool bound = bind(library, bridge.configureSerial, "brevado_configure_serial", 1);
    bound &= bind(library, bridge.openSerial, "brevado_open_serial", 2);
    bound &= bind(library, bridge.purge, "brevado_purge", 3);
    bound &= bind(library, bridge.queryDevices, "brevado_query_devices", 4);
    bound &= bind(library, bridge.read, "brevado_read", 5);
    bound &= bind(library, bridge.timeouts, "brevado_timeouts", 6);
    bound &= bind(library, bridge.write, "brevado_write", 7);
    if (!bound)
        return 1;

    // Device names: the port is listed; a buffer too small gives no partial list.
    std::vector<wchar_t> list(65536, L'\0');
    DWORD error = 0xDEAD;
    const DWORD count = bridge.queryDevices(nullptr, list.data(), 65536, &error);
    bool listed = false;
    for (const std::wstring &name : names(list.data(), count))
        listed |= name == portName;
    check(count > 0 && error == 0 && listed, "the port is among the DOS device names", count);
    error = 0xDEAD;
    const DWORD shortCount = bridge.queryDevices(nullptr, list.data(), 4, &error);
    check(shortCount == 0 && error == ERROR_INSUFFICIENT_BUFFER, "a short buffer fails with the system's code", error);
    error = 0xDEAD;
    const DWORD targetCount = bridge.queryDevices(portName.c_str(), list.data(), 1024, &error);
    check(targetCount > 0 && error == 0, "the port has a target", error);

    error = 0xDEAD;
    HANDLE missing = bridge.openSerial(L"\\\\.\\COM231", &error);
    check(missing == INVALID_HANDLE_VALUE && error != 0 && error != 0xDEAD, "a missing port does not open", error);

    const std::wstring path = L"\\\\.\\" + portName;
    error = 0xDEAD;
    const HANDLE port = bridge.openSerial(path.c_str(), &error);
    check(port != INVALID_HANDLE_VALUE && error == 0, "open the port", error);
    if (port == INVALID_HANDLE_VALUE)
        return 1;
    error = 0xDEAD;
    const HANDLE second = bridge.openSerial(path.c_str(), &error);
    if (underWine() && second != INVALID_HANDLE_VALUE)
        std::printf("note: Wine does not keep serial ports exclusive; the busy-port check needs Windows\n");
    else
        check(second == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED, "a second open is refused as busy",
              error);
    if (second != INVALID_HANDLE_VALUE)
        CloseHandle(second);

    DCB dcb{};
    dcb.DCBlength = 28;
    error = 0xDEAD;
    const int malformed = bridge.configureSerial(port, &dcb, L"baud=115200 parity=x", &error);
    check(malformed == 0 && error != 0 && error != 0xDEAD, "a malformed mode text is refused", error);
    dcb = DCB{};
    dcb.DCBlength = 28;
    error = 0xDEAD;
    const int configured = bridge.configureSerial(
        port, &dcb, L"baud=115200 parity=n data=8 stop=1 dtr=on rts=on xon=off octs=off odsr=off", &error);
    check(configured == 1 && error == 0 && dcb.BaudRate == 115200 && dcb.ByteSize == 8 && dcb.Parity == NOPARITY
              && dcb.StopBits == ONESTOPBIT,
          "configure 115200 8N1", error);
    SetupComm(port, 262144, 16384);
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 2000};
    error = 0xDEAD;
    const BOOL timeoutsSet = bridge.timeouts(port, &timeouts, &error);
    check(timeoutsSet && error == 0, "time-outs: reads return at once", error);
    error = 0xDEAD;
    const BOOL purged = bridge.purge(port, PURGE_TXCLEAR | PURGE_RXCLEAR, &error);
    check(purged && error == 0, "purge both buffers", error);

    std::vector<char> buffer(32768, 0);
    DWORD got = 99;
    error = 0xDEAD;
    const BOOL readNothing = bridge.read(port, buffer.data(), 32768, &got, &error);
    check(readNothing && got == 0 && error == 0, "a read with nothing waiting returns no bytes at once", got);

    const std::string name = exchange(bridge, port, "browse root\\sys\\_name");
    check(name.rfind("root\\sys\\_name:{\"value\":\"Quintavellor PRO\"", 0) == 0, "the pedal answers a browse",
          DWORD(name.size()));
    const std::string written = exchange(bridge, port, "write root\\app\\comp\\gain:{\"value\":7.5}");
    check(written.find("7.5") != std::string::npos, "the pedal confirms a write", DWORD(written.size()));
    const std::string readBack = exchange(bridge, port, "browse root\\app\\comp\\gain");
    check(readBack.rfind("root\\app\\comp\\gain:{\"value\":7.5", 0) == 0, "the written value reads back",
          DWORD(readBack.size()));
    const std::string tree = exchange(bridge, port, "browse root");
    check(tree.size() > 10000 && tree.find("root\\sys\\_ver:") != std::string::npos,
          "the whole tree comes in one frame", DWORD(tree.size()));
    DWORD errors = 0xDEAD;
    COMSTAT status{};
    const BOOL cleared = ClearCommError(port, &errors, &status);
    check(cleared && (errors & 0xF) == 0, "no receive errors", errors);

    check(CloseHandle(port) != 0, "close the port", 0);
    error = 0xDEAD;
    const HANDLE again = bridge.openSerial(path.c_str(), &error);
    check(again != INVALID_HANDLE_VALUE, "the port opens again once closed", error);
    if (again != INVALID_HANDLE_VALUE)
        CloseHandle(again);

    // The converter the test registered in the registry (see CMakeLists.txt) has no bus name in
    // Wine's device records: its bus comes from its instance id.
    const auto drivers = portDrivers();
    std::printf("USB ports known to SetupAPI: %u\n", unsigned(drivers.size()));
    const auto converter = drivers.find(u"COM7");
    check(converter != drivers.end() && converter->second.enumerator == u"USB"
              && converter->second.service == u"CH341SER_A64",
          "the registered USB converter is listed as COM7 with its bus and driver");
    check(drivers.find(u"COM8") == drivers.end(), "a port off USB is not listed");

    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
