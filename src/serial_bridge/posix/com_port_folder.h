#pragma once

#include <optional>
#include <string>
#include <vector>

// The folder of port links: each entry is named after a port (COM3) and links to the terminal
// device that serves it (/dev/ttyACM0, /dev/pts/4, ...). Its location is the environment variable
// BREVADO_COM_PORTS_DIR, or /etc/brevado/com-ports when that is not set.
namespace com_port_folder {

std::string location();

// The path of the port's link, or nothing when the name cannot be a port name (empty, ".",
// "..", or holding a slash or a NUL).
std::optional<std::string> linkPath(const std::string &portName);

// The names of the entries in the folder, sorted; empty when the folder is missing.
std::vector<std::string> portNames();

} // namespace com_port_folder
