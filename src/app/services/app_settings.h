#pragma once

#include <QString>

// Settings of the deliverable, fixed when the app is built (CMake cache variables) and
// overridable through the environment for a deployment or a test.
namespace app_settings {

// Host name of the maker's web site: the update manifest lives there.
QString makerHost();
// Host name of the TONE3000 web service, with a port when it is not 443.
QString tone3000Host();
// The app's TONE3000 publishable key, which the service takes as the OAuth client id.
QString tone3000PublishableKey();

} // namespace app_settings
