// The firmware update page over the simulated pedal in update mode: before a file is chosen, with a
// checked file, after a refusal that asks for the password, halfway through sending, and once the
// firmware has been sent.

#include "app_state.h"
#include "fake_file_dialogs.h"
#include "firmware_image.h"
#include "gallery.h"
#include "ui/update/firmware_update_page.h"
#include "update_pedal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using Step = FirmwareUpdatePage::Step;

namespace {

constexpr int kPieceBytes = 4096;
// 24 pieces: halfway after the 12th.
const qsizetype kImageBytes = 24 * kPieceBytes;

// Runs the event loop until `done` holds, for at most 5 s.
void settleUntil(const std::function<bool()> &done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000)
        GalleryScene::settle(20);
}

// The page for a pedal in update mode held by the scene's state; the pedal lives as long as the
// page.
FirmwareUpdatePage *showPage(GalleryScene &scene, pedalsim::UpdateSettings settings = {},
                             const std::function<void(simtest::UpdatePedal &)> &prepare = {})
{
    settings.pieceBytes = kPieceBytes;
    auto *pedal = new simtest::UpdatePedal(std::move(settings));
    if (prepare)
        prepare(*pedal);
    if (!pedal->start())
        qFatal("the simulated pedal in update mode did not start");
    scene.state().updater = pedal->service;
    auto *page = new FirmwareUpdatePage(pedal->service);
    QObject::connect(page, &QObject::destroyed, [pedal] { delete pedal; });
    scene.show(page);
    return page;
}

void chooseFirmware(FirmwareUpdatePage *page)
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("quintavellor-pro-2.6.0.qvupd"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(simtest::firmwareImage(kImageBytes)) != kImageBytes)
        qFatal("cannot write the firmware file");
    file.close();
    FakeFileDialogs dialogs;
    dialogs.answer(path);
    page->_choose();
    settleUntil([page] { return page->step() == Step::ready; });
}

void sendUntil(FirmwareUpdatePage *page, Step step)
{
    page->_send();
    settleUntil([page, step] { return page->step() == step; });
}

const GalleryEntry choose{{
    .name = QStringLiteral("firmware-update-choose"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { showPage(scene); },
}};

const GalleryEntry ready{{
    .name = QStringLiteral("firmware-update-ready"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { chooseFirmware(showPage(scene)); },
}};

const GalleryEntry password{{
    .name = QStringLiteral("firmware-update-password"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            FirmwareUpdatePage *page = showPage(scene, {.password = QStringLiteral("stage")});
            chooseFirmware(page);
            sendUntil(page, Step::failed);
        },
}};

const GalleryEntry sending{{
    .name = QStringLiteral("firmware-update-sending"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto pieces = std::make_shared<int>(0);
            FirmwareUpdatePage *page = showPage(scene, {}, [pieces](simtest::UpdatePedal &pedal) {
                // The pedal holds back its answer to the 13th piece.
                pedal.engine->addFault(
                    {.kind = pedalsim::FaultKind::Delay, .skip = 12, .prefix = QStringLiteral("upd "), .ms = 600'000});
                QObject::connect(pedal.engine.get(), &pedalsim::PedalEngine::commandReceived,
                                 [pieces](const QString &command) { *pieces += command.startsWith(u"upd "); });
            });
            chooseFirmware(page);
            page->_send();
            settleUntil([pieces] { return *pieces == 13; });
        },
}};

const GalleryEntry done{{
    .name = QStringLiteral("firmware-update-done"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            FirmwareUpdatePage *page = showPage(scene);
            chooseFirmware(page);
            sendUntil(page, Step::done);
        },
}};

} // namespace
