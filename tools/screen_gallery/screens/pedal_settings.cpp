// The real pedal's settings page over the simulated pedal: the cards closed as the page opens,
// the audio and controls cards open, the backup and security card open, and the choice of what
// to load from a backup of another model.

#include "app_state.h"
#include "gallery.h"
#include "simulated_pedal.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/settings/backup_card.h"
#include "ui/settings/pedal_settings_page.h"
#include "ui/settings/settings_cards.h"

namespace {

// The page for the connected simulated pedal with the cards `open` opened, once its settings are
// read.
PedalSettingsPage *showPage(GalleryScene &scene, const QStringList &open)
{
    addSimulatedPedal(scene);
    const DeviceSessionPtr session = scene.state().session;
    if (!session)
        qFatal("the simulated pedal did not connect");
    auto *page = new PedalSettingsPage(std::dynamic_pointer_cast<QuintavellorUsbService>(session->service), session);
    scene.show(page);
    GalleryScene::settleUntil([page] { return page->tree().has_value() && !page->loading(); }, 10000);
    for (CollapsibleCard *card : page->findChildren<CollapsibleCard *>())
        card->setOpen(open.contains(card->id()));
    GalleryScene::settle(300);
    return page;
}

const GalleryEntry closed{{
    .name = QStringLiteral("pedal-settings"),
    .sizes = {{1280, 800}, {420, 1000}},
    .build = [](GalleryScene &scene) { showPage(scene, {}); },
    .manager = realFinder,
}};

const GalleryEntry audio{{
    .name = QStringLiteral("pedal-settings-audio"),
    .sizes = {{1280, 1400}, {420, 1600}},
    .build =
        [](GalleryScene &scene) {
            showPage(scene, {QStringLiteral("audio"), QStringLiteral("controls")});
        },
    .manager = realFinder,
}};

const GalleryEntry backup{{
    .name = QStringLiteral("pedal-settings-backup"),
    .sizes = {{1280, 1400}, {420, 1600}},
    .build =
        [](GalleryScene &scene) {
            showPage(scene, {QStringLiteral("device"), QStringLiteral("backup")});
        },
    .manager = realFinder,
}};

// A backup made on another model, offering its settings and three presets.
Json otherModelBackup()
{
    Json backup = Json::object();
    backup["format"] = "brevado-backup";
    backup["created"] = "2026-03-05T14:07:12.345";
    backup["pedal"] = {{"model", "Quintavellor"}, {"name", "Rehearsal"}, {"firmware", "2.4.4"}};
    backup["settings"] = Json::object();
    backup["presets"] = Json::array();
    int slot = 0;
    for (const char *name : {"Clean Sparkle", "Crunch", "Ambient Wash"}) {
        backup["presets"].push_back({{"slot", slot}, {"name", name}, {"values", Json::object()}});
        slot += 3;
    }
    return backup;
}

const GalleryEntry restoreChoice{{
    .name = QStringLiteral("pedal-settings-restore"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            showRestoreDialog(showPage(scene, {QStringLiteral("backup")}),
                              std::make_shared<const Json>(otherModelBackup()), QStringLiteral("Quintavellor PRO"));
            GalleryScene::settle(300);
        },
    .manager = realFinder,
}};

} // namespace
