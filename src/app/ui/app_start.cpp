#include "ui/app_start.h"

#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/app_frame.h"
#include "ui/brevado_app.h"
#include "ui/devices/devices_page.h"
#include "ui/notice_area.h"
#include "ui/top_bar.h"

#include <QLayout>
#include <QPointer>
#include <QHBoxLayout>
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

// The frame's content: the top bar, the notices, and the devices page where pedals are found,
// added by address, connected and chosen, centred and at most 900 wide.
void showDevices(BrevadoApp *root)
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(devicesMargin, devicesMargin, devicesMargin, 0);
    auto *devices = new DevicesPage;
    devices->setMaximumWidth(devicesMaxWidth);
    row->addWidget(devices);
    QLayout *column = root->frame().layout();
    column->addWidget(new TopBar(false, {}));
    column->addWidget(new NoticeArea);
    column->addWidget(page);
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
    showDevices(root);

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
