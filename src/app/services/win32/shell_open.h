#pragma once

// Opens an address with the program Windows has for it (the browser for web addresses), through
// the shell; free of Qt so that a Windows check program can run it as the app does. Addresses
// openAddressAllowed refuses are never handed to the shell. False when refused or when the
// shell could not start a program.
namespace win32 {

bool shellOpen(const wchar_t *address);

} // namespace win32
