#pragma once

#include <string_view>

// Whether the app may hand `address` to the system to open: web addresses ("http:", "https:")
// and the Windows Settings pages ("ms-settings:") only. Addresses reach the launcher from outside
// (an update manifest's download page), so anything else (files, programs, other handlers) is
// refused before the system sees it, as is an address holding a quote or a control
// character.
bool openAddressAllowed(std::u16string_view address);
