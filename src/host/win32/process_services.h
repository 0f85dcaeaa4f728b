#pragma once

namespace win32 {

// Attaches to the parent process's console. Without one, and only under a debugger, opens a new
// console and points standard output and standard error at it. Otherwise nothing is opened.
void attachConsole();

// Initialises COM for a single-threaded apartment on the calling thread.
void initComApartment();

// Ends the process at once with `code`; no clean-up runs, and threads still running end with it.
[[noreturn]] void terminateProcess(unsigned code);

} // namespace win32
