#include "command_line.h"

#include <algorithm>
#include <cwchar>
#include <windows.h>
#include <shellapi.h>

namespace win32 {

std::string utf8Argument(const wchar_t *argument)
{
    const int units = int(std::min<size_t>(std::wcslen(argument), maxArgumentUnits));
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(size_t(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, units, utf8.data(), bytes, nullptr, nullptr)
        != bytes)
        return {};
    return utf8;
}

std::vector<std::string> argumentsAfterProgram(const wchar_t *commandLine)
{
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i)
        utf8.push_back(utf8Argument(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

std::vector<std::string> commandLineArguments()
{
    return argumentsAfterProgram(GetCommandLineW());
}

} // namespace win32
