#include "shell_open.h"

#include "services/openable_address.h"

#include <cstdint>
#include <string_view>
#include <windows.h>
#include <shellapi.h>

namespace win32 {

bool shellOpen(const wchar_t *address)
{
    if (!openAddressAllowed(std::u16string_view(reinterpret_cast<const char16_t *>(address))))
        return false;
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<std::intptr_t>(result) > 32;
}

} // namespace win32
