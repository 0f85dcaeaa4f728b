// The screens that differ for the real pedal: the devices page and the top bar over the real
// pedals' finder, with the simulated pedal added by its address and connected over TCP.

#include "app_state.h"
#include "simulated_pedal.h"
#include "ui/devices/devices_page.h"
#include "ui/library/library_page.h"
#include "ui/notice_area.h"
#include "ui/top_bar.h"

#include <QVBoxLayout>

namespace {

// The top bar, the notices and the devices page, as the program shows them.
QWidget *devicesColumn()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(false, {}));
    layout->addWidget(new NoticeArea);
    auto *page = new DevicesPage;
    page->setContentsMargins(12, 12, 12, 0);
    layout->addWidget(page, 1);
    return column;
}

const GalleryEntry searching{{
    .name = QStringLiteral("real-devices-searching"),
    .sizes = {{1280, 800}},
    .build = [](GalleryScene &scene) { scene.show(devicesColumn()); },
    .manager = realFinder,
}};

const GalleryEntry connected{{
    .name = QStringLiteral("real-devices"),
    .sizes = {{1280, 800}, {1600, 800}, {420, 1000}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            scene.show(devicesColumn());
        },
    .manager = realFinder,
}};

const GalleryEntry library{{
    .name = QStringLiteral("real-library"),
    .sizes = {{1280, 800}, {420, 1000}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            auto *page = new LibraryPage;
            page->setContentsMargins(12, 12, 12, 12);
            scene.show(page);
        },
    .manager = realFinder,
}};

} // namespace
