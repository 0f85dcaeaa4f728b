// The home screen's frames: the welcome frame, the main frame on its pages (and with a bypassed
// block selected), the command palette over it, the demo opened from the welcome frame, and the
// firmware page of a pedal in update mode.

#include "app_state.h"
#include "await_task.h"
#include "fake_clock.h"
#include "gallery.h"
#include "services/mock_device.h"
#include "ui/brevado_app.h"
#include "ui/shell.h"
#include "update_pedal.h"

#include <QPushButton>

namespace {

const QList<QSize> kSizes{{1280, 800}, {420, 800}};
// The main frame also at a large window (text scale 1.1) and at the smallest with the rail.
const QList<QSize> kMainSizes{{1280, 800}, {420, 800}, {1920, 1080}, {900, 600}};

// The first demo pedal connected and current.
void connectDemo(GalleryScene &scene)
{
    Running<DeviceSessionPtr> connecting = startTask(scene.state().connect(demoPedals().first(), Transport::usb));
    scene.clock().advance(MockDeviceManager::connectDelayMs + 200);
    if (!connecting.wait(2000).value.value_or(nullptr))
        qFatal("the demo pedal did not connect");
    GalleryScene::settle(50);
}

GalleryScreen mainFrame(int page, const QString &name)
{
    return {.name = QStringLiteral("shell-main-") + name, .sizes = kMainSizes, .build = [page](GalleryScene &scene) {
                connectDemo(scene);
                scene.root().shell()._go(page);
                GalleryScene::settle(50);
            }};
}

const GalleryEntry welcome{{
    .name = QStringLiteral("shell-welcome"),
    .sizes = kSizes,
    .build = [](GalleryScene &) { GalleryScene::settle(50); },
}};

const GalleryEntry play{mainFrame(0, QStringLiteral("play"))};
const GalleryEntry library{mainFrame(2, QStringLiteral("library"))};

// A bypassed block selected: its header's pill reads "BYPASS".
const GalleryEntry bypassed{{
    .name = QStringLiteral("shell-main-play-bypassed"),
    .sizes = kMainSizes,
    .build =
        [](GalleryScene &scene) {
            connectDemo(scene);
            AppState &state = scene.state();
            for (qint64 i = 0; i < state.blocks().size(); ++i)
                if (!state.blocks().at(i).on) {
                    state.select(i);
                    break;
                }
            GalleryScene::settle(50);
        },
}};
const GalleryEntry devices{mainFrame(3, QStringLiteral("devices"))};
const GalleryEntry stage{mainFrame(5, QStringLiteral("stage"))};

const GalleryEntry palette{{
    .name = QStringLiteral("shell-palette"),
    .sizes = kSizes,
    .build =
        [](GalleryScene &scene) {
            connectDemo(scene);
            scene.root().shell()._commands();
            GalleryScene::settle(300);
        },
}};

const GalleryEntry demo{{
    .name = QStringLiteral("shell-demo"),
    .sizes = kSizes,
    .build =
        [](GalleryScene &scene) {
            scene.root().shell().findChild<QPushButton *>(QStringLiteral("explore-demo"))->click();
            // The demo finds its pedals and connects the first one.
            for (int step = 0; step < 40; ++step) {
                scene.clock().advance(250);
                GalleryScene::settle(10);
            }
        },
}};

const GalleryEntry update{{
    .name = QStringLiteral("shell-update"),
    .sizes = kSizes,
    .build =
        [](GalleryScene &scene) {
            connectDemo(scene);
            auto *pedal = new simtest::UpdatePedal;
            if (!pedal->start())
                qFatal("the simulated pedal in update mode did not start");
            QObject::connect(&scene.root(), &QObject::destroyed, [pedal] { delete pedal; });
            scene.state().update([&scene, pedal] { scene.state().updater = pedal->service; });
            GalleryScene::settle(50);
        },
}};

} // namespace
