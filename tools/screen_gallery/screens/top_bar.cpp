// The top bar without and with a session, at each of its width steps, compact, in its states, and
// the notice area with every banner.

#include "app_state.h"
#include "fake_clock.h"
#include "gallery.h"
#include "services/mock_device.h"
#include "ui/brevado_app.h"
#include "ui/notice_area.h"
#include "ui/top_bar.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The bar and the notices over an empty page, as the shell stacks them.
QWidget *shellColumn(bool compact)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(compact, {}));
    layout->addWidget(new NoticeArea);
    layout->addStretch(1);
    return column;
}

void showWithPro(GalleryScene &scene, bool compact)
{
    scene.connect(demoPedals().at(0));
    scene.show(shellColumn(compact));
}

const GalleryEntry noSession{{
    .name = QStringLiteral("top-bar-no-session"),
    .sizes = {{1280, 160}, {420, 160}},
    .build = [](GalleryScene &scene) { scene.show(shellColumn(false)); },
}};

const GalleryEntry idle{{
    .name = QStringLiteral("top-bar-idle"),
    .sizes = {{1280, 160}},
    .build =
        [](GalleryScene &scene) {
            scene.state().manager->scanning().set(false);
            scene.show(shellColumn(false));
        },
}};

// Every width step: the slider from 1500, the palette from 1200, the meters and the tall row from
// 1150, the volume from 520; the preset display wide from 900, on one row from 560.
const GalleryEntry widths{{
    .name = QStringLiteral("top-bar"),
    .sizes = {{1600, 200},
              {1500, 200},
              {1280, 200},
              {1199, 200},
              {1149, 200},
              {899, 260},
              {700, 260},
              {559, 260},
              {520, 260},
              {519, 260},
              {480, 260}},
    .build = [](GalleryScene &scene) { showWithPro(scene, false); },
}};

const GalleryEntry compact{{
    .name = QStringLiteral("top-bar-compact"),
    .sizes = {{1280, 200}, {800, 260}, {419, 260}, {319, 260}},
    .build = [](GalleryScene &scene) { showWithPro(scene, true); },
}};

// Unsaved edits, the compare view, the tuner on, the third tap, two sessions and a weak link.
const GalleryEntry states{{
    .name = QStringLiteral("top-bar-states"),
    .sizes = {{1600, 260}, {700, 300}},
    .build =
        [](GalleryScene &scene) {
            AppState &state = scene.state();
            scene.connect(demoPedals().at(1));
            scene.connect(demoPedals().at(0));
            state.setParam(0, state.block()->params.at(0).value
                                  + 0.1 * (state.block()->params.at(0).max - state.block()->params.at(0).min));
            state.toggleTuner();
            for (int i = 0; i < 3; ++i) {
                scene.clock().advance(500);
                state.tap();
            }
            state.session->linkTrouble = true;
            state.notifyListeners();
            scene.show(shellColumn(false));
        },
}};

const GalleryEntry comparing{{
    .name = QStringLiteral("top-bar-comparing"),
    .sizes = {{1280, 200}},
    .build =
        [](GalleryScene &scene) {
            AppState &state = scene.state();
            scene.connect(demoPedals().at(0));
            state.setParam(0, state.block()->params.at(0).min);
            state.toggleCompare();
            scene.show(shellColumn(false));
        },
}};

const GalleryEntry volumeSheet{{
    .name = QStringLiteral("top-bar-volume-sheet"),
    .sizes = {{800, 500}},
    .build =
        [](GalleryScene &scene) {
            showWithPro(scene, false);
            auto *button = scene.root().findChild<QPushButton *>(QStringLiteral("top-volume"));
            QTest::mouseClick(button, Qt::LeftButton);
        },
}};

// Every banner at once: the app update, firmware available, a weak link with Use USB and a notice.
const GalleryEntry notices{{
    .name = QStringLiteral("notice-area"),
    .sizes = {{1280, 400}, {420, 640}},
    .build =
        [](GalleryScene &scene) {
            AppState &state = scene.state();
            scene.connect(demoPedals().at(0));
            state.manager->appUpdate().set(AppRelease{QStringLiteral("5.1.0"),
                                                      QStringLiteral("Faster preset loading and a new tuner."),
                                                      QStringLiteral("https://www.brevado.com/download")});
            state.session->linkTrouble = true;
            state.update([&state] { state.notice = QStringLiteral("The tuner did not start: Connection closed"); });
            scene.show(shellColumn(false));
        },
}};

const GalleryEntry updating{{
    .name = QStringLiteral("notice-area-updating"),
    .sizes = {{1280, 300}},
    .build =
        [](GalleryScene &scene) {
            AppState &state = scene.state();
            scene.connect(demoPedals().at(0));
            state.session->firmwareProgress = 0.42;
            state.notifyListeners();
            scene.show(shellColumn(false));
        },
}};

} // namespace
