// The demo pedal's settings page in the main frame: every section beside the list at 1280 x 800,
// the list alone and a pushed section in narrow windows.

#include "app_state.h"
#include "gallery.h"
#include "services/mock_device.h"
#include "ui/brevado_app.h"
#include "ui/settings/settings_page.h"
#include "ui/shell.h"

namespace {

// The demo pedal connected, the main frame on its settings page.
SettingsPage &settingsPage(GalleryScene &scene)
{
    // qFatal ends the program, so a failed connection cannot go on to yield a picture of some
    // other page.
    if (!scene.connect(demoPedals().first()))
        qFatal("the demo pedal did not connect");
    // The settings page is expected at index 4 of the shell; the event loop then runs before the
    // page is looked up.
    scene.root().shell()._go(4);
    GalleryScene::settle(50);
    auto *page = scene.root().findChild<SettingsPage *>();
    if (!page)
        qFatal("no settings page");
    return *page;
}

// Makes the screen of one section. The build function captures the section by value because it
// runs after this function has returned.
GalleryScreen section(SettingsSection shown, const QString &name, QList<QSize> sizes = {{1280, 800}})
{
    return {.name = QStringLiteral("settings-") + name, .sizes = sizes, .build = [shown](GalleryScene &scene) {
                settingsPage(scene).pick(shown);
                GalleryScene::settle(100);
            }};
}

// At 900 px the window is one pixel wider than the 899 px of the list scene below, so the two hold
// both sides of the width where the layout changes.
const GalleryEntry tuner{section(SettingsSection::tuner, QStringLiteral("tuner"), {{1280, 800}, {900, 700}})};
const GalleryEntry tempo{section(SettingsSection::tempo, QStringLiteral("tempo"))};
const GalleryEntry footswitches{section(SettingsSection::footswitches, QStringLiteral("footswitches"))};
const GalleryEntry controllers{
    section(SettingsSection::controllers, QStringLiteral("controllers"), {{1280, 800}, {420, 800}})};
const GalleryEntry io{section(SettingsSection::io, QStringLiteral("io"), {{1280, 800}, {420, 800}})};
const GalleryEntry device{section(SettingsSection::device, QStringLiteral("device"), {{1280, 800}, {420, 800}})};
const GalleryEntry connection{section(SettingsSection::connection, QStringLiteral("connection"))};
const GalleryEntry appearance{section(SettingsSection::appearance, QStringLiteral("appearance"))};
const GalleryEntry backup{section(SettingsSection::backup, QStringLiteral("backup"))};

// No section is picked, so the narrow window stays on the list; 899 px is the widest such window
// pictured.
const GalleryEntry list{{
    .name = QStringLiteral("settings-list"),
    .sizes = {{899, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { settingsPage(scene); },
}};

} // namespace
