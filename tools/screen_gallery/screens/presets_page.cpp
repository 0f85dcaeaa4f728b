// The presets page: the demo pedal's presets beside the loaded preset's detail, the compact card
// of narrow windows, the simulated pedal's page with its rename and file buttons, the save-to-slot
// dialog for an empty and for a used slot, and the save-as dialog of preset files.

#include "app_state_rigs.h"
#include "gallery.h"
#include "ui/app_scope.h"
#include "ui/presets/preset_file_actions.h"
#include "ui/presets/presets_page.h"
#include "ui/presets/save_slot_dialog.h"

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <memory>

namespace {

const QList<QSize> sizes{{1280, 800}, {899, 800}, {420, 800}};

// One simulated pedal for the whole run.
std::unique_ptr<simtest::PedalRig> rig;

simtest::PedalRig &pedal()
{
    if (!rig) {
        rig = std::make_unique<simtest::PedalRig>();
        qAddPostRoutine([] { rig.reset(); });
    }
    return *rig;
}

QWidget *padded(QWidget *content)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    return page;
}

const GalleryEntry demoPage{{
    .name = QStringLiteral("presets-page-demo"),
    .sizes = sizes,
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.show(padded(new PresetsPage([] {})));
            GalleryScene::settle(250);
        },
}};

const GalleryEntry pedalPage{{
    .name = QStringLiteral("presets-page-pedal"),
    .sizes = sizes,
    .build =
        [](GalleryScene &scene) {
            auto *scope = new AppScope(&pedal().state);
            scope->layout()->addWidget(padded(new PresetsPage([] {})));
            scene.show(scope);
            GalleryScene::settle(250);
        },
}};

// The compact card opened into the detail page.
const GalleryEntry pushedDetail{{
    .name = QStringLiteral("presets-page-detail"),
    .sizes = {{899, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *scope = new AppScope(&pedal().state);
            scope->layout()->addWidget(padded(new PresetsPage([] {})));
            scene.show(scope);
            GalleryScene::settle(100);
            if (auto *edit = scope->findChild<QPushButton *>(QStringLiteral("presets-now-playing-edit")))
                edit->click();
            GalleryScene::settle(250);
        },
}};

SaveSlotRequest slotRequest()
{
    return {.device = pedal().service->info(),
            .slotNames = pedal().service->presetSlots(),
            .currentName = QStringLiteral("Clean Sparkle")};
}

const GalleryEntry saveSlotEmpty{{
    .name = QStringLiteral("save-slot-dialog"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *page = new QWidget;
            scene.show(page);
            showSaveSlotDialog(page, slotRequest());
            GalleryScene::settle(100);
        },
}};

const GalleryEntry saveSlotUsed{{
    .name = QStringLiteral("save-slot-dialog-replace"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *page = new QWidget;
            scene.show(page);
            SaveSlotRequest request = slotRequest();
            request.importedName = QStringLiteral("Night Drive");
            request.importedLabel = QStringLiteral("Night Drive");
            showSaveSlotDialog(page, request);
            GalleryScene::settle(50);
            if (auto *choice = page->window()->findChild<QComboBox *>(QStringLiteral("save-slot-choice")))
                choice->setCurrentIndex(1);
            GalleryScene::settle(100);
        },
}};

const GalleryEntry saveAs{{
    .name = QStringLiteral("preset-file-save-as"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *page = new QWidget;
            scene.show(page);
            savePresetFile(page, std::dynamic_pointer_cast<QuintavellorUsbService>(pedal().session->service));
            GalleryScene::settle(100);
        },
}};

} // namespace
