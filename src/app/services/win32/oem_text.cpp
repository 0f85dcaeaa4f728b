#include "oem_text.h"

#include <windows.h>

namespace win32 {

std::wstring fromOemCodePage(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    const int length = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), int(bytes.size()), text.data(), length);
    return text;
}

} // namespace win32
