#pragma once

#include <string>
#include <string_view>

// Console programs such as netsh write to a pipe in their console's output code page, which is
// the system's OEM code page unless they change it; free of Qt so that a Windows check program
// can run it as the app does.
namespace win32 {

std::wstring fromOemCodePage(std::string_view bytes);

} // namespace win32
