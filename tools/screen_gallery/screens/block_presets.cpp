// The saved settings of the real pedal's delay block: the dialog with its list, with none of the
// block's kind, and naming the settings to keep.

#include "app_state.h"
#include "services/local_document_io.h"
#include "simulated_pedal.h"
#include "ui/brevado_app.h"
#include "ui/play/block_editor.h"
#include "ui/play/block_presets_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Describes three pictures of the saved-settings dialog as file-scope gallery entries, each with a
// name, window sizes and a build function. A build function first writes the preset library to its
// local document, then opens the dialog on the simulated pedal's delay block, so what the dialog
// lists is what was just written. Both steps run the event loop until their asynchronous work has
// ended, which lets the build functions read as plain sequences.
const QString delayPath = QStringLiteral("root\\app\\delay");

// Makes one library record. Format, version, model and firmware are fixed, so records differ in
// id, name, kind and values alone.
Json saved(const char *id, const char *name, const char *kind, Json values)
{
    return Json{{"format", "brevado-block"},
                {"version", 1},
                {"id", id},
                {"name", name},
                {"kind", kind},
                {"model", "PRO"},
                {"firmware", "2.5.3"},
                {"values", std::move(values)}};
}

// Both arguments are held by value in the coroutine's frame, so they stay valid while the write is
// suspended. The flag turns true only after the awaited write has returned.
QCoro::Task<> writeLibrary(Json presets, std::shared_ptr<bool> done)
{
    co_await writeLocalDocument(BlockPresetLibrary::documentName, json::text(presets));
    *done = true;
}

// The library holds exactly `presets`.
void keep(Json presets)
{
    // Shared by the coroutine and the waiting predicate, so neither depends on this function's
    // stack frame.
    auto done = std::make_shared<bool>(false);
    // A QCoro task starts running at the call, so the returned task can be dropped; its end is
    // seen through the flag.
    writeLibrary(std::move(presets), done);
    GalleryScene::settleUntil([done] { return *done; });
}

// The real pedal's block editor on the delay, with its saved-settings button pressed.
void openDialog(GalleryScene &scene)
{
    addSimulatedPedal(scene);
    AppState &state = scene.state();
    // Matches the block by node path, not by a fixed position in the chain. If no block has the
    // path, the selection stays as it was.
    for (qint64 i = 0; i < state.blocks().size(); ++i)
        if (state.blocks().at(i).nodePath == delayPath)
            state.select(i);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(new BlockEditor(true), 1);
    scene.show(page);
    GalleryScene::settle(50);
    if (auto *button = page->findChild<QPushButton *>(QStringLiteral("block-presets-button")))
        button->click();
    // Opening and loading take turns of the event loop, so each check looks the dialog up again
    // and also waits for it to stop being busy. The search starts at the window because the dialog
    // is not expected below the page.
    GalleryScene::settleUntil([page] {
        auto *dialog = page->window()->findChild<BlockPresetsDialog *>();
        return dialog && !dialog->isBusy();
    });
    GalleryScene::settle(300);
}

const GalleryEntry listed{{
    .name = QStringLiteral("real-block-presets"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            // The names mix capital and small first letters, one is long enough to strain the 420
            // px window, and the "amp" record is of another kind than the delay block.
            keep(Json::array({saved("1", "Warm slapback", "delay", Json{{"time", 120.0}, {"mix", 30.0}}),
                              saved("2", "ambient wash", "delay",
                                    Json{{"mode", "Tape"}, {"time", 640.0}, {"feedback", 55.0}, {"mix", 40.0}}),
                              saved("3", "Crunch", "amp", Json{{"gain", 0.7}}),
                              saved("4", "Dotted eighth for the long chorus of the second song", "delay",
                                    Json{{"time", 375.0}, {"sync", "ON"}})}));
            openDialog(scene);
        },
    .manager = realFinder,
}};

const GalleryEntry empty{{
    .name = QStringLiteral("real-block-presets-empty"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            // The library is not empty here: it holds one amp record, so the empty list comes from
            // the kind and not from a missing document.
            keep(Json::array({saved("3", "Crunch", "amp", Json{{"gain", 0.7}})}));
            openDialog(scene);
        },
    .manager = realFinder,
}};

const GalleryEntry naming{{
    .name = QStringLiteral("real-block-presets-name"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            // Written although it is empty, since the document would otherwise keep the records of
            // an earlier scene.
            keep(Json::array());
            openDialog(scene);
            QWidget *window = scene.root().window();
            if (auto *save = window->findChild<QPushButton *>(QStringLiteral("block-presets-save")))
                save->click();
            GalleryScene::settle(300);
        },
    .manager = realFinder,
}};

} // namespace
