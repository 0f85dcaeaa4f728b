// The screens that differ for the real pedal: the devices page and the top bar over the real
// pedals' finder, with the simulated pedal added by its address and connected over TCP, and the
// library page with its delete dialog.

#include "app_state.h"
#include "l10n/l10n.h"
#include "simulated_pedal.h"
#include "ui/brevado_app.h"
#include "ui/devices/devices_page.h"
#include "ui/library/library_page.h"
#include "ui/notice_area.h"
#include "ui/top_bar.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The top bar and the notices over `page` (nothing: an empty page), as the program shows them.
QWidget *shellColumn(QWidget *page = nullptr)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new TopBar(false, {}));
    layout->addWidget(new NoticeArea);
    if (page)
        layout->addWidget(page, 1);
    else
        layout->addStretch(1);
    return column;
}

QWidget *devicesColumn()
{
    auto *page = new DevicesPage;
    page->setContentsMargins(12, 12, 12, 0);
    return shellColumn(page);
}

const GalleryEntry searching{{
    .name = QStringLiteral("real-devices-searching"),
    .sizes = {{1280, 800}},
    .build = [](GalleryScene &scene) { scene.show(devicesColumn()); },
    .manager = realFinder,
}};

const GalleryEntry connected{{
    .name = QStringLiteral("real-devices"),
    .sizes = {{1280, 800}, {1600, 800}, {420, 1000}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            scene.show(devicesColumn());
        },
    .manager = realFinder,
}};

// A lost link that names its cause, above the notice a locked pedal leaves.
const GalleryEntry lostLink{{
    .name = QStringLiteral("real-notices"),
    .sizes = {{1280, 300}, {420, 520}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            AppState &state = scene.state();
            state.session->linkLost = true;
            state.session->lostCause = l10n::tr("The pedal returned {0} for {1}; the change to {2} is not confirmed.",
                                                QStringLiteral("0.55"), QStringLiteral("Gain"), QStringLiteral("0.7"))
                                           .chopped(1);
            state.update([&state] {
                state.notice = l10n::tr("The pedal is locked with a password and did not take the change to {0}. "
                                        "Unlock it in Settings › Backup and security › Protection.",
                                        QStringLiteral("Gain"));
            });
            scene.show(shellColumn());
        },
    .manager = realFinder,
}};

// The library page over the simulated pedal.
LibraryPage *showLibraryPage(GalleryScene &scene)
{
    addSimulatedPedal(scene);
    auto *page = new LibraryPage;
    page->setContentsMargins(12, 12, 12, 12);
    scene.show(page);
    return page;
}

const GalleryEntry library{{
    .name = QStringLiteral("real-library"),
    .sizes = {{1280, 800}, {420, 1000}},
    .build = [](GalleryScene &scene) { showLibraryPage(scene); },
    .manager = realFinder,
}};

// The delete dialog of the last amp model after "Check saved presets" found no preset using it.
const GalleryEntry deleteChecked{{
    .name = QStringLiteral("real-library-delete-checked"),
    .sizes = {{1280, 800}, {420, 1000}},
    .build =
        [](GalleryScene &scene) {
            LibraryPage *page = showLibraryPage(scene);
            int last = 0;
            while (page->findChild<QWidget *>(QStringLiteral("library-row-%1").arg(last + 1)))
                ++last;
            if (auto *remove = page->findChild<QPushButton *>(QStringLiteral("library-row-%1-delete").arg(last)))
                remove->click();
            const auto find = [&scene](const QString &key) { return scene.root().findChild<QPushButton *>(key); };
            GalleryScene::settleUntil([&find] { return find(QStringLiteral("delete-file-check")) != nullptr; });
            if (QPushButton *check = find(QStringLiteral("delete-file-check")))
                check->click();
            GalleryScene::settleUntil([&find] {
                QPushButton *remove = find(QStringLiteral("delete-file-dialog-delete"));
                return remove && remove->isEnabled();
            });
            GalleryScene::settle(100);
        },
    .manager = realFinder,
}};

} // namespace
