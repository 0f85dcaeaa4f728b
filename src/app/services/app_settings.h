#pragma once

#include <QString>

// Settings of the deliverable, fixed when the app is built (CMake cache variables) and
// overridable through the environment for a deployment or a test.
namespace app_settings {

// Host name of the maker's web site: the update manifest lives there.
QString makerHost();

// The published playable version of the one known parametric model that some PRO firmware
// versions cannot play: its HTTPS address, and the SHA-256 digests (lower-case hexadecimal) of the
// known file and of that version.
QString pnamReplacementAddress();
QString pnamKnownDigest();
QString pnamReplacementDigest();

// Host name of the TONE3000 web service, with a port when it is not 443.
QString tone3000Host();
// The app's TONE3000 publishable key, which the service takes as the OAuth client id.
QString tone3000PublishableKey();

} // namespace app_settings
