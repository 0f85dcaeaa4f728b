// The play page alone, at each of its layouts: the preset list beside the chain and the editor,
// the chain over the editor, the scrolling list of narrow or low windows; on the demo pedal and on
// the simulated pedal.

#include "app_state_rigs.h"
#include "gallery.h"
#include "ui/app_scope.h"
#include "ui/play/play_page.h"

#include <QLayout>
#include <memory>

namespace {

const QList<QSize> sizes{{1280, 800}, {1000, 700}, {800, 700}, {420, 800}, {1400, 419}};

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

const GalleryEntry demoPage{{
    .name = QStringLiteral("play-page-demo"),
    .sizes = sizes,
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.show(new PlayPage);
            GalleryScene::settle(250);
        },
}};

// The whole chain fitted into the panel: its area as tall as the scaled row.
const GalleryEntry demoFittedPage{{
    .name = QStringLiteral("play-page-demo-fit"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().toggleChainFit();
            scene.show(new PlayPage);
            GalleryScene::settle(250);
        },
}};

const GalleryEntry pedalPage{{
    .name = QStringLiteral("play-page-pedal"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *scope = new AppScope(&pedal().state);
            scope->layout()->addWidget(new PlayPage);
            scene.show(scope);
            GalleryScene::settle(250);
        },
}};

} // namespace
