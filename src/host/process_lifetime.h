#pragma once

// The start and the end of the host process.

// Runs before anything else. Windows: attaches to the parent's console (or opens one under a
// debugger) and initialises COM for a single-threaded apartment. Elsewhere nothing.
void prepareProcess();

// Ends the process at once with `code` once the window has closed, after flushing the standard
// streams. No further clean-up runs, so threads that the app started cannot hold the exit up.
[[noreturn]] void endProcess(int code);
