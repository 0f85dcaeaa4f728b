#include "ui/app_start.h"

#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/brevado_app.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace app_start {
namespace {

QCoro::Task<> checkQuietly(QPointer<QuintavellorUsbManager> manager)
{
    try {
        if (manager)
            co_await manager->checkForAppUpdate();
    } catch (...) {
        // The check has no one to tell: the banner simply does not appear.
    }
}

} // namespace

QCoro::Task<> loadChoices()
{
    try {
        co_await Language::load();
    } catch (...) {
        // The language follows the system.
    }
    try {
        co_await AppAppearance::load();
    } catch (...) {
        // The default appearance stands.
    }
}

BrevadoApp *showRootView(QWidget *content, QuintavellorUsbManager *manager, Clock *clock)
{
    QLayout *layout = content->layout();
    if (!layout) {
        layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *root = new BrevadoApp(manager, clock, content);
    root->setObjectName(QStringLiteral("rootView"));
    layout->addWidget(root);

    Timer *timer = clock->createTimer(root);
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, root, [timer, checked = QPointer<QuintavellorUsbManager>(manager)] {
        timer->deleteLater();
        checkQuietly(checked);
    });
    timer->start(updateCheckDelayMs);
    return root;
}

} // namespace app_start
