// The preset list: the demo pedal's presets at each width (handles in wide windows, long presses
// in narrow ones), a search, and the simulated pedal's list with its empty slots and banks.

#include "app_state_rigs.h"
#include "gallery.h"
#include "ui/app_scope.h"
#include "ui/presets/preset_list.h"
#include "ui/widgets/pill_search.h"

#include <QLayout>
#include <QTest>
#include <memory>

namespace {

const QList<QSize> sizes{{1280, 800}, {839, 800}, {420, 800}};

QWidget *padded(QWidget *list)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(list);
    return page;
}

const GalleryEntry demoList{{
    .name = QStringLiteral("preset-list-demo"),
    .sizes = sizes,
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.show(padded(new PresetList(true, true)));
            GalleryScene::settle(250);
        },
}};

const GalleryEntry searchedList{{
    .name = QStringLiteral("preset-list-search"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            auto *list = new PresetList(false, false);
            scene.show(padded(list));
            list->findChild<PillSearch *>(QStringLiteral("preset-search"))->setText(QStringLiteral("LE"));
            GalleryScene::settle(250);
        },
}};

// One simulated pedal for the whole run.
std::unique_ptr<simtest::PedalRig> rig;

const GalleryEntry pedalList{{
    .name = QStringLiteral("preset-list-pedal"),
    .sizes = sizes,
    .build =
        [](GalleryScene &scene) {
            if (!rig) {
                rig = std::make_unique<simtest::PedalRig>();
                qAddPostRoutine([] { rig.reset(); });
            }
            auto *scope = new AppScope(&rig->state);
            auto *list = new PresetList(true, true);
            scope->layout()->addWidget(padded(list));
            scene.show(scope);
            GalleryScene::settle(250);
        },
}};

// A row raised under the pointer, halfway to its new place.
const GalleryEntry draggedRow{{
    .name = QStringLiteral("preset-list-dragging"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            auto *list = new PresetList(true, true);
            scene.show(padded(list));
            GalleryScene::settle(100);
            QWidget *handle = list->rows().at(1)->handle();
            QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
            QTest::mouseMove(handle, handle->rect().center() + QPoint(0, 100));
            GalleryScene::settle(100);
        },
}};

} // namespace
