#pragma once

#include <QUrl>

// Opens an address in the user's web browser (or the program the system has for it).
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    // False when the address is refused (see openAddressAllowed) or the browser could not be started.
    virtual bool open(const QUrl &url) = 0;

    // The platform's launcher: the shell on Windows, xdg-open elsewhere.
    static UrlLauncher *system();
};
