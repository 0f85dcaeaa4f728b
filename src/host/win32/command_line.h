#pragma once

#include <string>
#include <vector>

namespace win32 {

// At most this many UTF-16 code units of one argument are converted.
inline constexpr int maxArgumentUnits = 32767;

// One argument in UTF-8: its first maxArgumentUnits UTF-16 code units, or an empty text when
// those are not valid UTF-16.
std::string utf8Argument(const wchar_t *argument);

// The arguments after the program name in `commandLine`, split by the system's rules, in UTF-8.
std::vector<std::string> argumentsAfterProgram(const wchar_t *commandLine);

// The same for this process's own command line.
std::vector<std::string> commandLineArguments();

} // namespace win32
