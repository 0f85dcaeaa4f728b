#pragma once

#include <string>

// UTF-8 <-> UTF-16 for the texts of the Win32 calls; malformed input becomes U+FFFD.
namespace utf16 {

std::string toUtf8(const char16_t *text);
std::u16string fromUtf8(const std::string &text);

} // namespace utf16
