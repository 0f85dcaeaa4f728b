// The library page on the demo pedal: both layouts, the transfers in each of their states, the
// "Put on pedal" dialog and the delete dialog.

#include "app_state.h"
#include "gallery.h"
#include "services/mock_device.h"
#include "ui/library/library_file_edits.h"
#include "ui/library/library_page.h"
#include "ui/library/upload_library_file.h"

namespace {

QCoro::Task<QByteArray> noBytes()
{
    co_return QByteArray();
}

LibraryPage *showPage(GalleryScene &scene)
{
    scene.connect(demoPedals().at(0));
    auto *page = new LibraryPage;
    page->setContentsMargins(12, 12, 12, 12);
    scene.show(page);
    return page;
}

const GalleryEntry library{{
    .name = QStringLiteral("library"),
    .sizes = {{1280, 800}, {999, 800}, {420, 900}},
    .build = [](GalleryScene &scene) { showPage(scene); },
}};

const GalleryEntry transfers{{
    .name = QStringLiteral("library-transfers"),
    .sizes = {{1280, 800}, {420, 900}},
    .build =
        [](GalleryScene &scene) {
            showPage(scene);
            AppState &state = scene.state();
            state.update([&state] {
                state.session->transfers = {
                    Transfer{.name = QStringLiteral("Harbor Duo.pnam"),
                             .kind = LibraryKind::parametricAmps,
                             .variant = PnamVariant::lite,
                             .progress = 1},
                    Transfer{.name = QStringLiteral("Room Verb.wav"), .kind = LibraryKind::irs, .progress = 0.42},
                    Transfer{.name = QStringLiteral("Bright Cab.wav"),
                             .kind = LibraryKind::irs,
                             .error = QStringLiteral("Use a mono PCM or float WAV at 48000 Hz.")},
                };
            });
            GalleryScene::settle(50);
        },
}};

const GalleryEntry putOnPedal{{
    .name = QStringLiteral("library-put-on-pedal"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            LibraryPage *page = showPage(scene);
            uploadLibraryFile(page, scene.state().session, QStringLiteral("Plexi Crunch.nam"), Source::local, noBytes,
                              LibraryKind::amps);
            GalleryScene::settle(400);
        },
}};

const GalleryEntry deleteFile{{
    .name = QStringLiteral("library-delete"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            LibraryPage *page = showPage(scene);
            const LibraryItem item = scene.state().session->library.value(LibraryKind::amps).value(0);
            deleteLibraryFile(page, LibraryKind::amps, item);
            GalleryScene::settle(400);
        },
}};

} // namespace
