#pragma once

#include <string>
#include <vector>

// The arguments after the program name, each in UTF-8, for the app. On Windows they come from the
// wide command line (argc and argv are not used); elsewhere from argv.
std::vector<std::string> programArguments(int argc, char **argv);

// One argument from argv: at most its first 32,767 UTF-16 code units, in UTF-8; an argument that
// is not valid UTF-8 becomes an empty text, as one that is not valid UTF-16 does on Windows.
std::string utf8Argument(const char *argument);
