#include "com_port_folder.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>

namespace com_port_folder {

std::string location()
{
    const char *dir = std::getenv("BREVADO_COM_PORTS_DIR");
    return dir && *dir ? std::string(dir) : std::string("/etc/brevado/com-ports");
}

std::optional<std::string> linkPath(const std::string &portName)
{
    if (portName.empty() || portName == "." || portName == ".."
        || portName.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return location() + "/" + portName;
}

std::vector<std::string> portNames()
{
    std::vector<std::string> names;
    DIR *dir = opendir(location().c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace com_port_folder
