// The block editor of a real pedal: every block of the simulated pedal, and the same pedal with
// an EQ block of graphic and parametric modules, an amplifier with a second amplifier and a
// boost that switch on and off, and a delay with a tempo module (these also at a phone's width).

#include "app_state_rigs.h"
#include "gallery.h"
#include "grown_pedal.h"
#include "ui/app_scope.h"
#include "ui/play/usb_block_editor.h"
#include "ui/widgets/param_menu_button.h"

#include <QLayout>
#include <QPushButton>
#include <memory>

namespace {

// One simulated pedal per tree for the whole run; its app state carries the editors.
std::unique_ptr<simtest::PedalRig> plainPedal;
std::unique_ptr<simtest::PedalRig> grownPedal;

simtest::PedalRig &pedal(bool grown)
{
    std::unique_ptr<simtest::PedalRig> &rig = grown ? grownPedal : plainPedal;
    if (!rig) {
        rig = std::make_unique<simtest::PedalRig>(grown ? simtest::growModules
                                                        : std::function<void(pedalsim::PedalTree &)>());
        // The sessions close while the application still runs.
        qAddPostRoutine([] {
            plainPedal.reset();
            grownPedal.reset();
        });
    }
    return *rig;
}

GalleryScreen editorOf(const QString &block, bool grown = false)
{
    return GalleryScreen{
        .name = QStringLiteral("block-editor-%1%2").arg(grown ? QStringLiteral("grown-") : QString(), block),
        .sizes = grown ? QList<QSize>{{1280, 1600}, {420, 2400}, {360, 2600}} : QList<QSize>{{1280, 800}, {420, 800}},
        .build =
            [block, grown](GalleryScene &scene) {
                simtest::PedalRig &rig = pedal(grown);
                auto *scope = new AppScope(&rig.state);
                scope->layout()->setContentsMargins(16, 16, 16, 16);
                scope->layout()->addWidget(new UsbBlockEditor(rig.service, QStringLiteral("root\\app\\") + block));
                scene.show(scope);
                GalleryScene::settle(250);
            },
    };
}

// The amplifier's editor with the parameter menu of its bass open.
const GalleryEntry paramMenu{{
    .name = QStringLiteral("block-editor-param-menu"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            simtest::PedalRig &rig = pedal(false);
            auto *scope = new AppScope(&rig.state);
            auto *editor = new UsbBlockEditor(rig.service, QStringLiteral("root\\app\\amp"));
            scope->layout()->addWidget(editor);
            scene.show(scope);
            GalleryScene::settle(100);
            if (auto *more = editor->findChild<ParamMenuButton *>(QStringLiteral("param-menu-root\\app\\amp\\bass")))
                more->button()->click();
            GalleryScene::settle(400);
        },
}};

const GalleryEntry blocks[] = {
    GalleryEntry(editorOf(QStringLiteral("gate"))),         GalleryEntry(editorOf(QStringLiteral("comp"))),
    GalleryEntry(editorOf(QStringLiteral("drive"))),        GalleryEntry(editorOf(QStringLiteral("amp"))),
    GalleryEntry(editorOf(QStringLiteral("ir"))),           GalleryEntry(editorOf(QStringLiteral("eq"))),
    GalleryEntry(editorOf(QStringLiteral("mod"))),          GalleryEntry(editorOf(QStringLiteral("delay"))),
    GalleryEntry(editorOf(QStringLiteral("reverb"))),       GalleryEntry(editorOf(QStringLiteral("pitch"))),
    GalleryEntry(editorOf(QStringLiteral("chorus"))),       GalleryEntry(editorOf(QStringLiteral("delay2"))),
    GalleryEntry(editorOf(QStringLiteral("reverb2"))),      GalleryEntry(editorOf(QStringLiteral("zramp"))),
    GalleryEntry(editorOf(QStringLiteral("eq"), true)),     GalleryEntry(editorOf(QStringLiteral("amp"), true)),
    GalleryEntry(editorOf(QStringLiteral("delay2"), true)),
};

} // namespace
