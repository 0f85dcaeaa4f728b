// The devices page in its states (searching, empty, found, connected, two sessions, a card being
// connected and one updating), the Wi-Fi setup sheet in each of its steps and the dialog that adds
// a pedal by address.

#include "app_state.h"
#include "fake_clock.h"
#include "fake_wifi_scanner.h"
#include "gallery.h"
#include "services/mock_device.h"
#include "ui/brevado_app.h"
#include "ui/devices/devices_page.h"
#include "ui/devices/wifi_setup.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Builds the scenes of the devices page and its sheets by putting the state in place first and
// then working the widgets as a user would. The finder's list and scanning flag are set directly,
// sessions come from connecting demo pedals, and buttons and fields are reached by object name.
// Wi-Fi steps that take time run on the scene's own clock, so a scene chooses whether a join is
// still pending or has ended by how far it advances that clock.
const DeviceInfo &pro()
{
    // A function-local static is built once, at the first call, so the returned reference stays
    // valid for the whole run.
    static const DeviceInfo info = demoPedals().at(0);
    return info;
}

const DeviceInfo &core()
{
    static const DeviceInfo info = demoPedals().at(1);
    return info;
}

// Lets `ms` of the scene's clock pass in small steps, the event loop running between them.
void pass(GalleryScene &scene, int ms)
{
    // Small steps let a timer started in one step be served in a later one. 3000 ms makes 60
    // steps; a time that is no multiple of 50 is rounded up, so 120 ms passes as 150.
    for (int done = 0; done < ms; done += 50) {
        scene.clock().advance(50);
        GalleryScene::settle(2);
    }
}

// The finder has found both demo pedals and ended its scan.
void foundBoth(GalleryScene &scene)
{
    DeviceManager &manager = *scene.state().manager;
    manager.found().set({pro(), core()});
    manager.scanning().set(false);
}

// Callers that need a certain finder or session state set it before this call, so the page is
// built from it.
DevicesPage *showPage(GalleryScene &scene)
{
    auto *page = new DevicesPage;
    scene.show(page);
    return page;
}

// Searches below the scene's root, not the page, so controls of sheets and dialogs are found too.
// Gives null when nothing of that type has the name.
template<typename T = QAbstractButton>
T *find(GalleryScene &scene, const QString &key)
{
    return scene.root().findChild<T *>(key);
}

// Sends a mouse press and release through the widget's event handling. A missing button is passed
// over, and the event loop runs in either case so that what the click opens can appear.
void click(GalleryScene &scene, const QString &key)
{
    if (auto *button = find(scene, key))
        QTest::mouseClick(button, Qt::LeftButton);
    GalleryScene::settle(20);
}

// The sheet for `pedal`'s session with this computer's networks listed.
void openWifiSetup(GalleryScene &scene, const DeviceInfo &pedal, std::shared_ptr<FakeWifiScanner> scanner = nullptr)
{
    const DeviceSessionPtr session = scene.connect(pedal);
    foundBoth(scene);
    DevicesPage *page = showPage(scene);
    // Without a scanner from the caller, the sheet gets a fake one with its default networks.
    showWifiSetup(page, session, scanner ? scanner : std::make_shared<FakeWifiScanner>());
    GalleryScene::settle(50);
}

// Picks the listed network `ssid` and types `password` into the form.
void typePassword(GalleryScene &scene, const QString &ssid, const QString &password)
{
    // The row's name is the prefix plus the network name, such as wifi-network-Studio. The click
    // has to come first, because the password field is looked up only after it.
    click(scene, QStringLiteral("wifi-network-") + ssid);
    QTest::keyClicks(find<QLineEdit>(scene, QStringLiteral("wifi-password-field")), password);
}

// Leaves the finder's state untouched, unlike the next scene, which ends the scan before showing
// the page.
const GalleryEntry searching{{
    .name = QStringLiteral("devices-searching"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { showPage(scene); },
}};

const GalleryEntry empty{{
    .name = QStringLiteral("devices-empty"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            scene.state().manager->scanning().set(false);
            showPage(scene);
        },
}};

const GalleryEntry connected{{
    .name = QStringLiteral("devices"),
    .sizes = {{1280, 800}, {700, 900}, {420, 1100}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(pro());
            foundBoth(scene);
            showPage(scene);
        },
}};

const GalleryEntry twoSessions{{
    .name = QStringLiteral("devices-two-sessions"),
    .sizes = {{1280, 1000}, {420, 1300}},
    .build =
        [](GalleryScene &scene) {
            const DeviceSessionPtr first = scene.connect(pro());
            scene.connect(core());
            foundBoth(scene);
            // A plain field, so the listeners have to be told of the change by the call below.
            first->linkTrouble = true;
            scene.state().notifyListeners();
            showPage(scene);
            click(scene, QStringLiteral("radio-tips-toggle"));
        },
}};

const GalleryEntry cardStates{{
    .name = QStringLiteral("devices-card-states"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            const DeviceSessionPtr session = scene.connect(pro());
            foundBoth(scene);
            AppState &state = scene.state();
            // Both card states are written straight into the session and the state, with no update
            // or connection started that could end before the picture is taken. One notification
            // after the two changes covers both.
            session->firmwareProgress = 0.42;
            state.connecting.insert(core().key);
            state.notifyListeners();
            showPage(scene);
        },
}};

const GalleryEntry wifiList{{
    .name = QStringLiteral("wifi-setup"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { openWifiSetup(scene, core()); },
}};

const GalleryEntry wifiForm{{
    .name = QStringLiteral("wifi-setup-form"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            openWifiSetup(scene, pro());
            // Five characters, fewer than the eight a WPA passphrase needs, so pressing join shows
            // how the form answers.
            typePassword(scene, QStringLiteral("Rehearsal 5G"), QStringLiteral("short"));
            click(scene, QStringLiteral("wifi-join"));
        },
}};

const GalleryEntry wifiOther{{
    .name = QStringLiteral("wifi-setup-other"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            openWifiSetup(scene, pro());
            click(scene, QStringLiteral("wifi-other-network"));
            QTest::keyClicks(find<QLineEdit>(scene, QStringLiteral("wifi-name-field")), QStringLiteral("Back room"));
            // Pressed before the password is typed, so the field is already switched when the text
            // arrives.
            click(scene, QStringLiteral("wifi-reveal"));
            QTest::keyClicks(find<QLineEdit>(scene, QStringLiteral("wifi-password-field")),
                             QStringLiteral("open sesame"));
        },
}};

const GalleryEntry wifiJoining{{
    .name = QStringLiteral("wifi-setup-joining"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            openWifiSetup(scene, pro());
            typePassword(scene, QStringLiteral("Studio"), QStringLiteral("kestrel4815"));
            // The scene's clock is not advanced after this click, so the join stays pending. The
            // joined scene enters the same values and then lets 3000 ms pass.
            click(scene, QStringLiteral("wifi-join"));
        },
}};

const GalleryEntry wifiWrongPassword{{
    .name = QStringLiteral("wifi-setup-wrong-password"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            openWifiSetup(scene, pro());
            // The same network as in the joined scene with another password, so the two outcomes
            // differ by the password alone.
            typePassword(scene, QStringLiteral("Studio"), QStringLiteral("kestrel0000"));
            click(scene, QStringLiteral("wifi-join"));
            pass(scene, 3000);
        },
}};

const GalleryEntry wifiJoined{{
    .name = QStringLiteral("wifi-setup-joined"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            openWifiSetup(scene, pro());
            typePassword(scene, QStringLiteral("Studio"), QStringLiteral("kestrel4815"));
            click(scene, QStringLiteral("wifi-join"));
            pass(scene, 3000);
        },
}};

const GalleryEntry wifiScanProblem{{
    .name = QStringLiteral("wifi-setup-scan-problem"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            // No networks and a problem text, both set before the sheet receives the scanner, so
            // its first scan already meets them.
            auto scanner = std::make_shared<FakeWifiScanner>(QList<WifiNetwork>{});
            scanner->problem = wifi_text::locationOff();
            openWifiSetup(scene, pro(), scanner);
        },
}};

const GalleryEntry addByAddress{{
    .name = QStringLiteral("add-pedal-dialog"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            DevicesPage *page = showPage(scene);
            addPedalByAddress(page, nullptr);
            GalleryScene::settle(20);
            // The last part of the address, 300, is above the 255 an IPv4 part can hold, so
            // pressing add shows the dialog's answer to an invalid address.
            QTest::keyClicks(find<QLineEdit>(scene, QStringLiteral("add-pedal-address-field")),
                             QStringLiteral("192.168.1.300"));
            click(scene, QStringLiteral("add-pedal-dialog-add"));
        },
}};

} // namespace
