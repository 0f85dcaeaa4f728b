#pragma once

#include <map>
#include <string>

// The driver behind each COM port, from the system's device records: SetupAPI and the registry
// on Windows, sysfs on Linux.
struct PortDriver
{
    // The bus the port hangs on, as the system names it ("USB", "FTDIBUS", ...).
    std::u16string enumerator;
    // The name of the driver serving the port.
    std::u16string service;
};

// COM port name -> its driver, for the ports that hang on USB. Empty when the system cannot
// be asked.
std::map<std::u16string, PortDriver> portDrivers();

#if !defined(_WIN32)
// portDrivers() over the sysfs tree at `sysRoot` ("/sys" for the system's own).
std::map<std::u16string, PortDriver> portDriversFromSysfs(const std::string &sysRoot);
#endif
