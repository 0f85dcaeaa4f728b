#pragma once

#include "models.h"
#include "services/app_appearance.h"
#include "services/clock.h"
#include "services/device_service.h"
#include "services/observable.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QuintavellorUsbService;

// The app's one state object: the connected pedals (one DeviceSession each, one of them
// current), the automatic connection of found pedals, the events of every pedal merged into the
// model, the reconnect after a lost link, and the notice the shell shows. Screens reach it through
// AppScope and redraw on changed().
//
// The real pedal is a session whose service is a QuintavellorUsbService; the app state calls its
// operation groups directly. Any other service (the demo) is reached through DeviceService alone.

// One connected pedal as the screens see it: its service and the model being edited.
class DeviceSession
{
public:
    // Takes the service over with its first snapshot.
    DeviceSession(DeviceServicePtr service, DeviceSnapshot snapshot);

    // The real pedal's service, or nothing for the demo.
    QuintavellorUsbService *pedal() const;
    QString key() const;
    // The index of the selected block within the chain (0 when the chain is empty).
    qint64 clampedSelection() const;

    DeviceServicePtr service;
    QList<Block> blocks;
    QList<Preset> presets;
    qint64 current;
    DeviceSettings settings;
    QList<MidiController> controllers;
    QMap<LibraryKind, QList<LibraryItem>> library;
    QList<Transfer> transfers; // newest first
    qint64 selected;
    bool dirty = false;
    bool comparing = false;
    // The demo pedal's chain copies: as last saved, as after the last recorded edit, the undo and
    // redo stacks (at most undoLimit entries) and the edited chain put aside while comparing.
    QList<Block> saved;
    QList<Block> demoHead;
    QList<QList<Block>> undo;
    QList<QList<Block>> redo;
    std::optional<QList<Block>> compare;
    qint64 bpm = 120;
    std::optional<IoPort> io;
    bool linkTrouble = false;
    bool linkLost = false;
    bool movingPresets = false;
    bool firmwareNoticeClosed = false;
    std::optional<double> firmwareProgress;
    QMetaObject::Connection subscription;

    static constexpr qsizetype undoLimit = 100;
};

using DeviceSessionPtr = std::shared_ptr<DeviceSession>;

class AppState : public QObject
{
    Q_OBJECT
public:
    static constexpr int reconnectDelayMs = 1500;
    static constexpr double defaultEditorHeight = 180;

    // Takes the manager over, follows its found list, scan flag and app release, and starts the
    // first scan.
    explicit AppState(DeviceManager *manager, Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~AppState() override;

    // Stops everything: the pedal in update mode, every session's service and the manager. No
    // listener is called afterwards.
    void dispose();
    // Tells the listeners (changed()) unless disposed.
    void notifyListeners();
    // Runs `change` (which sets public fields such as `notice`), then notifies.
    void update(const std::function<void()> &change);

    // ---- what every screen reads ----

    // The current session's service; StateError without a session.
    DeviceService &device() const;
    // The current pedal is the real one; false without a session.
    bool live() const;
    // The current session's settings, controllers and uploads; StateError without a session.
    DeviceSettings &settings() const;
    const QList<MidiController> &controllers() const;
    const QList<Transfer> &transfers() const;
    const std::optional<AppRelease> &appUpdate() const;
    // Edits may be made: a session whose link is up, no preset move running and, on the real
    // pedal, no stored values or chain action being written back.
    bool canEdit() const;
    // The light, dark or system theme (the appearance's own value).
    Observable<ThemeMode> &themeMode() const;

    // ---- sessions ----

    // Qt's own connect and disconnect stay callable beside the sessions' ones.
    using QObject::connect;
    using QObject::disconnect;

    DeviceSessionPtr sessionFor(const QString &key) const;
    // Connects a pedal (over `via`, else its best transport), reads its first snapshot and makes
    // it the current session. Nothing when it fails (logged), when the real pedal is in
    // firmware-update mode (then held as `updater`) or when the state was disposed meanwhile.
    QCoro::Task<DeviceSessionPtr> connect(DeviceInfo device, std::optional<Transport> via = std::nullopt);
    // USB when the pedal lists it, else the listed radio with the strongest signal.
    static Transport bestTransport(const DeviceInfo &device);
    void switchTo(const DeviceSessionPtr &target);
    // Drops the session; no pedal found now is connected automatically again until it has left
    // the found list once.
    void disconnect(const DeviceSessionPtr &target);
    // Errors of the service pass to the caller.
    QCoro::Task<> switchTransport(DeviceSessionPtr target, Transport transport);
    void closeLinkNotice();

    // On a live pedal: the notice that a demo-only function is not available yet, and true.
    bool _unavailable();

    // ---- fields ----

    DeviceManager *const manager;
    Observable<double> editorHeight{defaultEditorHeight};
    bool chainFit = false;
    QList<DeviceSessionPtr> sessions; // in connection order
    DeviceSessionPtr session; // the current one
    QSet<QString> connecting;
    std::optional<QString> notice;
    bool tunerOn = false;
    bool dragging = false;
    bool appNoticeClosed = false;
    qint64 tapsLeft = 0;
    QList<qint64> taps; // ms of the clock
    bool disposed = false;
    // Keys the automatic rule does not connect again until they leave the found list.
    QSet<QString> tried;
    // A pedal connected in firmware-update mode.
    std::shared_ptr<QuintavellorUsbService> updater;
    // Diagnostics lines; the link log by default.
    std::function<void(const QString &line)> log;

Q_SIGNALS:
    void changed();

private:
    void _onFound();
    void _onScanDone();
    void _onEvent(const DeviceSessionPtr &target, const DeviceEventPtr &event);
    void _merge(DeviceSession &target, const DeviceSnapshot &snapshot);
    void _reconnectLater(const DeviceSessionPtr &target);
    void _drop(const DeviceSessionPtr &target);
    void _focus(DeviceSession &target);
    void _tunerOff();
    void _subscribe(const DeviceSessionPtr &target);
    // The pedal's USB entry shows it identified, not one of the manager's placeholders.
    static bool _identified(const DeviceInfo &device);

    Clock *const m_clock;
};
