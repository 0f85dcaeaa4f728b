// The real pedal's MIDI panel over the simulated pedal, grown with a MIDI clock reading and fixed
// Control Change numbers: a dialog in wide windows, a bottom sheet in narrow ones.

#include "app_state_rigs.h"
#include "gallery.h"
#include "ui/app_scope.h"
#include "ui/settings/midi_card.h"

#include <QLayout>
#include <QPushButton>
#include <memory>

namespace {

std::unique_ptr<simtest::PedalRig> rig;

simtest::PedalRig &pedal()
{
    if (!rig) {
        rig = std::make_unique<simtest::PedalRig>([](pedalsim::PedalTree &tree) {
            tree.putNode(QStringLiteral("root\\midi_tempo"),
                         Json{{"type", "float"}, {"desc", "MIDI clock"}, {"min", 0}, {"max", 300}, {"value", 118.0}});
            tree.putNode(QStringLiteral("root\\_cc3"),
                         Json{{"type", "int"}, {"value", 80}, {"ref", "root\\app\\delay\\on_off"}});
            tree.putNode(QStringLiteral("root\\_cc4"),
                         Json{{"type", "int"}, {"value", 22}, {"ref", "root\\sys\\pst_up"}});
        });
        qAddPostRoutine([] { rig.reset(); });
    }
    return *rig;
}

// The panel with the chip of `section` chosen (0: as it opens) and the card of `controller` open.
GalleryScreen panel(const QString &name, int section, const QString &controller = {})
{
    return GalleryScreen{
        .name = name,
        .sizes = {{1280, 800}, {420, 800}},
        .build =
            [section, controller](GalleryScene &scene) {
                simtest::PedalRig &pedalRig = pedal();
                auto *scope = new AppScope(&pedalRig.state);
                scene.show(scope);
                GalleryScene::settle(50);
                showMidiPanel(scope, pedalRig.service);
                GalleryScene::settleUntil([scope] {
                    const auto *card = scope->window()->findChild<MidiCard *>();
                    return card && card->settings();
                });
                QWidget *window = scope->window();
                if (section > 0)
                    if (auto *chip = window->findChild<QPushButton *>(QStringLiteral("midi-section-%1").arg(section)))
                        chip->click();
                if (!controller.isEmpty())
                    if (auto *header = window->findChild<QPushButton *>(controller)) {
                        header->click();
                        for (int i = 0; i < 10; ++i) {
                            pedalRig.advance(100);
                            GalleryScene::settle(20);
                        }
                    }
                GalleryScene::settle(400);
            },
    };
}

const GalleryEntry connection(panel(QStringLiteral("midi-panel"), 0));
const GalleryEntry controllers(panel(QStringLiteral("midi-panel-controllers"), 1,
                                     QStringLiteral("root\\app\\output\\pst\\ctl1")));
const GalleryEntry programChanges(panel(QStringLiteral("midi-panel-program-change"), 2));
const GalleryEntry fixedNumbers(panel(QStringLiteral("midi-panel-fixed"), 3));

} // namespace
