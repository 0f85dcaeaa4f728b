#pragma once

#include <string>

// The Windows calls behind replacing a file durably, free of Qt so that a Windows check program
// can run them as the app does. Each returns 0 or the system's error code.
namespace win32 {

// Pushes what was written through the C runtime descriptor `descriptor` down to the disk.
unsigned long flushToDisk(int descriptor);

// Renames `from` over `to` in one step, replacing `to` when it exists; the rename is on the disk
// when the call returns. A target another program holds open without sharing deletion is
// refused (ERROR_ACCESS_DENIED) and stays as it was.
unsigned long replaceRename(const wchar_t *from, const wchar_t *to);

// The system's text for an error code, on one line.
std::wstring systemErrorText(unsigned long code);

} // namespace win32
