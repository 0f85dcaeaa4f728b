#include "port_drivers.h"

#include "posix/com_port_folder.h"
#include "posix/utf16.h"

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// The last part of the path a link leads to, or "" when there is none.
std::string linkedName(const fs::path &link)
{
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    return error ? std::string() : target.filename().string();
}

// The terminal device a port link leads to ("ttyUSB0"), also when it is not there right now.
std::string deviceName(const fs::path &link)
{
    std::error_code error;
    fs::path target = fs::canonical(link, error);
    if (error)
        target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

} // namespace

std::map<std::u16string, PortDriver> portDriversFromSysfs(const std::string &sysRoot)
{
    static const std::regex portName("^COM\\d+$");
    std::map<std::u16string, PortDriver> drivers;
    for (const std::string &name : com_port_folder::portNames()) {
        if (!std::regex_match(name, portName))
            continue;
        const std::string device = deviceName(*com_port_folder::linkPath(name));
        if (device.empty())
            continue;
        const fs::path deviceDir = fs::path(sysRoot) / "class" / "tty" / device / "device";
        // A port of a USB device: the interface itself (cdc_acm) or a port of a USB serial
        // converter chip (the usb-serial bus).
        const std::string bus = linkedName(deviceDir / "subsystem");
        const char *enumerator = bus == "usb" ? "USB" : bus == "usb-serial" ? "USB-SERIAL" : nullptr;
        if (!enumerator)
            continue;
        drivers[utf16::fromUtf8(name)] =
            PortDriver{utf16::fromUtf8(enumerator), utf16::fromUtf8(linkedName(deviceDir / "driver"))};
    }
    return drivers;
}

std::map<std::u16string, PortDriver> portDrivers()
{
    return portDriversFromSysfs("/sys");
}
