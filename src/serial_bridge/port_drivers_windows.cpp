#include "port_drivers.h"

#include "win32_serial.h"

#include <setupapi.h>

#include <iterator>

namespace {

// The Ports device class.
const GUID portsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr DWORD bufferBytes = 1024;

bool isPortName(const std::u16string &name)
{
    if (name.size() < 4 || name.compare(0, 3, u"COM") != 0)
        return false;
    for (std::size_t i = 3; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    return true;
}

std::u16string upper(std::u16string text)
{
    for (char16_t &c : text)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return text;
}

// A text from a property or registry value: only a plain string of an even size between 2 and
// 1024 bytes counts, cut at its first NUL.
std::u16string textOf(bool ok, DWORD type, const BYTE *data, DWORD size)
{
    if (!ok || type != REG_SZ || size % 2 != 0 || size < 2 || size > bufferBytes)
        return {};
    std::u16string text(reinterpret_cast<const char16_t *>(data), size / 2);
    return text.substr(0, text.find(u'\0'));
}

std::u16string property(HDEVINFO devices, SP_DEVINFO_DATA *device, DWORD which)
{
    BYTE buffer[bufferBytes] = {};
    DWORD type = 0;
    DWORD size = 0;
    const BOOL ok = SetupDiGetDeviceRegistryPropertyW(devices, device, which, &type, buffer, bufferBytes, &size);
    return textOf(ok, type, buffer, size);
}

// The bus of a device whose record names none (Wine's do not): the first part of its instance id,
// "USB\VID_1A86&PID_7523\5&2A1F&0&2" or "FTDIBUS\VID_0403+...", which Windows builds from the
// same enumerator.
std::u16string busOfInstance(HDEVINFO devices, SP_DEVINFO_DATA *device)
{
    wchar_t buffer[bufferBytes / 2] = {};
    if (!SetupDiGetDeviceInstanceIdW(devices, device, buffer, DWORD(std::size(buffer)), nullptr))
        return {};
    std::u16string id(reinterpret_cast<const char16_t *>(buffer));
    const std::size_t separator = id.find(u'\\');
    return separator == std::u16string::npos ? std::u16string() : id.substr(0, separator);
}

std::u16string portNameOf(HKEY key)
{
    BYTE buffer[bufferBytes] = {};
    DWORD type = 0;
    DWORD size = bufferBytes;
    const LSTATUS result = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer, &size);
    return textOf(result == ERROR_SUCCESS, type, buffer, size);
}

} // namespace

std::map<std::u16string, PortDriver> portDrivers()
{
    std::map<std::u16string, PortDriver> drivers;
    const HDEVINFO devices = SetupDiGetClassDevsW(&portsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return drivers;
    struct Release
    {
        HDEVINFO devices;
        ~Release() { SetupDiDestroyDeviceInfoList(devices); }
    } release{devices};
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(devices, index, &device))
            break;
        std::u16string enumerator = property(devices, &device, SPDRP_ENUMERATOR_NAME);
        if (enumerator.empty())
            enumerator = busOfInstance(devices, &device);
        const std::u16string bus = upper(enumerator);
        if (bus != u"USB" && bus != u"FTDIBUS")
            continue;
        const std::u16string service = property(devices, &device, SPDRP_SERVICE);
        const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const std::u16string port = portNameOf(key);
        RegCloseKey(key);
        if (isPortName(port))
            drivers[port] = PortDriver{enumerator, service};
    }
    return drivers;
}
