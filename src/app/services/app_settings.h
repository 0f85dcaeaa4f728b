#pragma once

#include <QString>

// Settings of the deliverable, fixed when the app is built (CMake cache variables) and
// overridable through the environment for a deployment or a test.
namespace app_settings {

// Host name of the maker's web site: the update manifest lives there.
QString makerHost();

} // namespace app_settings
