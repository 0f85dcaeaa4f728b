#include "services/url_launcher.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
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
#if defined(_WIN32)
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t *>(address.utf16()),
                                               nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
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
