#include "services/url_launcher.h"

#include "services/openable_address.h"

#if defined(_WIN32)
#include "services/win32/shell_open.h"
#else
#include <QProcess>
#endif

namespace {

class SystemUrlLauncher final : public UrlLauncher
{
public:
    bool open(const QUrl &url) override
    {
        const QString address = url.toString(QUrl::FullyEncoded);
        if (!openAddressAllowed(address.toStdU16String()))
            return false;
#if defined(_WIN32)
        return win32::shellOpen(reinterpret_cast<const wchar_t *>(address.utf16()));
#else
        return QProcess::startDetached(QStringLiteral("/usr/bin/xdg-open"), {address});
#endif
    }
};

} // namespace

UrlLauncher *UrlLauncher::system()
{
    static SystemUrlLauncher launcher;
    return &launcher;
}
