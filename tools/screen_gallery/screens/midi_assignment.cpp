// The MIDI assignment dialog: a program-change number that two slots hold, and a CC number that
// another controller holds, with keeping both offered.

#include "gallery.h"
#include "ui/settings/midi_assignment_dialog.h"

#include <QComboBox>
#include <QWidget>

namespace {

const GalleryEntry programChange{{
    .name = QStringLiteral("midi-assignment-pc"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *page = new QWidget;
            scene.show(page);
            const QStringList names{QStringLiteral("01 · Clean Sparkle"), QStringLiteral("02 · Crunch"),
                                    QStringLiteral("03 · Lead Boost"), QStringLiteral("04 · Ambient Wash")};
            showMidiAssignmentDialog(
                page,
                {.values = {5, 5, 7, 9}, .index = 2, .number = 5, .owners = {0, 1}, .describe = [names](int slot) {
                     return names.value(slot);
                 }});
            GalleryScene::settle(50);
            // The second owner picks its number by hand.
            if (auto *box = page->window()->findChild<QComboBox *>(QStringLiteral("pc-resolution-1"))) {
                box->setCurrentIndex(1);
                Q_EMIT box->activated(1);
            }
        },
}};

const GalleryEntry controlChange{{
    .name = QStringLiteral("midi-assignment-cc"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            auto *page = new QWidget;
            scene.show(page);
            const QStringList names{QStringLiteral("Expression"), QStringLiteral("Footswitch CC · Amp › Gain"),
                                    QStringLiteral("Footswitch CC · Delay › Mix · Reverb › Level")};
            showMidiAssignmentDialog(page, {.values = {-1, 20, 20},
                                            .index = 1,
                                            .number = 20,
                                            .owners = {2},
                                            .describe = [names](int position) { return names.value(position); },
                                            .choices = QMap<int, QList<int>>{{2, {21, 22, 23}}},
                                            .reserved = {7, 68},
                                            .canShare = true});
        },
}};

} // namespace
