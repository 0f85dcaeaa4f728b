#pragma once

#include "ui/theme.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class AppState;
class BrevadoApp;
class Clock;
class DeviceManager;
class DeviceSession;
struct DeviceInfo;
class FakeClock;
class QWidget;

// The screen gallery renders every registered screen at each of its window sizes, dark and light,
// into <out>/<name>-<width>x<height>-<dark|light>.png for people to look at.
//
// A screen is added by one file under screens/ (picked up by the build):
//     const GalleryEntry devicesPage{{
//         .name = QStringLiteral("devices"),
//         .sizes = {{1280, 800}, {420, 800}},
//         .build = [](GalleryScene &scene) { scene.show(new DevicesPage); },
//     }};

// Makes the pedal finder of a scene's root view, on the scene's clock.
using GalleryManager = std::function<DeviceManager *(Clock *clock)>;

// One picture being made: a root view over the demo pedals (or the finder given), with its own
// clock, in one theme and window size. Nothing it does reaches the user's settings.
class GalleryScene
{
public:
    GalleryScene(QSize size, Brightness brightness, const GalleryManager &manager = {});
    ~GalleryScene();

    BrevadoApp &root() const { return *m_root; }
    AppState &state() const;
    // The root's clock: timers run only when it is advanced.
    FakeClock &clock() const { return *m_clock; }
    QSize size() const { return m_size; }
    Brightness brightness() const { return m_brightness; }
    // The theme the frame shows.
    const Theme &theme() const;

    // Puts `page` into the frame in place of the home screen, filling the window.
    void show(QWidget *page);
    // Connects `pedal` (one of demoPedals()) and makes it the current session; nothing when the
    // connection failed.
    std::shared_ptr<DeviceSession> connect(const DeviceInfo &pedal);
    // Runs the event loop for `ms` of real time (animations, queued updates).
    static void settle(int ms = 0);
    // Runs the event loop until `done` holds, for at most `ms` of real time; whether it held.
    static bool settleUntil(const std::function<bool()> &done, int ms = 5000);
    // The window as it looks now.
    QImage grab() const;

private:
    QSize m_size;
    Brightness m_brightness;
    std::unique_ptr<FakeClock> m_clock;
    BrevadoApp *m_root;
};

struct GalleryScreen
{
    QString name; // file name part: lower case, words joined by "-"
    QList<QSize> sizes{QSize(1280, 800)};
    // Shows the screen in the scene (scene.show(...)) and opens what the picture needs.
    std::function<void(GalleryScene &)> build;
    // The pedal finder of the scene; the demo's when not given.
    GalleryManager manager;
};

// Registers a screen when the program starts; define one as a constant in a file of screens/.
class GalleryEntry
{
public:
    explicit GalleryEntry(GalleryScreen screen);

    // Every registered screen, sorted by name.
    static QList<GalleryScreen> all();
};
