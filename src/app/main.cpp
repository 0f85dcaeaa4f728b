#include "app_entry.h"
#include "l10n/qt_translations.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/app_start.h"
#include "ui/native_file_dialogs.h"

#include <QCoreApplication>
#include <QWidget>

bool brevado_app_start(QWidget *content, int, const char *const *)
{
    if (!content)
        return false;
    // The application-support folder of the settings documents follows these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Brevado"));
    QCoreApplication::setApplicationName(QStringLiteral("Brevado"));
    static NativeFileDialogs fileDialogs;
    BackupFileDialogs::install(&fileDialogs);

    // The host shows the window when this returns: the language and the appearance must be known
    // before then. Both are short file reads.
    QCoro::waitFor(app_start::loadChoices());
    new QtTranslations(QCoreApplication::instance());

    app_start::showRootView(content, new QuintavellorUsbManager());
    return true;
}
