// The Program Change section of the MIDI panel over the simulated pedal, which numbers its
// presets in banks of three; two slots share a number.

#include "app_state.h"
#include "services/async.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "simulated_pedal.h"
#include "ui/settings/midi_panel_runner.h"
#include "ui/settings/midi_program_changes.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Actions run at once; nothing is busy for the picture.
class GalleryRunner : public MidiPanelRunner
{
public:
    void run(std::function<QCoro::Task<>()> action) override { runDetached(action()); }
    bool readOnly() const override { return false; }
    bool learning() const override { return false; }
};

GalleryRunner runner;

QCoro::Task<> showTable(QPointer<MidiProgramChangeSection> section, QuintavellorUsbService *usb)
{
    const ZarvoTree midi = co_await usb->readMidi();
    if (!section)
        co_return;
    std::optional<QList<int>> table = MidiProgramChangeSection::tableOf(midi);
    if (table && table->size() > 1)
        (*table)[1] = table->at(0);
    section->setTable(table);
}

const GalleryEntry programChanges{{
    .name = QStringLiteral("real-midi-program-changes"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            QuintavellorUsbService *usb = scene.state().session ? scene.state().session->pedal() : nullptr;
            if (!usb)
                return;
            auto *page = new QWidget;
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(24, 24, 24, 24);
            auto *section = new MidiProgramChangeSection(scene.state(), usb, runner);
            section->setMaximumWidth(712);
            column->addWidget(section);
            scene.show(page);
            runDetached(showTable(section, usb));
            GalleryScene::settleUntil([section] { return section->table().has_value(); });
        },
    .manager = realFinder,
}};

} // namespace
