#include "openable_address.h"

#include <array>

namespace {

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool openAddressAllowed(std::u16string_view address)
{
    // A quote or a control character could end the address inside the command line the system
    // builds for the program it starts.
    for (const char16_t c : address)
        if (c < u' ' || c == u'"' || c == 0x7f)
            return false;
    static constexpr std::array<std::u16string_view, 3> schemes{u"http://", u"https://", u"ms-settings:"};
    for (const std::u16string_view scheme : schemes)
        if (startsWithNoCase(address, scheme) && address.size() > scheme.size())
            return true;
    return false;
}
